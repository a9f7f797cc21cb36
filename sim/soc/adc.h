// Analog-to-digital converter of the S3C44B0X: eight inputs, 10-bit results.
//
// The converter clock is MCLK / (2 * (ADCPSR + 1)). A start (ADCCON bit 0, or a read of ADCDAT
// with read-start on, bit 1) takes effect at the next converter clock: the start bit clears, the
// end-of-conversion flag (bit 6) clears and the selected input (bits 4-2) is sampled; 16
// converter clocks later the result is in ADCDAT, the flag is set and the ADC interrupt is
// requested. So the flag of the previous conversion still reads 1 until the start bit has
// cleared. A start while asleep (bit 5) is reported and ignored.
// Not modelled: the wake-up time after sleep.

#ifndef SIM_SOC_ADC_H
#define SIM_SOC_ADC_H

#include <functional>

#include "core/scheduler.h"
#include "soc/intc.h"

namespace sim {

class Adc final : public MappedDevice {
public:
    enum Reg : unsigned { ADCCON, ADCPSR, ADCDAT };
    // The input's value now, 0-1023.
    using AnalogInput = std::function<unsigned(unsigned channel)>;

    Adc(Scheduler& scheduler, Intc& intc, AnalogInput input, GuestErrorFn error);

    void reset() override;

private:
    uint32_t read_register(unsigned id, unsigned n) override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    Cycle clock_cycles() const { return 2 * Cycle(reg(ADCPSR) + 1); }
    void request_start();
    void begin_conversion();
    void end_conversion();
    void inner_state(StateIo& io) override { io.field("sample", sample_, 0x3ff); }
    uint16_t state_version() const override { return 2; }

    Intc& intc_;
    AnalogInput input_;
    unsigned sample_ = 0;
    Event start_, finish_; // a conversion begins at the next converter clock; it ends
};

} // namespace sim

#endif
