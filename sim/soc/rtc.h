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

#include <ctime>

#include "core/scheduler.h"
#include "soc/intc.h"

namespace sim {

class Rtc final : public Device {
public:
    Rtc(Scheduler& scheduler, Intc& intc, GuestErrorFn error);

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    void save(StateWriter& out) const override;
    void restore(StateReader& in) override;

    // The date and time now; the next second comes one second later.
    void set(const std::tm& when);
    // The next second's carry (the BCD registers change then without an event).
    Cycle next_visible_change() const;

private:
    enum Field { Sec, Min, Hour, Day, Weekday, Mon, Year, kFields };
    void catch_up();
    void count_second();
    void schedule_alarm();
    void schedule_tick();
    void tick();
    uint32_t* alarm_register(uint32_t offset);

    Scheduler& scheduler_;
    Intc& intc_;
    GuestErrorFn error_;
    uint32_t bcd_[kFields] = {0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x00}; // 2000-01-01, Saturday
    uint32_t rtccon_ = 0, rtcalm_ = 0, rtcrst_ = 0, ticnt_ = 0;
    uint32_t alm_[6] = {}; // sec, min, hour, day, month, year
    Cycle next_second_ = MCLK_HZ;
    Scheduler::EventId alarm_event_ = 0, tick_event_ = 0;
};

} // namespace sim

#endif
