// Hex digits as the control language's \x escapes and the GDB protocol write them.

#ifndef SIM_CORE_HEX_H
#define SIM_CORE_HEX_H

namespace sim {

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
