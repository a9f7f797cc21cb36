// Real-time clock of the S3C44B0X: BCD date and time, alarm and periodic tick.
//
// The date and time registers hold two BCD digits each and count once a second from a
// free-running divider: seconds, minutes, hours, day of the month with the month's length
// (February has 29 days in years divisible by 4, the year being two digits), day of the week
// 1-7, month, year 00-99. They are battery-backed: a chip reset keeps them. Writes to them need
// RTCCON bit 0 (a write without it is reported and ignored); reads do not. RTCCON bit 3 restarts
// the divider, so the next second comes a whole second after the write. TICNT bit 7 enables
// the tick interrupt every (count + 1) / 128 s, counted from the write of TICNT. The alarm
// (RTCALM bit 6 with the enables of bits 5-0: year, month, day, hour, minute, second) requests
// its interrupt in the second at which every enabled field matches.
// Not modelled: the round reset (RTCRST is stored), the test modes CNTSEL and CLKSEL.

#ifndef SIM_SOC_RTC_H
#define SIM_SOC_RTC_H

#include <array>
#include <ctime>

#include "core/scheduler.h"
#include "soc/intc.h"

namespace sim {

class Rtc final : public MappedDevice {
public:
    // ALM: ALMSEC ... ALMYEAR; BCD: BCDSEC ... BCDYEAR, banks in the order of DatePart.
    enum Reg : unsigned { RTCCON, RTCALM, ALM, RTCRST, BCD, TICNT };

    Rtc(Scheduler& scheduler, Intc& intc, GuestErrorFn error);

    void reset() override;

    // The date and time now; the next second comes one second later.
    void set(const std::tm& when);
    // The next second's carry (the BCD registers change then without an event).
    Cycle next_visible_change(Cycle after) const override;

private:
    enum DatePart { Sec, Min, Hour, Day, Weekday, Mon, Year, kFields };
    using Date = std::array<uint32_t, kFields>;
    uint32_t register_value(unsigned id, unsigned n) const override;
    uint32_t read_register(unsigned id, unsigned n) override;
    void write_register(unsigned id, unsigned n, uint32_t value) override;
    // The date in the BCD registers as they were last brought up to date, and as it is now.
    Date date() const;
    Date date_now() const;
    static void advance(Date& date); // one second on
    void catch_up();
    void count_second();
    void schedule_alarm();
    void schedule_tick();
    void tick();
    void alarm_due();
    void inner_state(StateIo& io) override;
    uint16_t state_version() const override { return 2; }

    Scheduler& scheduler_;
    Intc& intc_;
    Cycle next_second_ = MCLK_HZ;
    Event alarm_event_, tick_event_;
};

} // namespace sim

#endif
