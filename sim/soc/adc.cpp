#include "soc/adc.h"

namespace sim {

namespace {

// Offset  Register  Reset       Access
// 0x00    ADCCON    0x00000020  R/W  6 end of conversion (R), 5 sleep, 4-2 input, 1 read start,
//                                    0 start (clears itself when the conversion starts)
// 0x04    ADCPSR    0           R/W  8-bit prescaler
// 0x08    ADCDAT    0           R    10-bit result
constexpr const char* kBlock = "ADC";
constexpr uint32_t kFlag = 1u << 6, kSleep = 1u << 5, kReadStart = 1u << 1, kStart = 1u << 0;
constexpr unsigned kClocksPerConversion = 16;

} // namespace

Adc::Adc(Scheduler& scheduler, Intc& intc, AnalogInput input, GuestErrorFn error)
    : scheduler_(scheduler), intc_(intc), input_(std::move(input)), error_(std::move(error))
{
    reset();
}

void Adc::reset()
{
    scheduler_.cancel(event_);
    event_ = 0;
    adccon_ = kSleep;
    adcpsr_ = 0;
    adcdat_ = 0;
}

uint32_t Adc::read(uint32_t offset, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return 0;
    switch (offset) {
    case 0x00:
        return adccon_;
    case 0x04:
        return adcpsr_;
    case 0x08: {
        const uint32_t value = adcdat_;
        if (adccon_ & kReadStart)
            request_start();
        return value;
    }
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void Adc::write(uint32_t offset, uint32_t value, unsigned size)
{
    if (!word_access(error_, kBlock, offset, size))
        return;
    switch (offset) {
    case 0x00:
        // The flag is the converter's; a pending start stays pending.
        adccon_ = (adccon_ & (kFlag | kStart)) | (value & 0x3e);
        if (value & kStart)
            request_start();
        return;
    case 0x04:
        adcpsr_ = value & 0xff;
        return;
    case 0x08:
        report_read_only(error_, kBlock, "ADCDAT");
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
}

void Adc::request_start()
{
    if (adccon_ & kSleep) {
        error_(std::string(kBlock) + ": conversion started while asleep (ADCCON bit 5)");
        return;
    }
    if (adccon_ & kStart)
        return;
    adccon_ |= kStart;
    if (event_ == 0)
        event_ = scheduler_.after(clock_cycles(), [this] { begin_conversion(); });
}

void Adc::begin_conversion()
{
    adccon_ &= ~(kStart | kFlag);
    sample_ = input_((adccon_ >> 2) & 7) & 0x3ff;
    converting_ = true;
    event_ = scheduler_.after(kClocksPerConversion * clock_cycles(), [this] { end_conversion(); });
}

void Adc::end_conversion()
{
    event_ = 0;
    converting_ = false;
    adcdat_ = sample_;
    adccon_ |= kFlag;
    intc_.pulse(Source::Adc);
    // A start requested during the conversion begins at the next converter clock.
    if (adccon_ & kStart)
        event_ = scheduler_.after(clock_cycles(), [this] { begin_conversion(); });
}

void Adc::save(StateWriter& out) const
{
    out.begin_part(kBlock, 1);
    out.u32(adccon_);
    out.u32(adcpsr_);
    out.u32(adcdat_);
    out.u32(sample_);
    out.flag(converting_);
    scheduler_.save_event(out, event_);
    out.end_part();
}

void Adc::restore(StateReader& outer)
{
    StateReader in = outer.part(kBlock, 1);
    adccon_ = in.u32();
    adcpsr_ = in.u32() & 0xff;
    adcdat_ = in.u32() & 0x3ff;
    sample_ = in.u32() & 0x3ff;
    converting_ = in.flag();
    if (converting_)
        event_ = scheduler_.restore_event(in, [this] { end_conversion(); });
    else
        event_ = scheduler_.restore_event(in, [this] { begin_conversion(); });
    in.finish();
}

} // namespace sim
