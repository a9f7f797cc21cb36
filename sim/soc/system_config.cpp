#include "soc/system_config.h"

namespace sim {

// Offset  Register  Reset       Access
// 0x00    SYSCFG    0x00000001  R/W  5 read stall, 4 data abort, 3 write buffer, 2-1 cache mode,
//                                    0 stall
// 0x04    NCACHBE0  0           R/W  non-cacheable area 0: end (31-16), start (15-0)
// 0x08    NCACHBE1  0           R/W
SystemConfig::SystemConfig(GuestErrorFn error)
    : PlainRegisters("system configuration", {{0x1, 0x3f}, {0, 0xffffffff}, {0, 0xffffffff}},
                     std::move(error))
{
}

// Offset  Register  Reset       Access
// 0x00    SBUSCON   0x80001b1b  R/W  31 fixed priority, 15-8 current order (R), 7-0 order:
//                                    LCD DMA, ZDMA, BDMA, external master, 2 bits each
BusPriority::BusPriority(GuestErrorFn error)
    : PlainRegisters("bus priority", {{0x80001b1b, 0x800000ff}}, std::move(error))
{
}

uint32_t BusPriority::read(uint32_t offset, unsigned size)
{
    const uint32_t value = PlainRegisters::read(offset, size);
    if (offset != 0)
        return value;
    return (value & 0x800000ff) | ((value & 0xff) << 8);
}

// Offset  Register  Reset       Access
// 0x00    BWSCON    0           R/W  bus widths and wait control of banks 0-7
// 0x04    BANKCON0  0x00000700  R/W  ... BANKCON5 at 0x18, same reset
// 0x1c    BANKCON6  0x00018008  R/W  BANKCON7 at 0x20, same reset
// 0x24    REFRESH   0x00ac0000  R/W
// 0x28    BANKSIZE  0           R/W
// 0x2c    MRSRB6    0           R/W  SDRAM mode register of bank 6; MRSRB7 at 0x30
// Every bit is stored as written.
constexpr uint32_t kAll = 0xffffffff;
MemoryController::MemoryController(GuestErrorFn error)
    : PlainRegisters("memory controller",
                     {{0, kAll},
                      {0x700, kAll},
                      {0x700, kAll},
                      {0x700, kAll},
                      {0x700, kAll},
                      {0x700, kAll},
                      {0x700, kAll},
                      {0x18008, kAll},
                      {0x18008, kAll},
                      {0xac0000, kAll},
                      {0, kAll},
                      {0, kAll},
                      {0, kAll}},
                     std::move(error))
{
}

} // namespace sim
