// The real-time clock driver: BCD conversions, the register sequences and the second reading
// after a carry.
#include <gtest/gtest.h>

#include <array>

#include "fake_bus.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// The date and time registers from the largest unit to the seconds: the order of every access.
constexpr uint32_t kDateRegisters[] = {BCDYEAR.address(), BCDMON.address(),  BCDDAY.address(),
                                       BCDDATE.address(), BCDHOUR.address(), BCDMIN.address(),
                                       BCDSEC.address()};

// Keeps the order of the log and leaves out writes and the control register. It relies on the
// seconds and the year having the lowest and highest addresses of the seven date registers.
std::vector<uint32_t> date_reads(const FakeBus& bus)
{
    std::vector<uint32_t> out;
    for (const Access& a : bus.log()) {
        if (!a.write && a.addr >= BCDSEC.address() && a.addr <= BCDYEAR.address())
            out.push_back(a.addr);
    }
    return out;
}

// Year, month, day of the month, day of the week, hour, minute, second.
using Fields = std::array<int, 7>;

// Puts the fields in the order of kDateRegisters, so that one comparison covers the whole date.
Fields fields_of(const rtc_time_t& t)
{
    return {t.year, t.mon, t.mday, t.wday, t.hour, t.min, t.sec};
}

// Does nothing, since the tests only compare its address with the vector.
void tick_handler() {}

} // namespace

TEST(RtcBcd, ConvertsBothWays)
{
    struct Case {
        uint8_t decimal, bcd;
    };
    constexpr Case kCases[] = {{0, 0x00},  {9, 0x09},  {10, 0x10},
                               {13, 0x13}, {59, 0x59}, {99, 0x99}};
    for (const Case& c : kCases) {
        EXPECT_EQ(BCDToDecimal(c.bcd), c.decimal) << int(c.decimal);
        EXPECT_EQ(DecimalToBCD(c.decimal), c.bcd) << int(c.decimal);
    }
    // The tens are shifted up by four bits without a check: 100 has ten tens, which gives 0xa0.
    EXPECT_EQ(DecimalToBCD(100), 0xa0); // beyond two BCD digits: callers stay below 100
}

TEST(Rtc, InitLoadsTheDefaultDateAndReadsItBackTwice)
{
    FakeBus bus;
    rtc_init();
    // The whole list is compared, so an extra or misplaced write fails too. The date and alarm
    // registers must lie between RTCCON 1, which opens access to them, and RTCCON 0, which closes
    // it.
    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {TICNT.address(), 0xff},
                                {RTCALM.address(), 0},
                                {RTCRST.address(), 0},
                                {RTCCON.address(), 1},
                                {BCDYEAR.address(), 0x13},
                                {BCDMON.address(), 0x01},
                                {BCDDAY.address(), 0x01},
                                {BCDDATE.address(), 0x03},
                                {BCDHOUR.address(), 0},
                                {BCDMIN.address(), 0},
                                {BCDSEC.address(), 0},
                                {ALMYEAR.address(), 0},
                                {ALMMON.address(), 0},
                                {ALMDAY.address(), 0},
                                {ALMHOUR.address(), 0},
                                {ALMMIN.address(), 0},
                                {ALMSEC.address(), 0},
                                {RTCCON.address(), 0},
                            }));

    // Drops the log but not the register values, so the reading below sees the date that the init
    // stored.
    bus.clear_log();
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(fields_of(t), (Fields{13, 1, 1, 3, 0, 0, 0}));
    // Seconds of zero may mean that a minute began during the reading, after the larger units had
    // been read. The driver then reads all seven again, and the default time of 00:00:00 triggers
    // this.
    std::vector<uint32_t> twice(std::begin(kDateRegisters), std::end(kDateRegisters));
    twice.insert(twice.end(), std::begin(kDateRegisters), std::end(kDateRegisters));
    EXPECT_EQ(date_reads(bus), twice);
    EXPECT_EQ(bus.get(RTCCON.address()), 0u);
}

