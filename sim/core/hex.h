// Hex as the board's messages write numbers (0x0c100abc), and hex digits as the control
// language's \x escapes and the GDB protocol write them.

#ifndef SIM_CORE_HEX_H
#define SIM_CORE_HEX_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// "0x0c100abc": eight digits, as addresses and register values appear in reports.
inline std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The value of a hex digit in either case, or -1 for any other character.
inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace sim

#endif
