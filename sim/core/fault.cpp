/*
 * Turns an engine error or a set of registers into the text of a fault report. sort_engine_error()
 * returns the kind and writes the one-line description into its what argument; report() puts a
 * fault's own line above the output of dump(). No state is kept between calls, and dump() needs no
 * Fault.
 */
#include "core/fault.h"

#include <unicorn/unicorn.h>

#include <cstdio>

#include "core/arm_decode.h"
#include "core/hex.h"

namespace sim {

Fault::Kind sort_engine_error(int err, uint32_t addr, std::string& what)
{
    switch (err) {
    case UC_ERR_READ_UNMAPPED:
        what = "read at " + hex(addr) + " outside the memory map";
        return Fault::Kind::UnmappedAccess;
    case UC_ERR_WRITE_UNMAPPED:
        what = "write at " + hex(addr) + " outside the memory map";
        return Fault::Kind::UnmappedAccess;
    case UC_ERR_WRITE_PROT:
        what = "write at " + hex(addr) + " into the ROM";
        return Fault::Kind::RomWrite;
    case UC_ERR_FETCH_UNMAPPED:
    // Fetching from mapped memory without execute permission also lands here, so the message
    // speaks of memory holding code.
    case UC_ERR_FETCH_PROT:
        what = "jump to " + hex(addr) + ", outside the memory holding code";
        return Fault::Kind::BadFetch;
    default:
        // The fallback kind for other engine errors; addr is not in the text.
        what = std::string("the engine stopped: ") + uc_strerror(static_cast<uc_err>(err));
        return Fault::Kind::UnmappedAccess;
    }
}

std::string Fault::report() const
{
    return what + "\n" + dump(regs);
}

std::string dump(const Registers& regs)
{
    std::string out;
    char line[160];
    const auto& r = regs.r;
    for (int row = 0; row < 4; ++row) {
        // A row takes 57 characters, four columns of 14 and the newline, well within line.
        std::snprintf(line, sizeof line, "  r%-2d %08x  r%-2d %08x  r%-2d %08x  r%-2d %08x\n",
                      row * 4, r[row * 4], row * 4 + 1, r[row * 4 + 1], row * 4 + 2, r[row * 4 + 2],
                      row * 4 + 3, r[row * 4 + 3]);
        out += line;
    }
    std::snprintf(line, sizeof line, "  cpsr %08x (%s%s%s%s)", regs.cpsr, mode_name(regs.cpsr),
                  regs.cpsr & CPSR_I ? ", I" : "", regs.cpsr & CPSR_F ? ", F" : "",
                  regs.cpsr & CPSR_T ? ", Thumb" : "");
    out += line;
    if (has_spsr(regs.cpsr)) {
        std::snprintf(line, sizeof line, "  spsr %08x (%s)", regs.spsr, mode_name(regs.spsr));
        out += line;
    }
    out += "\n";
    return out;
}

} // namespace sim
