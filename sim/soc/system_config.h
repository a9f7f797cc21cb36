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

class SystemConfig final : public MappedDevice {
public:
    enum Reg : unsigned { SYSCFG, NCACHBE0, NCACHBE1 };
    explicit SystemConfig(GuestErrorFn error);
};

class BusPriority final : public MappedDevice {
public:
    enum Reg : unsigned { SBUSCON };
    explicit BusPriority(GuestErrorFn error);

private:
    uint32_t register_value(unsigned id, unsigned n) const override;
};

class MemoryController final : public MappedDevice {
public:
    enum Reg : unsigned { BWSCON, BANKCON, REFRESH, BANKSIZE, MRSRB };
    explicit MemoryController(GuestErrorFn error);
};

} // namespace sim

#endif
