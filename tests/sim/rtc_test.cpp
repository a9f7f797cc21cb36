// Real-time clock: BCD carries through every field, write access through RTCCON, the tick.

#include "board_fixture.h"

namespace sim {
namespace {

// BCDSEC ... BCDYEAR: second, minute, hour, day of the month, day of the week, month, year.
using Date = std::array<uint32_t, 7>;
// Same order as Date, so one index serves both. BCDDAY holds the day of the month and BCDDATE the
// day of the week.
constexpr uint32_t kDateRegisters[7] = {BCDSEC.address(), BCDMIN.address(),  BCDHOUR.address(),
                                        BCDDAY.address(), BCDDATE.address(), BCDMON.address(),
                                        BCDYEAR.address()};

struct CarryCase {
    const char* name;
    Date before, after;
};

// Values are BCD, so 0x09 is followed by 0x10 and 0x59 by 0x00. The weekday runs from 1 to 7 and
// wraps on its own, as in the day case, where 7 becomes 1 while the 15th becomes the 16th.
const CarryCase kCarries[] = {
    {"second",
     {0x08, 0x59, 0x10, 0x15, 0x3, 0x06, 0x24},
     {0x09, 0x59, 0x10, 0x15, 0x3, 0x06, 0x24}},
    {"minute",
     {0x59, 0x09, 0x10, 0x15, 0x3, 0x06, 0x24},
     {0x00, 0x10, 0x10, 0x15, 0x3, 0x06, 0x24}},
    {"hour", {0x59, 0x59, 0x09, 0x15, 0x3, 0x06, 0x24}, {0x00, 0x00, 0x10, 0x15, 0x3, 0x06, 0x24}},
    {"day", {0x59, 0x59, 0x23, 0x15, 0x7, 0x06, 0x24}, {0x00, 0x00, 0x00, 0x16, 0x1, 0x06, 0x24}},
    {"30-day month",
     {0x59, 0x59, 0x23, 0x30, 0x2, 0x04, 0x25},
     {0x00, 0x00, 0x00, 0x01, 0x3, 0x05, 0x25}},
    {"leap February",
     {0x59, 0x59, 0x23, 0x28, 0x4, 0x02, 0x24},
     {0x00, 0x00, 0x00, 0x29, 0x5, 0x02, 0x24}},
    {"common February",
     {0x59, 0x59, 0x23, 0x28, 0x6, 0x02, 0x25},
     {0x00, 0x00, 0x00, 0x01, 0x7, 0x03, 0x25}},
    {"year", {0x59, 0x59, 0x23, 0x31, 0x3, 0x12, 0x99}, {0x00, 0x00, 0x00, 0x01, 0x4, 0x01, 0x00}},
};

class RtcTest : public BoardTest {
protected:
    // Restarting the divider puts the next carry MCLK_HZ cycles later, which the cycle counts in
    // the tests rely on. Access is closed again at the end, so a later write is refused.
    void put(const Date& date)
    {
        w(RTCCON, 0x9); // write access, divider restarted
        for (int i = 0; i < 7; ++i)
            w(kDateRegisters[i], date[i]);
        w(RTCCON, 0);
    }
    Date get()
    {
        Date date;
        for (int i = 0; i < 7; ++i)
            date[i] = r(kDateRegisters[i]);
        return date;
    }
};

TEST_F(RtcTest, SecondsCarryIntoEveryField)
{
    for (const CarryCase& c : kCarries) {
        SCOPED_TRACE(c.name);
        put(c.before);
        // One cycle short of the second no field may have moved; the next cycle must carry through
        // all of them at once.
        run(MCLK_HZ - 1);
        EXPECT_EQ(get(), c.before);
        run(1);
        EXPECT_EQ(get(), c.after);
    }
}

TEST_F(RtcTest, WritesNeedRtcconAccess)
{
    put({0x10, 0x20, 0x08, 0x05, 0x2, 0x03, 0x26});
    // put has closed access, so this write changes nothing and is recorded as one error.
    w(BCDSEC, 0x45);
    EXPECT_EQ(r(BCDSEC), 0x10u);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RtcTest, HostDateStartsTheClock)
{
    std::tm when{};
    // std::tm counts years from 1900, months from 0 and weekdays from Sunday as 0: 126, 11 and 2
    // become 0x26, 0x12 and 0x3 in the registers.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 22;
    when.tm_wday = 2;
    when.tm_hour = 13;
    when.tm_min = 5;
    when.tm_sec = 59;
    board.set_rtc(when);
    EXPECT_EQ(get(), (Date{0x59, 0x05, 0x13, 0x22, 0x3, 0x12, 0x26}));
    run(MCLK_HZ);
    EXPECT_EQ(get(), (Date{0x00, 0x06, 0x13, 0x22, 0x3, 0x12, 0x26}));
    // The clock has just changed at now. Asked from now, the next change is a full second on;
    // asked from ten cycles earlier, it is the one at now.
    EXPECT_EQ(board.next_visible_change(scheduler.now()), scheduler.now() + MCLK_HZ);
    EXPECT_EQ(board.next_visible_change(scheduler.now() - 10), scheduler.now());
    board.reset(); // battery-backed
    EXPECT_EQ(r(BCDMIN), 0x06u);
}

TEST_F(RtcTest, TickEveryCountPlusOne128thsOfASecond)
{
    for (uint32_t ticnt : {0xffu, 0x85u}) {
        SCOPED_TRACE(ticnt);
        // The low seven bits are the count: 0xff gives 128 parts, a whole second, and 0x85 gives
        // 6/128 of one.
        const Cycle period = ((ticnt & 0x7f) + 1) * (MCLK_HZ / 128);
        clear(BIT_TICK);
        w(TICNT, ticnt);
        for (int tick = 0; tick < 3; ++tick) {
            run(period - 1);
            EXPECT_FALSE(pending(BIT_TICK));
            run(1);
            EXPECT_TRUE(pending(BIT_TICK));
            clear(BIT_TICK);
        }
    }
    w(TICNT, 0);
    run(2 * MCLK_HZ);
    EXPECT_FALSE(pending(BIT_TICK));
}

TEST_F(RtcTest, AlarmAtTheMatchingSecond)
{
    put({0x55, 0x00, 0x00, 0x01, 0x1, 0x01, 0x00});
    w(ALMSEC, 0x58);
    w(RTCALM, 0x41);
    // From second 55 to the alarm's 58 is three seconds, so the request must come at exactly 3 *
    // MCLK_HZ cycles.
    run(3 * MCLK_HZ - 1);
    EXPECT_FALSE(pending(BIT_RTC));
    run(1);
    EXPECT_TRUE(pending(BIT_RTC));
}

} // namespace
} // namespace sim
