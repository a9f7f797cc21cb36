/*
 * Writes one text line for each byte reported to it, into a file that open() creates or empties
 * and the destructor closes.
 */
#include "ui/serial_log.h"

#include <cerrno>
#include <cstring>

namespace sim {

std::unique_ptr<SerialLog> SerialLog::open(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<SerialLog>(new SerialLog(file));
}

SerialLog::~SerialLog()
{
    std::fclose(file_);
}

void SerialLog::line(Cycle when, const char* direction, uint8_t byte)
{
    const double seconds = static_cast<double>(when) / MCLK_HZ;
    const int n = byte >= 0x20 && byte < 0x7f
                      ? std::fprintf(file_, "%12.6f %s %02x %c\n", seconds, direction, byte, byte)
                      : std::fprintf(file_, "%12.6f %s %02x\n", seconds, direction, byte);
    // A failure sticks: ok_ never returns to true, and later lines are still printed but no longer
    // flushed one by one.
    ok_ = ok_ && n > 0 && std::fflush(file_) == 0;
}

} // namespace sim