TEST(Rtc, PutTimeWritesFromTheYearDownToTheSeconds)
{
    FakeBus bus;
    bus.set(RTCCON.address(), 0x8); // other control bits survive the opening of the access
    // The day of the month goes to BCDDAY and the day of the week to BCDDATE, which is easy to
    // swap; 25 and 6 tell them apart.
    rtc_time_t t{.sec = 7, .min = 4, .hour = 9, .mday = 25, .wday = 6, .mon = 12, .year = 24};
    rtc_puttime(&t);
    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {RTCCON.address(), 0x9},
                                {BCDYEAR.address(), 0x24},
                                {BCDMON.address(), 0x12},
                                {BCDDAY.address(), 0x25},
                                {BCDDATE.address(), 0x06},
                                {BCDHOUR.address(), 0x09},
                                {BCDMIN.address(), 0x04},
                                {BCDSEC.address(), 0x07},
                                {RTCCON.address(), 0},
                            }));
}

TEST(Rtc, GetTimeReadsOnceWhenTheSecondsAreNotZero)
{
    FakeBus bus;
    // Listed in the order of kDateRegisters, as the loop pairs the two by index. The last one,
    // 0x59 seconds, is what makes a single pass enough.
    const uint32_t values[] = {0x24, 0x12, 0x25, 0x06, 0x18, 0x30, 0x59};
    for (int i = 0; i < 7; i++)
        bus.set(kDateRegisters[i], 0xff00u | values[i]); // only the low byte counts
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(date_reads(bus),
              std::vector<uint32_t>(std::begin(kDateRegisters), std::end(kDateRegisters)));
    EXPECT_EQ(fields_of(t), (Fields{24, 12, 25, 6, 18, 30, 59}));
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{RTCCON.address(), 1}, {RTCCON.address(), 0}}));
}

TEST(Rtc, GetTimeAfterACarryIntoTheYearShowsTheNewDate)
{
    // 31/12/13 23:59:59 rolls over between the reads of the year and of the seconds
    FakeBus bus;
    // The two values answer the first and the second read. The first pass alone would give
    // 31/12/13 23:59:00, almost a minute behind, and mixing the passes could give a date that
    // never existed, so every field has to come from the second.
    bus.script(BCDYEAR.address(), {0x13, 0x14});
    bus.script(BCDMON.address(), {0x12, 0x01});
    bus.script(BCDDAY.address(), {0x31, 0x01});
    bus.script(BCDDATE.address(), {0x02, 0x03});
    bus.script(BCDHOUR.address(), {0x23, 0x00});
    bus.script(BCDMIN.address(), {0x59, 0x00});
    bus.script(BCDSEC.address(), {0x00});
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(fields_of(t), (Fields{14, 1, 1, 3, 0, 0, 0}));
    EXPECT_EQ(bus.get(RTCCON.address()), 0u);
}

TEST(Rtc, OpenDiscardsAStaleTickBeforeUnmaskingAndSetsTheCount)
{
    struct Case {
        uint8_t tick_count;
        uint32_t ticnt;
    };
    // Bit 7 is set whatever the argument: 127 is 0x7f and becomes 0xff, 0x85 has the bit already,
    // and 0 becomes 0x80.
    constexpr Case kCases[] = {{127, 0xff}, {0x85, 0x85}, {0, 0x80}};
    for (const Case& c : kCases) {
        FakeBus bus;
        bus.set(INTMSK.address(), 0x07ffffffu);
        rtc_open(tick_handler, c.tick_count);
        EXPECT_EQ(pISR_TICK, &tick_handler);
        // The order matters: a request left pending would call the new handler as soon as the
        // source is unmasked, so it is cleared first. The count is written last, when the handler
        // can already receive ticks.
        EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                    {I_ISPC.address(), BIT_TICK},
                                    {INTMSK.address(), 0x07ffffffu & ~(BIT_GLOBAL | BIT_TICK)},
                                    {TICNT.address(), c.ticnt},
                                }))
            << int(c.tick_count);
    }
}

TEST(Rtc, CloseStopsAndMasksTheTickAndRestoresTheDefaultHandler)
{
    FakeBus bus;
    // With nothing masked at the start, a final mask of exactly BIT_TICK shows that the close
    // touches no other source.
    bus.set(INTMSK.address(), 0x0u);
    rtc_open(tick_handler, 127);
    bus.clear_log();
    rtc_close();
    // The tick is stopped before it is masked, and the log was cleared after the open so that only
    // these two writes remain.
    EXPECT_EQ(bus.writes(),
              (std::vector<Write>{{TICNT.address(), 0}, {INTMSK.address(), BIT_TICK}}));
    EXPECT_EQ(pISR_TICK, &isr_TICK_dummy);
}
