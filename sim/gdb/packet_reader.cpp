/*
 * Each byte goes through feed(), which steps from idle through the payload to two checksum digits
 * and returns an event when something is complete. start() clears the per-packet fields, so a
 * finished payload stays readable until the next '$'.
 */
#include "gdb/packet_reader.h"

#include "core/hex.h"

namespace sim {

void PacketReader::start()
{
    payload_.clear();
    sum_ = 0;
    received_ = 0;
    oversized_ = false;
    state_ = State::Payload;
}

PacketReader::Event PacketReader::feed(char c)
{
    if (c == '$') { // binary data escapes '$', so one is always a packet's start
        start();
        return Event::None;
    }
    switch (state_) {
    case State::Idle:
        if (c == INTERRUPT)
            return Event::Interrupt;
        if (c == '+')
            return Event::Ack;
        if (c == '-')
            return Event::Nak;
        return Event::None;
    case State::Payload:
        if (c == '#') {
            state_ = State::Checksum1;
        } else if (payload_.size() < max_payload_) {
            payload_ += c;
            sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
        } else {
            oversized_ = true;
        }
        return Event::None;
    case State::Checksum1:
    case State::Checksum2: {
        const int digit = hex_value(c);
        // The -1 sticks: after "z4" or "4z" received_ is -1, which no 8-bit sum equals, so the
        // packet ends as BadPacket. Good digits shift in high first.
        received_ = digit < 0 || received_ < 0 ? -1 : received_ << 4 | digit;
        if (state_ == State::Checksum1) {
            state_ = State::Checksum2;
            return Event::None;
        }
        state_ = State::Idle;
        if (oversized_)
            return Event::Oversized;
        return received_ == sum_ ? Event::Packet : Event::BadPacket;
    }
    }
    return Event::None;
}

} // namespace sim
