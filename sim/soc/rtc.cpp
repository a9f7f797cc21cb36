#include "soc/rtc.h"

namespace sim {

namespace {

constexpr const char* kBlock = "RTC";
constexpr Cycle kTick = MCLK_HZ / 128;
constexpr Cycle kDayCycles = 86400 * MCLK_HZ;

// Every register is one byte wide; byte and word accesses both reach it.
constexpr const char* kAlarmFields[] = {"ALMSEC", "ALMMIN", "ALMHOUR",
                                        "ALMDAY", "ALMMON", "ALMYEAR"};
constexpr uint32_t kAlarmResets[] = {0, 0, 0, 0x01, 0x01, 0};
constexpr uint32_t kAlarmMasks[] = {0x7f, 0x7f, 0x3f, 0x3f, 0x1f, 0xff};
// BCDDAY is the day of the month, BCDDATE the day of the week; from 2000-01-01, a Saturday.
constexpr const char* kDateFields[] = {"BCDSEC",  "BCDMIN", "BCDHOUR", "BCDDAY",
                                       "BCDDATE", "BCDMON", "BCDYEAR"};
constexpr uint32_t kDateResets[] = {0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x00};
constexpr uint32_t kDateMasks[] = {0x7f, 0x7f, 0x3f, 0x3f, 0x07, 0x1f, 0xff};

using A = Access;
constexpr RegisterDef kMap[] = {
    // 3 divider reset, 2 CNTSEL, 1 CLKSEL, 0 BCD registers writable
    single(Rtc::RTCCON, "RTCCON", 0x40, A::ReadWrite, 0, 0xf).bytes(),
    // 6 alarm on, 5-0 year, month, day, hour, minute, second enables
    single(Rtc::RTCALM, "RTCALM", 0x50, A::ReadWrite, 0, 0x7f).bytes(),
    bank(Rtc::ALM, kAlarmFields, 0x54, 4, A::ReadWrite)
        .per_member(kAlarmResets, kAlarmMasks)
        .bytes(),
    single(Rtc::RTCRST, "RTCRST", 0x6c, A::ReadWrite, 0, 0xf).bytes(), // round reset (stored)
    bank(Rtc::BCD, kDateFields, 0x70, 4, A::ReadWrite)
        .per_member(kDateResets, kDateMasks)
        .bytes()
        .kept_through_reset(),
    single(Rtc::TICNT, "TICNT", 0x8c, A::ReadWrite, 0, 0xff).bytes(), // 7 tick on, 6-0 count
};
static_assert(ids_in_order(kMap));

constexpr uint32_t kRtcconAccess = 1u << 0, kRtcconDividerReset = 1u << 3;
constexpr uint32_t kAlarmOn = 1u << 6, kAlarmEnables = 0x3f;
constexpr uint32_t kTickOn = 1u << 7;
constexpr Field kTickCount{0, 7};

unsigned from_bcd(uint32_t bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0xf);
}
uint32_t to_bcd(unsigned value)
{
    return ((value / 10) << 4) | (value % 10);
}

// Year 00 counts as a leap year, as 2000 was. A month outside 1-12, which a register write can
// leave, gets 31 days instead of an index outside the table.
unsigned month_days(unsigned month, unsigned year)
{
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0)
        return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

} // namespace

Rtc::Rtc(Scheduler& scheduler, Intc& intc, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), scheduler_(scheduler), intc_(intc),
      alarm_event_(scheduler, "RTC alarm", [this] { alarm_due(); }),
      tick_event_(scheduler, "RTC tick", [this] { tick(); })
{
    reset();
}

void Rtc::reset()
{
    // The clock keeps its date and time; only a scheduler started afresh moves its next second.
    catch_up();
    if (next_second_ > scheduler_.now() + MCLK_HZ)
        next_second_ = scheduler_.now() + MCLK_HZ;
    alarm_event_.cancel();
    tick_event_.cancel();
    MappedDevice::reset();
}

void Rtc::set(const std::tm& when)
{
    // tm_sec can be 60 in a leap second, which becomes 0 here.
    reg(BCD, Sec) = to_bcd(unsigned(when.tm_sec) % 60);
    reg(BCD, Min) = to_bcd(unsigned(when.tm_min));
    reg(BCD, Hour) = to_bcd(unsigned(when.tm_hour));
    reg(BCD, Day) = to_bcd(unsigned(when.tm_mday));
    reg(BCD, Weekday) = unsigned(when.tm_wday) + 1; // Sunday 1 ... Saturday 7
    reg(BCD, Mon) = to_bcd(unsigned(when.tm_mon) + 1);
    // tm_year counts from 1900, so 2024 arrives as 124 and is stored as 0x24.
    reg(BCD, Year) = to_bcd(unsigned(when.tm_year) % 100);
    next_second_ = scheduler_.now() + MCLK_HZ;
    schedule_alarm();
}

// The date moves on every whole second from next_second_ (and did so before it).
Cycle Rtc::next_visible_change(Cycle after) const
{
    if (after >= next_second_)
        return next_second_ + ((after - next_second_) / MCLK_HZ + 1) * MCLK_HZ;
    return next_second_ - (next_second_ - after - 1) / MCLK_HZ * MCLK_HZ;
}

