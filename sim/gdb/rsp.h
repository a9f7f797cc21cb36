// The encodings of GDB's remote serial protocol: hex numbers and bytes, registers as their
// target-order bytes, binary payloads, packet framing, and the replies every handler shares.

#ifndef SIM_GDB_RSP_H
#define SIM_GDB_RSP_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::rsp {

// The core registers in GDB's numbering: r0-r15 are 0-15 and the status word follows as 16.
// Naming the feature org.gnu.gdb.arm.core makes GDB show cpsr with its flags.
inline constexpr std::string_view TARGET_XML = "<?xml version=\"1.0\"?>\n"
                                        "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                                        "<target version=\"1.0\">\n"
                                        "  <architecture>arm</architecture>\n"
                                        "  <feature name=\"org.gnu.gdb.arm.core\">\n"
                                        "    <reg name=\"r0\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r1\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r2\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r3\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r4\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r5\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r6\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r7\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r8\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r9\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r10\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r11\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"r12\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
                                        "    <reg name=\"lr\" bitsize=\"32\"/>\n"
                                        "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
                                        "    <reg name=\"cpsr\" bitsize=\"32\"/>\n"
                                        "  </feature>\n"
                                        "</target>\n";

// The signals a stop reply names.
constexpr int SIGNAL_INT = 2;
constexpr int SIGNAL_ILL = 4;
constexpr int SIGNAL_TRAP = 5;
constexpr int SIGNAL_SEGV = 11;

// The error replies.
constexpr std::string_view ERROR_ARGUMENTS = "E01";
constexpr std::string_view ERROR_MEMORY = "E0e"; // EFAULT
constexpr std::string_view ERROR_VALUE = "E16";  // EINVAL

// Parses a hex number that fills `text` whole; false when it is empty, too long or not hex.
bool parse_hex(std::string_view text, uint64_t& value);
bool parse_hex32(std::string_view text, uint32_t& value);
// Splits "A<sep>B" at the first separator.
bool split(std::string_view text, char sep, std::string_view& a, std::string_view& b);
// Two hex digits, high first.
void append_hex_byte(std::string& out, uint8_t byte);
// Registers travel as their bytes in target order: little-endian.
void append_hex_word(std::string& out, uint32_t word);
// Pairs of hex digits to bytes; false for an odd count or a digit that is not hex.
bool decode_hex_bytes(std::string_view hex, std::vector<uint8_t>& out);
// Eight hex digits, in target order, to a word.
bool decode_hex_word(std::string_view hex, uint32_t& word);
// Binary payloads escape '#', '$', '}' and '*' as '}' followed by the byte XOR 0x20.
std::string escape_binary(std::string_view data);
// false when an escape has no byte after it.
bool unescape_binary(std::string_view data, std::vector<uint8_t>& out);
// "S05": a stop reply that names its signal.
std::string signal_reply(int signal);
// Each byte of text as two hex digits (a console output's payload).
std::string hex_text(std::string_view text);
// "$payload#sum": a packet as it goes on the line.
std::string framed(std::string_view payload);

} // namespace sim::rsp

#endif
