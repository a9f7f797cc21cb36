#include "soc/registers.h"

#include <cstdio>

namespace sim {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

bool word_access(const GuestErrorFn& error, const char* block, uint32_t offset, unsigned size)
{
    if (size == 4 && (offset & 3) == 0)
        return true;
    error(std::string(block) + ": " + std::to_string(size) + "-byte access at offset " +
          hex(offset) + " (its registers are 32-bit words)");
    return false;
}

void report_unknown(const GuestErrorFn& error, const char* block, uint32_t offset, bool is_write)
{
    error(std::string(block) + ": " + (is_write ? "write to" : "read of") + " unknown offset " +
          hex(offset));
}

void report_read_only(const GuestErrorFn& error, const char* block, const char* reg)
{
    error(std::string(block) + ": write to read-only " + reg);
}

void report_write_only(const GuestErrorFn& error, const char* block, const char* reg)
{
    error(std::string(block) + ": read of write-only " + reg);
}

} // namespace sim