Rtc::Date Rtc::date() const
{
    Date date;
    for (unsigned field = 0; field < kFields; ++field)
        date[field] = reg(BCD, field);
    return date;
}

Rtc::Date Rtc::date_now() const
{
    Date date = this->date();
    // Counting on a copy leaves the registers, next_second_ and the alarm comparison to catch_up.
    for (Cycle second = next_second_; scheduler_.now() >= second; second += MCLK_HZ)
        advance(date);
    return date;
}

void Rtc::advance(Date& date)
{
    // Each field carries into the next when it passes its last value.
    const auto step = [](uint32_t& field, unsigned first, unsigned last) {
        const unsigned value = from_bcd(field);
        // A value past the last one wraps too: seconds written as 0x75 go to 0 and carry.
        field = to_bcd(value >= last ? first : value + 1);
        return value >= last;
    };
    if (step(date[Sec], 0, 59) && step(date[Min], 0, 59) && step(date[Hour], 0, 23)) {
        step(date[Weekday], 1, 7);
        // The length is taken before the month can step: day 0x28 of month 2 goes to 0x29 in year
        // 0x24, but to day 1 of month 3 in year 0x23.
        const unsigned days = month_days(from_bcd(date[Mon]), from_bcd(date[Year]));
        if (step(date[Day], 1, days) && step(date[Mon], 1, 12))
            step(date[Year], 0, 99);
    }
}

void Rtc::catch_up()
{
    // Seconds are counted singly so that each one is compared with the alarm.
    while (scheduler_.now() >= next_second_) {
        next_second_ += MCLK_HZ;
        count_second();
    }
}

void Rtc::count_second()
{
    Date date = this->date();
    advance(date);
    for (unsigned field = 0; field < kFields; ++field)
        reg(BCD, field) = date[field];
    const uint32_t rtcalm = reg(RTCALM);
    // With no field enabled, match would stay true and request an interrupt every second. RTCALM
    // 0x41 compares the seconds alone and fires once a minute; 0x43 adds the minutes and fires
    // once an hour.
    if ((rtcalm & kAlarmOn) && (rtcalm & kAlarmEnables)) {
        constexpr DatePart kCompared[6] = {Sec, Min, Hour, Day, Mon, Year};
        bool match = true;
        for (unsigned i = 0; i < 6; ++i)
            if ((rtcalm >> i) & 1)
                match = match && reg(ALM, i) == date[kCompared[i]];
        if (match)
            intc_.pulse(Source::RtcAlarm);
    }
}

void Rtc::schedule_alarm()
{
    alarm_event_.cancel();
    if ((reg(RTCALM) & kAlarmOn) && (reg(RTCALM) & kAlarmEnables))
        alarm_event_.at(next_second_);
}

void Rtc::alarm_due()
{
    catch_up();
    schedule_alarm();
}

void Rtc::schedule_tick()
{
    tick_event_.cancel();
    if (reg(TICNT) & kTickOn)
        tick_event_.after((kTickCount.of(reg(TICNT)) + 1) * kTick);
}

void Rtc::tick()
{
    intc_.pulse(Source::Tick);
    schedule_tick();
}

uint32_t Rtc::register_value(unsigned id, unsigned n) const
{
    return id == BCD ? date_now()[n] : reg(id, n);
}

uint32_t Rtc::read_register(unsigned id, unsigned n)
{
    catch_up();
    return MappedDevice::read_register(id, n);
}

void Rtc::write_register(unsigned id, unsigned n, uint32_t value)
{
    // The seconds up to now belong to the old date and alarm settings; counted after the store,
    // they would be added to the value just written.
    catch_up();
    switch (id) {
    case BCD:
        if (!(reg(RTCCON) & kRtcconAccess)) {
            error_(std::string(kBlock) + ": write to " + name_of(id, n) +
                   " while RTCCON bit 0 is clear is ignored");
            return;
        }
        // The divider runs on, so a newly written second lasts only until the carry already due.
        store(id, n, value);
        break;
    case RTCCON:
        store(id, n, value);
        if (reg(RTCCON) & kRtcconDividerReset)
            next_second_ = scheduler_.now() + MCLK_HZ;
        // A divider restart moves next_second_, so the pending alarm event has to move with it.
        schedule_alarm();
        break;
    case RTCALM:
        store(id, n, value);
        schedule_alarm();
        break;
    case TICNT:
        store(id, n, value);
        schedule_tick();
        break;
    // The alarm fields need no new event: count_second reads them afresh each second.
    default: // the alarm fields, RTCRST
        store(id, n, value);
        break;
    }
}

// The next second is never more than a second away, and the counting catches up a second at
// a time: a day behind at most, or the first read would count for ever.
void Rtc::inner_state(StateIo& io)
{
    io.field("next second", next_second_);
    io.check(next_second_ <= scheduler_.now() + MCLK_HZ &&
                 next_second_ + kDayCycles >= scheduler_.now(),
             "the clock's next second is not within a day before or a second after the state's "
             "time");
}

} // namespace sim
