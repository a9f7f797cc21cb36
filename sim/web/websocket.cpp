/*
 * Builds and takes apart the bytes of a WebSocket connection. websocket_accept() chains sha1() and
 * base64() to answer the handshake. After it, WsReader::next() takes client frames from the
 * caller's buffer, joining fragments in message_ and remembering their kind in message_opcode_
 * between calls. A refusal goes through fail(), which keeps the code and reason that
 * ws_close_frame() can put into a closing frame by way of ws_frame(). valid_utf8() stands apart:
 * next() hands out text without checking it.
 */
#include "web/websocket.h"

#include <array>

namespace sim {

namespace {

// n must be from 1 to 31, because shifting a 32-bit value by 32 is undefined; the callers pass 1,
// 5 and 30.
uint32_t rotl(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

} // namespace

std::string sha1(std::string_view data)
{
    std::array<uint32_t, 5> h{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    // The message, a 1 bit, zeros up to 56 bytes modulo 64, then its length in bits.
    std::string m(data);
    m += '\x80';
    // The 8 length bytes must still fit in the last block. 55 bytes of data reach 56 with the 1
    // bit and stay in one block; 56 bytes reach 57, are filled up to 120 and take two.
    while (m.size() % 64 != 56)
        m += '\0';
    // Counted from data, since m already holds the padding.
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    for (int i = 7; i >= 0; --i)
        m += static_cast<char>((bits >> (8 * i)) & 0xff);
    for (size_t block = 0; block < m.size(); block += 64) {
        std::array<uint32_t, 80> w{};
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 4; ++b)
                w[i] = (w[i] << 8) | static_cast<uint8_t>(m[block + 4 * i + b]);
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdc;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // Each block's result is added to the running state, so blocks must be taken in order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (const uint32_t v : h)
        for (int i = 3; i >= 0; --i)
            digest += static_cast<char>((v >> (8 * i)) & 0xff);
    return digest;
}

std::string base64(std::string_view data)
{
    static const char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        // Three bytes make four digits, and '=' stands for each missing byte. The single byte 0x4d
        // gives v = 0x4d0000, digits 19 and 16, so "TQ==".
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size())
            v |= static_cast<uint8_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= static_cast<uint8_t>(data[i + 2]);
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        out += i + 1 < data.size() ? DIGITS[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? DIGITS[v & 63] : '=';
    }
    return out;
}

std::string websocket_accept(std::string_view key)
{
    // The key is hashed as the text it came as, not decoded first. base64 gets the 20 raw digest
    // bytes, so the result is 28 characters long, the last one '='.
    return base64(sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

WsReader::Result WsReader::fail(uint16_t code, std::string reason)
{
    error_code_ = code;
    error_reason_ = std::move(reason);
    return Result::Error;
}

// Reads one frame per turn from the front of `in` and erases it only when it is complete, so after
// More the caller appends bytes and calls again, and the header is read afresh. `in` may hold
// further frames after a Message, so call until More. `out` is written only for a Message.
WsReader::Result WsReader::next(std::string& in, WsMessage& out)
{
    for (;;) {
        if (in.size() < 2)
            return Result::More;
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
        const bool fin = byte(0) & 0x80;
        const auto opcode = static_cast<WsOpcode>(byte(0) & 0x0f);
        if (byte(0) & 0x70)
            return fail(WS_PROTOCOL_ERROR, "reserved bits set without an extension");
        if (!(byte(1) & 0x80))
            return fail(WS_PROTOCOL_ERROR, "a client's frame must be masked");
        // Values up to 125 are the length itself; 126 and 127 announce 2 or 8 big-endian length
        // bytes. The bytes 126, 0x01, 0x00 (mask bit aside) mean 256.
        uint64_t length = byte(1) & 0x7f;
        size_t head = 2;
        if (length == 126) {
            if (in.size() < 4)
                return Result::More;
            length = (byte(2) << 8) | byte(3);
            head = 4;
        } else if (length == 127) {
            if (in.size() < 10)
                return Result::More;
            length = 0;
            for (size_t i = 2; i < 10; ++i)
                length = (length << 8) | byte(i);
            head = 10;
        }
        const bool control = static_cast<uint8_t>(opcode) & 0x8;
        switch (opcode) {
        case WsOpcode::Continuation:
            if (!in_message_)
                return fail(WS_PROTOCOL_ERROR, "a continuation frame without a message");
            break;
        case WsOpcode::Text:
        case WsOpcode::Binary:
            if (in_message_)
                return fail(WS_PROTOCOL_ERROR, "a new message inside a fragmented one");
            break;
        case WsOpcode::Close:
        case WsOpcode::Ping:
        case WsOpcode::Pong:
            if (!fin || length > 125)
                return fail(WS_PROTOCOL_ERROR, "a control frame fragmented or over 125 bytes");
            break;
        default:
            return fail(WS_PROTOCOL_ERROR, "unknown opcode " + std::to_string(int(opcode)));
        }
        if (!control) {
            // A continuation carries no kind of its own, so the first fragment's kind chooses the
            // limit for the whole message.
            const WsOpcode kind = opcode == WsOpcode::Continuation ? message_opcode_ : opcode;
            const size_t limit = kind == WsOpcode::Text ? max_text_ : max_binary_;
            // Testing length alone first keeps the sum from wrapping around when a header claims a
            // length near 2^64.
            if (length > limit || message_.size() + length > limit)
                return fail(WS_TOO_BIG, std::string(kind == WsOpcode::Text ? "a text" : "a binary") +
                                            " message over " + std::to_string(limit) + " bytes");
        }
        // The 4 is the masking key. This wait comes after the limit check, so an oversized message
        // is refused without waiting for its payload.
        if (in.size() < head + 4 + length)
            return Result::More;
        const size_t start = head + 4;
        std::string payload = in.substr(start, length);
        // The key is still read from `in`, so unmasking must come before the erase.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ in[head + i % 4]);
        in.erase(0, start + length);

        // Control frames may arrive between fragments; they return here without touching message_
        // or in_message_.
        if (control) {
            out.opcode = opcode;
            out.payload = std::move(payload);
            return Result::Message;
        }
        if (opcode != WsOpcode::Continuation) {
            message_opcode_ = opcode;
            message_.clear();
        }
        message_ += payload;
        in_message_ = !fin;
        if (fin) {
            out.opcode = message_opcode_;
            out.payload = std::move(message_);
            // A moved-from string has unspecified contents, and the limit check counts
            // message_.size() for the next message too.
            message_.clear();
            return Result::Message;
        }
    }
}

std::string ws_frame(WsOpcode opcode, std::string_view payload)
{
    std::string frame;
    frame += static_cast<char>(0x80 | static_cast<uint8_t>(opcode));
    const uint64_t n = payload.size();
    // The shortest length form that fits is used: 200 bytes give 126, 0x00, 0xc8. The top bit of
    // the second byte stays 0, which marks the frame as unmasked.
    if (n < 126) {
        frame += static_cast<char>(n);
    } else if (n < 65536) {
        frame += static_cast<char>(126);
        frame += static_cast<char>(n >> 8);
        frame += static_cast<char>(n & 0xff);
    } else {
        frame += static_cast<char>(127);
        for (int i = 7; i >= 0; --i)
            frame += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    frame += payload;
    return frame;
}

std::string ws_close_frame(uint16_t code, std::string_view reason)
{
    std::string payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xff);
    // Cut at a character's start, so that the reason stays UTF-8.
    size_t cut = std::min<size_t>(reason.size(), 123);
    // reason[cut] is the first byte left out; if it continues a character, that character is
    // dropped whole. With a two-byte character at 122 and 123, cut goes from 123 to 122.
    while (cut < reason.size() && cut > 0 && (static_cast<uint8_t>(reason[cut]) & 0xc0) == 0x80)
        --cut;
    payload += reason.substr(0, cut);
    return ws_frame(WsOpcode::Close, payload);
}

bool valid_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            n = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xf8 up.
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const auto d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};
        // LEAST is indexed by the number of continuation bytes. 0xc0 0x80 decodes to 0 with n = 1,
        // below 0x80, so it is refused as overlong.
        if (cp < LEAST[n] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
            return false;
        i += n + 1;
    }
    return true;
}

} // namespace sim
