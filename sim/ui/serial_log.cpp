/*
 * Turns a byte's cycle count into seconds and writes one log line, with the character itself added
 * for printable ASCII.
 */
#include "ui/serial_log.h"

#include <cstdio>

namespace sim {

void SerialLog::line(Cycle when, const char* direction, uint8_t byte)
{
    const double seconds = static_cast<double>(when) / MCLK_HZ;
    if (byte >= 0x20 && byte < 0x7f)
        std::fprintf(file_.stream(), "%12.6f %s %02x %c\n", seconds, direction, byte, byte);
    else
        std::fprintf(file_.stream(), "%12.6f %s %02x\n", seconds, direction, byte);
}

} // namespace sim
