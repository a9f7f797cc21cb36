/*
 * Runs conversions as a chain of two scheduled events, with ADCCON's start bit as the one-place
 * queue between them. A register write or a read of ADCDAT sets that bit; the first event clears
 * it and takes the sample, the second publishes the result and raises the interrupt. A request
 * made in mid-conversion waits in the bit until the second event schedules the next start.
 */
#include "soc/adc.h"

namespace sim {

namespace {

constexpr const char* kBlock = "ADC";

using A = Access;
constexpr RegisterDef kMap[] = {
    // 6 end of conversion (read only), 5 sleep, 4-2 input, 1 read start, 0 start (clears
    // itself when the conversion starts)
    single(Adc::ADCCON, "ADCCON", 0x00, A::ReadWrite, 0x20, 0x3e),
    single(Adc::ADCPSR, "ADCPSR", 0x04, A::ReadWrite, 0, 0xff), // prescaler
    single(Adc::ADCDAT, "ADCDAT", 0x08, A::ReadOnly),           // 10-bit result
};
static_assert(ids_in_order(kMap));

constexpr uint32_t kFlag = 1u << 6, kSleep = 1u << 5, kReadStart = 1u << 1, kStart = 1u << 0;
constexpr Field kInput{2, 3};
constexpr unsigned kClocksPerConversion = 16;

} // namespace

Adc::Adc(Scheduler& scheduler, Intc& intc, AnalogInput input, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), intc_(intc), input_(std::move(input)),
      start_(scheduler, "ADC start", [this] { begin_conversion(); }),
      finish_(scheduler, "ADC conversion", [this] { end_conversion(); })
{
    reset();
}

void Adc::reset()
{
    // Both events go first, or a conversion under way would still end after the reset and write
    // its result into the cleared registers.
    start_.cancel();
    finish_.cancel();
    MappedDevice::reset();
}

uint32_t Adc::read_register(unsigned id, unsigned n)
{
    // Taken before the new start is requested, so the guest gets the finished result.
    const uint32_t value = reg(id, n);
    if (id == ADCDAT && (reg(ADCCON) & kReadStart)) {
        note_read_effect();
        request_start();
    }
    return value;
}

void Adc::write_register(unsigned id, unsigned n, uint32_t value)
{
    if (id != ADCCON) {
        store(id, n, value);
        return;
    }
    // The flag is the converter's; a pending start stays pending.
    reg(ADCCON) = (reg(ADCCON) & (kFlag | kStart)) | (value & kMap[ADCCON].writable);
    if (value & kStart)
        request_start();
}

void Adc::request_start()
{
    if (reg(ADCCON) & kSleep) {
        error_(std::string(kBlock) + ": conversion started while asleep (ADCCON bit 5)");
        return;
    }
    if (reg(ADCCON) & kStart)
        return;
    reg(ADCCON) |= kStart;
    // While a conversion runs only the bit is set; end_conversion() finds it and schedules the
    // start.
    if (!start_.pending() && !finish_.pending())
        start_.after(clock_cycles());
}

void Adc::begin_conversion()
{
    reg(ADCCON) &= ~(kStart | kFlag);
    sample_ = input_(kInput.of(reg(ADCCON))) & 0x3ff;
    // The prescaler counts as it stands now: with ADCPSR 0xff a clock is 512 cycles and the
    // conversion 8192.
    finish_.after(kClocksPerConversion * clock_cycles());
}

void Adc::end_conversion()
{
    reg(ADCDAT) = sample_;
    reg(ADCCON) |= kFlag;
    intc_.pulse(Source::Adc);
    // A start requested during the conversion begins at the next converter clock.
    if (reg(ADCCON) & kStart)
        start_.after(clock_cycles());
}

} // namespace sim
