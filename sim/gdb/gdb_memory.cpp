// The GDB server's registers and memory: the core's seventeen registers in GDB's numbering,
// and memory read and written in hex or binary.

#include <vector>

#include "gdb/gdb_server.h"
#include "gdb/rsp.h"

namespace sim {
namespace {

// The seven modes of an ARM core; the engine cannot take a status word with any other.
bool valid_mode(uint32_t cpsr)
{
    // The mode is the low five bits; the bits above it are not looked at. 0x600000d3 & 0x1f gives
    // 0x13, so that word passes.
    switch (cpsr & 0x1f) {
    case 0x10: // user
    case 0x11: // FIQ
    case 0x12: // IRQ
    case 0x13: // supervisor
    case 0x17: // abort
    case 0x1b: // undefined
    case 0x1f: // system
        return true;
    default:
        return false;
    }
}

} // namespace

std::string GdbServer::read_registers()
{
    std::string out;
    // In number order with nothing between them: 17 words of 8 digits, 136 in all, the layout
    // write_registers() expects back.
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        rsp::append_hex_word(out, target_.read_register(n));
    return out;
}

std::string GdbServer::write_registers(std::string_view hex)
{
    if (hex.size() != GDB_REGISTER_COUNT * 8u)
        return std::string(rsp::ERROR_ARGUMENTS);
    // Decoded and checked as a whole before the first write, so a refused packet leaves the
    // registers as they were.
    uint32_t values[GDB_REGISTER_COUNT];
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        if (!rsp::decode_hex_word(hex.substr(n * 8u, 8), values[n]))
            return std::string(rsp::ERROR_ARGUMENTS);
    if (!valid_mode(values[GDB_REGISTER_CPSR]))
        return std::string(rsp::ERROR_VALUE);
    for (int n = 0; n < GDB_REGISTER_COUNT; ++n)
        target_.write_register(n, values[n]);
    return "OK";
}

std::string GdbServer::read_register(std::string_view args)
{
    uint32_t n = 0;
    if (!rsp::parse_hex32(args, n) || n >= GDB_REGISTER_COUNT)
        return std::string(rsp::ERROR_ARGUMENTS);
    std::string out;
    rsp::append_hex_word(out, target_.read_register(static_cast<int>(n)));
    return out;
}

std::string GdbServer::write_register(std::string_view args)
{
    std::string_view number, value_hex;
    uint32_t n = 0, value = 0;
    // Tested left to right: split() has to fill number and value_hex before the later terms read
    // them. The number is hex, so "f" means register 15, the pc.
    if (!rsp::split(args, '=', number, value_hex) || !rsp::parse_hex32(number, n) ||
        n >= GDB_REGISTER_COUNT || !rsp::decode_hex_word(value_hex, value))
        return std::string(rsp::ERROR_ARGUMENTS);
    if (n == GDB_REGISTER_CPSR && !valid_mode(value))
        return std::string(rsp::ERROR_VALUE);
    target_.write_register(static_cast<int>(n), value);
    return "OK";
}

std::string GdbServer::read_memory(std::string_view args)
{
    std::string_view addr_text, len_text;
    uint32_t addr = 0, len = 0;
    // A byte takes two hex digits in the reply, so at most 0x4000 / 2 = 0x2000 bytes can be asked
    // for at once.
    if (!rsp::split(args, ',', addr_text, len_text) || !rsp::parse_hex32(addr_text, addr) ||
        !rsp::parse_hex32(len_text, len) || len > PACKET_SIZE / 2)
        return std::string(rsp::ERROR_ARGUMENTS);
    if (len == 0)
        return ""; // no bytes asked for, none sent
    std::vector<uint8_t> bytes(len);
    // Summed in 64 bits, as a 32-bit sum would wrap. A range may end exactly at the top of the
    // address space: 0xfffffffc + 4 is 0x100000000 and passes; with 5 bytes it is refused before
    // the target is asked.
    if (uint64_t{addr} + len > uint64_t{UINT32_MAX} + 1 ||
        !target_.read_memory(addr, bytes.data(), len))
        return std::string(rsp::ERROR_MEMORY);
    std::string out;
    out.reserve(2u * len);
    for (uint8_t b : bytes)
        rsp::append_hex_byte(out, b);
    return out;
}

std::string GdbServer::write_memory(std::string_view args, bool binary)
{
    std::string_view head, data, addr_text, len_text;
    uint32_t addr = 0, len = 0;
    if (!rsp::split(args, ':', head, data) || !rsp::split(head, ',', addr_text, len_text) ||
        !rsp::parse_hex32(addr_text, addr) || !rsp::parse_hex32(len_text, len))
        return std::string(rsp::ERROR_ARGUMENTS);
    std::vector<uint8_t> bytes;
    const bool decoded = binary ? rsp::unescape_binary(data, bytes) : rsp::decode_hex_bytes(data, bytes);
    // The length given counts decoded bytes: in binary form an escaped byte takes two characters,
    // so the text may be longer.
    if (!decoded || bytes.size() != len)
        return std::string(rsp::ERROR_ARGUMENTS);
    // Answered before the range check, so an empty write succeeds at whatever address it names.
    if (len == 0) // GDB probes for X support with an empty write
        return "OK";
    if (uint64_t{addr} + len > uint64_t{UINT32_MAX} + 1 ||
        !target_.write_memory(addr, bytes.data(), len))
        return std::string(rsp::ERROR_MEMORY);
    return "OK";
}

} // namespace sim
