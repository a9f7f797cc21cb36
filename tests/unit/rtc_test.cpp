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

constexpr uint32_t RTCCON_ADDR = 0x01d70040u;
constexpr uint32_t BCDSEC_ADDR = 0x01d70070u, BCDMIN_ADDR = 0x01d70074u, BCDHOUR_ADDR = 0x01d70078u,
                   BCDDAY_ADDR = 0x01d7007cu, BCDDATE_ADDR = 0x01d70080u, BCDMON_ADDR = 0x01d70084u,
                   BCDYEAR_ADDR = 0x01d70088u;
constexpr uint32_t TICNT_ADDR = 0x01d7008cu;
constexpr uint32_t INTMSK_ADDR = 0x01e0000cu, I_ISPC_ADDR = 0x01e00024u;

// The date and time registers from the largest unit to the seconds: the order of every access.
constexpr uint32_t kDateRegisters[] = {BCDYEAR_ADDR, BCDMON_ADDR, BCDDAY_ADDR, BCDDATE_ADDR,
                                       BCDHOUR_ADDR, BCDMIN_ADDR, BCDSEC_ADDR};

std::vector<uint32_t> date_reads(const FakeBus& bus)
{
    std::vector<uint32_t> out;
    for (const Access& a : bus.log()) {
        if (!a.write && a.addr >= BCDSEC_ADDR && a.addr <= BCDYEAR_ADDR)
            out.push_back(a.addr);
    }
    return out;
}

// Year, month, day of the month, day of the week, hour, minute, second.
using Fields = std::array<int, 7>;

Fields fields_of(const rtc_time_t& t)
{
    return {t.year, t.mon, t.mday, t.wday, t.hour, t.min, t.sec};
}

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
    EXPECT_EQ(DecimalToBCD(100), 0xa0); // beyond two BCD digits: callers stay below 100
}

TEST(Rtc, InitLoadsTheDefaultDateAndReadsItBackTwice)
{
    FakeBus bus;
    rtc_init();
    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {TICNT_ADDR, 0xff},
                                {0x01d70050u, 0}, // RTCALM
                                {0x01d7006cu, 0}, // RTCRST
                                {RTCCON_ADDR, 1},
                                {BCDYEAR_ADDR, 0x13},
                                {BCDMON_ADDR, 0x01},
                                {BCDDAY_ADDR, 0x01},
                                {BCDDATE_ADDR, 0x03},
                                {BCDHOUR_ADDR, 0},
                                {BCDMIN_ADDR, 0},
                                {BCDSEC_ADDR, 0},
                                {0x01d70068u, 0}, // ALMYEAR
                                {0x01d70064u, 0}, // ALMMON
                                {0x01d70060u, 0}, // ALMDAY
                                {0x01d7005cu, 0}, // ALMHOUR
                                {0x01d70058u, 0}, // ALMMIN
                                {0x01d70054u, 0}, // ALMSEC
                                {RTCCON_ADDR, 0},
                            }));

    bus.clear_log();
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(fields_of(t), (Fields{13, 1, 1, 3, 0, 0, 0}));
    std::vector<uint32_t> twice(std::begin(kDateRegisters), std::end(kDateRegisters));
    twice.insert(twice.end(), std::begin(kDateRegisters), std::end(kDateRegisters));
    EXPECT_EQ(date_reads(bus), twice);
    EXPECT_EQ(bus.get(RTCCON_ADDR), 0u);
}

TEST(Rtc, PutTimeWritesFromTheYearDownToTheSeconds)
{
    FakeBus bus;
    bus.set(RTCCON_ADDR, 0x8); // other control bits survive the opening of the access
    rtc_time_t t{.sec = 7, .min = 4, .hour = 9, .mday = 25, .wday = 6, .mon = 12, .year = 24};
    rtc_puttime(&t);
    EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                {RTCCON_ADDR, 0x9},
                                {BCDYEAR_ADDR, 0x24},
                                {BCDMON_ADDR, 0x12},
                                {BCDDAY_ADDR, 0x25},
                                {BCDDATE_ADDR, 0x06},
                                {BCDHOUR_ADDR, 0x09},
                                {BCDMIN_ADDR, 0x04},
                                {BCDSEC_ADDR, 0x07},
                                {RTCCON_ADDR, 0},
                            }));
}

TEST(Rtc, GetTimeReadsOnceWhenTheSecondsAreNotZero)
{
    FakeBus bus;
    const uint32_t values[] = {0x24, 0x12, 0x25, 0x06, 0x18, 0x30, 0x59};
    for (int i = 0; i < 7; i++)
        bus.set(kDateRegisters[i], 0xff00u | values[i]); // only the low byte counts
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(date_reads(bus),
              std::vector<uint32_t>(std::begin(kDateRegisters), std::end(kDateRegisters)));
    EXPECT_EQ(fields_of(t), (Fields{24, 12, 25, 6, 18, 30, 59}));
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{RTCCON_ADDR, 1}, {RTCCON_ADDR, 0}}));
}

TEST(Rtc, GetTimeAfterACarryIntoTheYearShowsTheNewDate)
{
    // 31/12/13 23:59:59 rolls over between the reads of the year and of the seconds
    FakeBus bus;
    bus.script(BCDYEAR_ADDR, {0x13, 0x14});
    bus.script(BCDMON_ADDR, {0x12, 0x01});
    bus.script(BCDDAY_ADDR, {0x31, 0x01});
    bus.script(BCDDATE_ADDR, {0x02, 0x03});
    bus.script(BCDHOUR_ADDR, {0x23, 0x00});
    bus.script(BCDMIN_ADDR, {0x59, 0x00});
    bus.script(BCDSEC_ADDR, {0x00});
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(fields_of(t), (Fields{14, 1, 1, 3, 0, 0, 0}));
    EXPECT_EQ(bus.get(RTCCON_ADDR), 0u);
}

TEST(Rtc, OpenDiscardsAStaleTickBeforeUnmaskingAndSetsTheCount)
{
    struct Case {
        uint8_t tick_count;
        uint32_t ticnt;
    };
    constexpr Case kCases[] = {{127, 0xff}, {0x85, 0x85}, {0, 0x80}};
    for (const Case& c : kCases) {
        FakeBus bus;
        bus.set(INTMSK_ADDR, 0x07ffffffu);
        rtc_open(tick_handler, c.tick_count);
        EXPECT_EQ(pISR_TICK, &tick_handler);
        EXPECT_EQ(bus.writes(), (std::vector<Write>{
                                    {I_ISPC_ADDR, BIT_TICK},
                                    {INTMSK_ADDR, 0x07ffffffu & ~(BIT_GLOBAL | BIT_TICK)},
                                    {TICNT_ADDR, c.ticnt},
                                }))
            << int(c.tick_count);
    }
}

TEST(Rtc, CloseStopsAndMasksTheTickAndRestoresTheDefaultHandler)
{
    FakeBus bus;
    bus.set(INTMSK_ADDR, 0x0u);
    rtc_open(tick_handler, 127);
    bus.clear_log();
    rtc_close();
    EXPECT_EQ(bus.writes(), (std::vector<Write>{{TICNT_ADDR, 0}, {INTMSK_ADDR, BIT_TICK}}));
    EXPECT_EQ(pISR_TICK, &isr_TICK_dummy);
}
