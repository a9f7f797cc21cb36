#include "soc/system_config.h"

namespace sim {

namespace {

using A = Access;

constexpr RegisterDef kSystemMap[] = {
    // 5 read stall, 4 data abort, 3 write buffer, 2-1 cache mode, 0 stall
    single(SystemConfig::SYSCFG, "SYSCFG", 0x00, A::ReadWrite, 0x1, 0x3f),
    // non-cacheable areas: end (31-16), start (15-0)
    single(SystemConfig::NCACHBE0, "NCACHBE0", 0x04, A::ReadWrite),
    single(SystemConfig::NCACHBE1, "NCACHBE1", 0x08, A::ReadWrite),
};
static_assert(ids_in_order(kSystemMap));

// 31 fixed priority, 15-8 current order (read), 7-0 order: LCD DMA, ZDMA, BDMA, external
// master, 2 bits each
constexpr RegisterDef kBusMap[] = {
    single(BusPriority::SBUSCON, "SBUSCON", 0x00, A::ReadWrite, 0x80001b1b, 0x800000ff),
};
static_assert(ids_in_order(kBusMap));

// Bus widths and wait control of banks 0-7, their timings, refresh, bank sizes and the SDRAM
// mode registers of banks 6 and 7: every bit is stored as written.
constexpr const char* kBankControls[] = {"BANKCON0", "BANKCON1", "BANKCON2", "BANKCON3",
                                         "BANKCON4", "BANKCON5", "BANKCON6", "BANKCON7"};
constexpr uint32_t kBankControlResets[] = {0x700, 0x700, 0x700,   0x700,
                                           0x700, 0x700, 0x18008, 0x18008};
constexpr const char* kSdramModes[] = {"MRSRB6", "MRSRB7"};
constexpr RegisterDef kMemoryMap[] = {
    single(MemoryController::BWSCON, "BWSCON", 0x00, A::ReadWrite),
    bank(MemoryController::BANKCON, kBankControls, 0x04, 4, A::ReadWrite)
        .per_member(kBankControlResets, {}),
    single(MemoryController::REFRESH, "REFRESH", 0x24, A::ReadWrite, 0xac0000),
    single(MemoryController::BANKSIZE, "BANKSIZE", 0x28, A::ReadWrite),
    bank(MemoryController::MRSRB, kSdramModes, 0x2c, 4, A::ReadWrite),
};
static_assert(ids_in_order(kMemoryMap));

} // namespace

SystemConfig::SystemConfig(GuestErrorFn error)
    : MappedDevice("system configuration", kSystemMap, std::move(error))
{
}

BusPriority::BusPriority(GuestErrorFn error)
    : MappedDevice("bus priority", kBusMap, std::move(error))
{
}

uint32_t BusPriority::register_value(unsigned id, unsigned n) const
{
    const uint32_t value = reg(id, n);
    return (value & 0x800000ff) | ((value & 0xff) << 8); // the current order is the programmed
}

MemoryController::MemoryController(GuestErrorFn error)
    : MappedDevice("memory controller", kMemoryMap, std::move(error))
{
}

} // namespace sim
