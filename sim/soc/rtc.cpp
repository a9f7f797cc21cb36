#include "soc/rtc.h"

namespace sim {

namespace {

// Offset  Register  Reset  Access
// 0x40    RTCCON    0      R/W  3 divider reset, 2 CNTSEL, 1 CLKSEL, 0 BCD registers writable
// 0x50    RTCALM    0      R/W  6 alarm on, 5-0 year, month, day, hour, minute, second enables
// 0x54    ALMSEC    0      R/W  then ALMMIN 0x58, ALMHOUR 0x5c, ALMDAY 0x60 (reset 0x01),
//                               ALMMON 0x64 (reset 0x01), ALMYEAR 0x68
// 0x6c    RTCRST    0      R/W  round reset (stored)
// 0x70    BCDSEC    -      R/W  then BCDMIN 0x74, BCDHOUR 0x78, BCDDAY 0x7c (day of the month),
//                               BCDDATE 0x80 (day of the week), BCDMON 0x84, BCDYEAR 0x88
// 0x8c    TICNT     0      R/W  7 tick interrupt on, 6-0 count
// Every register is one byte wide; byte and word accesses both reach it.
constexpr const char* kBlock = "RTC";
constexpr Cycle kTick = MCLK_HZ / 128;
constexpr uint32_t kFieldMask[7] = {0x7f, 0x7f, 0x3f, 0x3f, 0x07, 0x1f, 0xff};
constexpr const char* kFieldName[7] = {"BCDSEC",  "BCDMIN", "BCDHOUR", "BCDDAY",
                                       "BCDDATE", "BCDMON", "BCDYEAR"};
constexpr uint32_t kAlarmMask[6] = {0x7f, 0x7f, 0x3f, 0x3f, 0x1f, 0xff};

unsigned from_bcd(uint32_t bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0xf);
}
uint32_t to_bcd(unsigned value)
{
    return ((value / 10) << 4) | (value % 10);
}

unsigned month_days(unsigned month, unsigned year)
{
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0)
        return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

} // namespace

Rtc::Rtc(Scheduler& scheduler, Intc& intc, GuestErrorFn error)
    : scheduler_(scheduler), intc_(intc), error_(std::move(error))
{
    reset();
}

void Rtc::reset()
{
    // The clock keeps its date and time; only a scheduler started afresh moves its next second.
    catch_up();
    if (next_second_ > scheduler_.now() + MCLK_HZ)
        next_second_ = scheduler_.now() + MCLK_HZ;
    scheduler_.cancel(alarm_event_);
    scheduler_.cancel(tick_event_);
    alarm_event_ = tick_event_ = 0;
    rtccon_ = rtcalm_ = rtcrst_ = ticnt_ = 0;
    for (uint32_t& alarm : alm_)
        alarm = 0;
    alm_[3] = alm_[4] = 0x01;
}

void Rtc::set(const std::tm& when)
{
    bcd_[Sec] = to_bcd(unsigned(when.tm_sec) % 60);
    bcd_[Min] = to_bcd(unsigned(when.tm_min));
    bcd_[Hour] = to_bcd(unsigned(when.tm_hour));
    bcd_[Day] = to_bcd(unsigned(when.tm_mday));
    bcd_[Weekday] = unsigned(when.tm_wday) + 1; // Sunday 1 ... Saturday 7
    bcd_[Mon] = to_bcd(unsigned(when.tm_mon) + 1);
    bcd_[Year] = to_bcd(unsigned(when.tm_year) % 100);
    next_second_ = scheduler_.now() + MCLK_HZ;
    schedule_alarm();
}

Cycle Rtc::next_visible_change() const
{
    const Cycle now = scheduler_.now();
    return now < next_second_ ? next_second_
                              : next_second_ + ((now - next_second_) / MCLK_HZ + 1) * MCLK_HZ;
}

void Rtc::catch_up()
{
    while (scheduler_.now() >= next_second_) {
        next_second_ += MCLK_HZ;
        count_second();
    }
}

void Rtc::count_second()
{
    // Each field carries into the next when it passes its last value.
    const auto step = [](uint32_t& field, unsigned first, unsigned last) {
        const unsigned value = from_bcd(field);
        field = to_bcd(value >= last ? first : value + 1);
        return value >= last;
    };
    if (step(bcd_[Sec], 0, 59) && step(bcd_[Min], 0, 59) && step(bcd_[Hour], 0, 23)) {
        step(bcd_[Weekday], 1, 7);
        const unsigned days = month_days(from_bcd(bcd_[Mon]), from_bcd(bcd_[Year]));
        if (step(bcd_[Day], 1, days) && step(bcd_[Mon], 1, 12))
            step(bcd_[Year], 0, 99);
    }
    if ((rtcalm_ & 0x40) && (rtcalm_ & 0x3f)) {
        constexpr Field kCompared[6] = {Sec, Min, Hour, Day, Mon, Year};
        bool match = true;
        for (int i = 0; i < 6; ++i)
            if ((rtcalm_ >> i) & 1)
                match = match && alm_[i] == bcd_[kCompared[i]];
        if (match)
            intc_.pulse(Source::RtcAlarm);
    }
}

