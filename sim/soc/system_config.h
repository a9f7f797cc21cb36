// System configuration, bus arbitration and memory-controller registers of the S3C44B0X: what
// the firmware writes at start-up, stored and read back.
//
// SYSCFG (cache mode, write buffer, stalls) and NCACHBE0/1 (non-cacheable areas) at
// 0x01c00000; SBUSCON (system bus priorities; bits 15-8 read the current order, equal to the
// programmed one since the arbiter is not modelled) at 0x01c40000; the memory controller's
// bank, refresh and SDRAM mode registers at 0x01c80000.
// Not modelled: the cache and write buffer (the core runs every access at RAM speed), bus
// arbitration, bank timings and widths.

#ifndef SIM_SOC_SYSTEM_CONFIG_H
#define SIM_SOC_SYSTEM_CONFIG_H

#include "soc/registers.h"

namespace sim {

class SystemConfig final : public PlainRegisters {
public:
    explicit SystemConfig(GuestErrorFn error);
};

class BusPriority final : public PlainRegisters {
public:
    explicit BusPriority(GuestErrorFn error);
    uint32_t read(uint32_t offset, unsigned size) override;
};

class MemoryController final : public PlainRegisters {
public:
    explicit MemoryController(GuestErrorFn error);
};

} // namespace sim

#endif
