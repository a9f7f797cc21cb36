/*
 * Runs each conversion as a chain of scheduler events. A register write or read reaches
 * request_start(), which sets the start bit and schedules begin_conversion(); that samples the
 * input and schedules end_conversion(), which publishes the result and raises the interrupt.
 * event_ holds the id of the outstanding event, with 0 for none.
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
// write_register() indexes kMap by register id, so the rows must keep the order of Reg.
static_assert(ids_in_order(kMap));

constexpr uint32_t kFlag = 1u << 6, kSleep = 1u << 5, kReadStart = 1u << 1, kStart = 1u << 0;
constexpr Field kInput{2, 3};
constexpr unsigned kClocksPerConversion = 16;

} // namespace

Adc::Adc(Scheduler& scheduler, Intc& intc, AnalogInput input, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), scheduler_(scheduler), intc_(intc),
      input_(std::move(input))
{
    reset();
}

void Adc::reset()
{
    scheduler_.cancel(event_);
    event_ = 0;
    MappedDevice::reset();
}

uint32_t Adc::read_register(unsigned id, unsigned n)
{
    const uint32_t value = reg(id, n);
    if (id == ADCDAT && (reg(ADCCON) & kReadStart))
        request_start();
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
    // The start bit is outside the writable mask, so on a write only request_start() sets it,
    // after testing the sleep bit just written: 0x01 wakes the converter and starts it, 0x21 is
    // reported.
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
    // A nonzero event_ here means that a conversion is running; end_conversion() will find the
    // start bit and schedule the next one.
    if (event_ == 0)
        event_ = scheduler_.after(clock_cycles(), [this] { begin_conversion(); });
}

void Adc::begin_conversion()
{
    reg(ADCCON) &= ~(kStart | kFlag);
    // The sample stays out of ADCDAT until the end, so a read in the meantime gets the previous
    // result.
    sample_ = input_(kInput.of(reg(ADCCON))) & 0x3ff;
    converting_ = true;
    // With ADCPSR at 19 a converter clock is 40 cycles and this delay 640. A later ADCPSR write
    // does not move an event already scheduled.
    event_ = scheduler_.after(kClocksPerConversion * clock_cycles(), [this] { end_conversion(); });
}

void Adc::end_conversion()
{
    event_ = 0;
    converting_ = false;
    reg(ADCDAT) = sample_;
    reg(ADCCON) |= kFlag;
    intc_.pulse(Source::Adc);
    // A start requested during the conversion begins at the next converter clock.
    if (reg(ADCCON) & kStart)
        event_ = scheduler_.after(clock_cycles(), [this] { begin_conversion(); });
}

void Adc::save(StateWriter& out) const
{
    out.begin_part(kBlock, 1);
    save_registers(out);
    out.u32(sample_);
    out.flag(converting_);
    scheduler_.save_event(out, event_);
    out.end_part();
}

void Adc::restore(StateReader& outer)
{
    StateReader in = outer.part(kBlock, 1);
    restore_registers(in);
    sample_ = in.u32() & 0x3ff;
    converting_ = in.flag();
    // The flag has to be read before the event, since it picks the callback the restored event
    // gets.
    if (converting_)
        event_ = scheduler_.restore_event(in, [this] { end_conversion(); });
    else
        event_ = scheduler_.restore_event(in, [this] { begin_conversion(); });
    in.finish();
}

} // namespace sim
