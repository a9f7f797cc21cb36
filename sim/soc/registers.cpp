#include "soc/registers.h"

namespace sim {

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

PlainRegisters::PlainRegisters(const char* block, std::vector<Register> registers,
                               GuestErrorFn error)
    : block_(block), registers_(std::move(registers)), error_(std::move(error))
{
    load_reset_values();
}

void PlainRegisters::reset()
{
    load_reset_values();
}

void PlainRegisters::load_reset_values()
{
    values_.clear();
    for (const Register& r : registers_)
        values_.push_back(r.reset);
}

uint32_t PlainRegisters::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, block_, offset, size))
        return 0;
    if (offset / 4 >= values_.size()) {
        report_unknown(error_, block_, offset, false);
        return 0;
    }
    return values_[offset / 4];
}

void PlainRegisters::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, block_, offset, size))
        return;
    if (offset / 4 >= values_.size()) {
        report_unknown(error_, block_, offset, true);
        return;
    }
    values_[offset / 4] = value & registers_[offset / 4].writable;
}

} // namespace sim
