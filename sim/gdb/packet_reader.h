// Cuts the byte stream a debugger sends into remote-protocol packets ("$payload#cs") and the
// single bytes between them (acknowledgements, Ctrl-C). It knows no socket: the server feeds
// it what arrives, and a test or a fuzzer can feed it anything.
//
// A '$' anywhere starts a packet afresh, so noise cannot swallow the packet after it. A
// checksum that is not two hex digits or does not match makes a bad packet; a payload longer
// than the limit is cut off and reported as oversized once its end arrives.

#ifndef SIM_GDB_PACKET_READER_H
#define SIM_GDB_PACKET_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class PacketReader {
public:
    enum class Event {
        None,      // nothing complete yet, or noise between packets
        Packet,    // a packet whose checksum matches: payload() holds it
        BadPacket, // a packet whose checksum does not match or is not hex
        Oversized, // a packet longer than the limit (its checksum is not looked at)
        Interrupt, // Ctrl-C between packets
        Ack,       // '+' between packets
        Nak,       // '-' between packets: send the last packet again
    };

    static constexpr char INTERRUPT = '\x03'; // GDB's Ctrl-C

    explicit PacketReader(size_t max_payload) : max_payload_(max_payload) {}

    Event feed(char c);
    // Forgets a packet begun (a new connection).
    void reset() { state_ = State::Idle; }
    const std::string& payload() const { return payload_; }

private:
    enum class State { Idle, Payload, Checksum1, Checksum2 };
    void start();

    size_t max_payload_;
    State state_ = State::Idle;
    std::string payload_;
    uint8_t sum_ = 0;
    int received_ = 0; // the checksum's value, or -1 once a digit was not hex
    bool oversized_ = false;
};

} // namespace sim

#endif
