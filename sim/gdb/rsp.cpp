/*
 * Translates between the protocol's text and numbers, bytes and whole packets, keeping no state
 * between calls. Parsers return false on bad input and fill a reference parameter, while builders
 * append to or return a string. The word forms are built on the byte forms, which fixes the byte
 * order in one loop each way.
 */
#include "gdb/rsp.h"

#include "core/hex.h"

namespace sim::rsp {
namespace {

const char HEX[] = "0123456789abcdef";

} // namespace

bool parse_hex(std::string_view text, uint64_t& value)
{
    // Sixteen digits fill the 64 bits; a seventeenth would push the first one out unnoticed.
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        const int v = hex_value(c);
        // value then keeps the digits before the bad one ("12g" leaves 0x12), so test the result
        // before using it.
        if (v < 0)
            return false;
        value = value << 4 | static_cast<unsigned>(v);
    }
    return true;
}

bool parse_hex32(std::string_view text, uint32_t& value)
{
    uint64_t v = 0;
    if (!parse_hex(text, v) || v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool split(std::string_view text, char sep, std::string_view& a, std::string_view& b)
{
    const size_t at = text.find(sep);
    if (at == std::string_view::npos)
        return false;
    a = text.substr(0, at);
    // Later separators stay in b: "a,b,c" gives "a" and "b,c".
    b = text.substr(at + 1);
    return true;
}

void append_hex_byte(std::string& out, uint8_t byte)
{
    out += HEX[byte >> 4];
    out += HEX[byte & 0xf];
}

void append_hex_word(std::string& out, uint32_t word)
{
    // Lowest byte first: 0x12345678 becomes "78563412".
    for (int i = 0; i < 4; ++i)
        append_hex_byte(out, static_cast<uint8_t>(word >> (8 * i)));
}

bool decode_hex_bytes(std::string_view hex, std::vector<uint8_t>& out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_value(hex[i]);
        const int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

bool decode_hex_word(std::string_view hex, uint32_t& word)
{
    std::vector<uint8_t> bytes;
    if (hex.size() != 8 || !decode_hex_bytes(hex, bytes))
        return false;
    word = 0;
    // Starts at the last byte, the highest one, so "78563412" gives 0x12345678 again.
    for (int i = 3; i >= 0; --i)
        word = word << 8 | bytes[i];
    return true;
}

std::string escape_binary(std::string_view data)
{
    std::string out;
    for (char c : data) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            out += static_cast<char>(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape_binary(std::string_view data, std::vector<uint8_t>& out)
{
    out.clear();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '}') {
            // Steps onto the escaped byte, so the loop's own increment then passes it; a '}' at
            // the very end has none.
            if (++i == data.size())
                return false;
            out.push_back(static_cast<uint8_t>(data[i] ^ 0x20));
        } else {
            out.push_back(static_cast<uint8_t>(data[i]));
        }
    }
    return true;
}

std::string signal_reply(int signal)
{
    std::string reply = "S";
    append_hex_byte(reply, static_cast<uint8_t>(signal));
    return reply;
}

std::string hex_text(std::string_view text)
{
    std::string out;
    out.reserve(2 * text.size());
    for (char c : text)
        append_hex_byte(out, static_cast<uint8_t>(c));
    return out;
}

std::string framed(std::string_view payload)
{
    // The sum covers the payload as sent, so binary data must be escaped before it comes here.
    // "OK" adds up to 0x9a and goes out as "$OK#9a".
    uint8_t sum = 0;
    for (char c : payload)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    std::string packet;
    packet.reserve(payload.size() + 4);
    packet += '$';
    packet += payload;
    packet += '#';
    append_hex_byte(packet, sum);
    return packet;
}

} // namespace sim::rsp