void Rtc::schedule_alarm()
{
    scheduler_.cancel(alarm_event_);
    alarm_event_ = 0;
    if ((rtcalm_ & 0x40) && (rtcalm_ & 0x3f))
        alarm_event_ = scheduler_.at(next_second_, [this] {
            alarm_event_ = 0;
            catch_up();
            schedule_alarm();
        });
}

void Rtc::schedule_tick()
{
    scheduler_.cancel(tick_event_);
    tick_event_ = 0;
    if (ticnt_ & 0x80)
        tick_event_ = scheduler_.after(((ticnt_ & 0x7f) + 1) * kTick, [this] { tick(); });
}

void Rtc::tick()
{
    intc_.pulse(Source::Tick);
    schedule_tick();
}

uint32_t* Rtc::alarm_register(uint32_t offset)
{
    if (offset >= 0x54 && offset <= 0x68)
        return &alm_[(offset - 0x54) / 4];
    return nullptr;
}

uint32_t Rtc::read(uint32_t offset, unsigned size)
{
    if ((offset & 3) || (size != 1 && size != 4)) {
        word_access(error_, kBlock, offset, size);
        return 0;
    }
    catch_up();
    if (offset >= 0x70 && offset <= 0x88)
        return bcd_[(offset - 0x70) / 4];
    if (uint32_t* alarm = alarm_register(offset))
        return *alarm;
    switch (offset) {
    case 0x40:
        return rtccon_;
    case 0x50:
        return rtcalm_;
    case 0x6c:
        return rtcrst_;
    case 0x8c:
        return ticnt_;
    default:
        report_unknown(error_, kBlock, offset, false);
        return 0;
    }
}

void Rtc::write(uint32_t offset, uint32_t value, unsigned size)
{
    if ((offset & 3) || (size != 1 && size != 4)) {
        word_access(error_, kBlock, offset, size);
        return;
    }
    catch_up();
    if (offset >= 0x70 && offset <= 0x88) {
        const int field = (offset - 0x70) / 4;
        if (!(rtccon_ & 1)) {
            error_(std::string(kBlock) + ": write to " + kFieldName[field] +
                   " while RTCCON bit 0 is clear is ignored");
            return;
        }
        bcd_[field] = value & kFieldMask[field];
        return;
    }
    if (uint32_t* alarm = alarm_register(offset)) {
        *alarm = value & kAlarmMask[(offset - 0x54) / 4];
        return;
    }
    switch (offset) {
    case 0x40:
        rtccon_ = value & 0xf;
        if (rtccon_ & 0x8)
            next_second_ = scheduler_.now() + MCLK_HZ;
        schedule_alarm();
        return;
    case 0x50:
        rtcalm_ = value & 0x7f;
        schedule_alarm();
        return;
    case 0x6c:
        rtcrst_ = value & 0xf;
        return;
    case 0x8c:
        ticnt_ = value & 0xff;
        schedule_tick();
        return;
    default:
        report_unknown(error_, kBlock, offset, true);
        return;
    }
}

void Rtc::save(StateWriter& out) const
{
    out.begin_part(kBlock, 1);
    for (uint32_t v : bcd_)
        out.u32(v);
    for (uint32_t v : {rtccon_, rtcalm_, rtcrst_, ticnt_})
        out.u32(v);
    for (uint32_t v : alm_)
        out.u32(v);
    out.u64(next_second_);
    scheduler_.save_event(out, alarm_event_);
    scheduler_.save_event(out, tick_event_);
    out.end_part();
}

void Rtc::restore(StateReader& outer)
{
    StateReader in = outer.part(kBlock, 1);
    for (uint32_t& v : bcd_)
        v = in.u32() & 0xff;
    for (uint32_t* v : {&rtccon_, &rtcalm_, &rtcrst_, &ticnt_})
        *v = in.u32();
    for (uint32_t& v : alm_)
        v = in.u32();
    next_second_ = in.u64();
    alarm_event_ = scheduler_.restore_event(in, [this] {
        alarm_event_ = 0;
        catch_up();
        schedule_alarm();
    });
    tick_event_ = scheduler_.restore_event(in, [this] { tick(); });
    in.finish();
}

} // namespace sim
