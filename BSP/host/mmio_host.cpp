// Host side of the MMIO seam: the installed bus, the handler-slot table, the board RAM areas
// and the processor status word the firmware sees when it runs as a unit test.

#include "mmio.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace mmio {
namespace {

// The bus in place when no test installed one: every address keeps what was written to it.
class RegisterFile : public Bus {
public:
    uint32_t read(uint32_t addr, unsigned) override { return regs_[addr]; }
    void write(uint32_t addr, uint32_t value, unsigned) override { regs_[addr] = value; }

private:
    std::map<uint32_t, uint32_t> regs_;
};

constexpr uint32_t SLOT_BASE = 0x0c7fff00;
constexpr unsigned SLOT_COUNT = 64;

RegisterFile default_bus;
Bus* installed = &default_bus;
Handler slots[SLOT_COUNT];
std::map<uint32_t, std::vector<uint8_t>> areas;

} // namespace

// Supervisor mode with IRQ and FIQ masked, as after reset.
uint32_t cpsr = 0xd3;

void install(Bus* b)
{
    installed = b ? b : &default_bus;
}

Bus& bus()
{
    return *installed;
}

Handler& isr_slot(uint32_t addr)
{
    const uint32_t index = (addr - SLOT_BASE) / 4;
    if (addr < SLOT_BASE || index >= SLOT_COUNT || addr % 4 != 0) {
        std::fprintf(stderr, "mmio: 0x%08x is not a handler slot\n", addr);
        std::abort();
    }
    return slots[index];
}

uint8_t* board_area(uint32_t addr)
{
    std::vector<uint8_t>& area = areas[addr];
    area.resize(BOARD_AREA_SIZE);
    return area.data();
}

} // namespace mmio
