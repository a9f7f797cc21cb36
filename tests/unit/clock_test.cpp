// The clock: date entry on the console and the date and time drawn by the tick handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_bus.h"
#include "reloj.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "screen.h"

namespace {

// The prompts exactly as getTime prints them; the tests join them into the whole expected console
// output, so a missing, extra or reordered prompt fails the comparison.
const std::string kDateTitle = "\nIntroduzca nueva fecha\n";
// The n with tilde is sent as the single byte 0xF1, and the escape ends there because the
// following o is not a hex digit.
const std::string kDay = "  - Dia: ", kMonth = "  - Mes: ", kYear = "  - A\xF1o (2 digitos): ";
const std::string kTimeTitle = "Introduzca nueva hora\n";
const std::string kHour = "  - Hora: ", kMinute = "  - Minuto: ", kSecond = "  - Segundo: ";

// The bus is declared before the console because the console registers its hooks on it while being
// constructed.
struct DateEntry : ::testing::Test {
    FakeBus bus;
    FakeConsole console{bus};

    // The clock's registers after the entry, from the year down to the seconds.
    std::vector<uint32_t> clock() const
    {
        // Reads through get(), which returns the last value written and adds nothing to the access
        // log.
        return {bus.get(BCDYEAR.address()), bus.get(BCDMON.address()),  bus.get(BCDDAY.address()),
                bus.get(BCDDATE.address()), bus.get(BCDHOUR.address()), bus.get(BCDMIN.address()),
                bus.get(BCDSEC.address())};
    }
};

TEST_F(DateEntry, AsksEachFieldInOrderAndSetsTheClock)
{
    // All answers are queued before the call, since getTime blocks on input; if it asks for more
    // than was typed, the fake console throws instead of hanging.
    console.type("5\n3\n7\n9\n4\n30\n");
    rtc_time_t given{};
    given.wday = 6;
    const rtc_time_t t = getTime(given);

    EXPECT_EQ(console.output(),
              kDateTitle + kDay + kMonth + kYear + kTimeTitle + kHour + kMinute + kSecond);
    EXPECT_TRUE(console.all_read());
    // Registers hold BCD, so the typed 30 seconds become 0x30, not 0x1e.
    EXPECT_EQ(clock(), (std::vector<uint32_t>{0x07, 0x03, 0x05, 0x06, 0x09, 0x04, 0x30}));
    EXPECT_EQ(t.mday, 5);
    EXPECT_EQ(t.mon, 3);
    EXPECT_EQ(t.year, 7);
    EXPECT_EQ(t.wday, 6); // not asked: goes to the clock as it came in
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.min, 4);
    EXPECT_EQ(t.sec, 30);
    // The one-second tick is open with the clock's handler
    EXPECT_EQ(pISR_TICK, &isr_tick);
    EXPECT_EQ(bus.get(TICNT.address()), 0xffu);
    EXPECT_EQ(bus.get(INTMSK.address()) & (BIT_GLOBAL | BIT_TICK), 0u);
}

TEST_F(DateEntry, AsksAFieldAgainUntilItIsAWholeNumberInRange)
{
    // The prompt is a reference to one of the constants above, so the loop below can recognise a
    // field by address.
    struct Field {
        const std::string& prompt;
        std::vector<std::string> refused;
        std::string accepted;
    };
    // One trailing carriage return is accepted, as in "25\r", but two are refused. Leading zeros
    // pass up to "000012", while the seven characters of "0000012" do not. Literals are split
    // after \0 and \x81 because a digit following directly would become part of the escape.
    const Field fields[] = {
        {kDay, {"32", "0", "abc", "5x", " 5", "5 ", "-5", "+5", "", "\r", "1\r\r"}, "25\r"},
        // a NUL ends no line early: "1<NUL>6" is not month 1
        {kMonth,
         {"13", "00", "123456789012", "0000012",
          std::string("1\0"
                      "6",
                      3),
          std::string("1\0", 2), std::string(1, '\0'), "1\xB2",
          "\x81"
          "1"},
         "000012"},
        {kYear, {"100", "2024", "000000000024", "", "\r"}, "24"}, // a cut or empty line is not 0
        {kHour, {"24", "99"}, "18\r"},
        {kMinute, {"60"}, "30"},
        {kSecond, {"60", "255"}, "59\r"},
    };
    std::string expected = kDateTitle;
    for (const Field& f : fields) {
        // The time title comes once, after the year is accepted and before the first hour prompt.
        if (&f.prompt == &kHour)
            expected += kTimeTitle;
        // A refused line repeats its own prompt without the title: the day has 11 refused lines,
        // so its prompt appears 12 times.
        for (const std::string& line : f.refused) {
            console.type(line + "\n");
            expected += f.prompt;
        }
        console.type(f.accepted + "\n");
        expected += f.prompt;
    }
    getTime(rtc_time_t{});

    EXPECT_EQ(console.output(), expected);
    EXPECT_TRUE(console.all_read());
    // The weekday is 0x00 because the structure passed in was zeroed and that field is never
    // asked.
    EXPECT_EQ(clock(), (std::vector<uint32_t>{0x24, 0x12, 0x25, 0x00, 0x18, 0x30, 0x59}));
}

// Every field here is within its own range, so only the combination can be refused, and then all
// three date fields are asked again. Each case builds its own bus and console, hence no fixture.
TEST(DateValidation, AsksTheDateAgainUntilItExists)
{
    struct Date {
        const char *day, *month, *year;
    };
    struct Case {
        std::vector<Date> refused;
        Date accepted;
        std::vector<uint32_t> clock; // year, month, day of the month, as the clock holds them
    };
    // February has 29 days when the two-digit year divides by 4: 24 and 0 accept the 29th, 23 and
    // 99 do not. The last two cases refuse nothing and show that ordinary month ends pass at the
    // first try.
    const Case kCases[] = {
        {{{"30", "2", "24"}, {"29", "2", "23"}, {"31", "4", "7"}},
         {"29", "2", "24"},
         {0x24, 0x02, 0x29}},
        {{{"29", "2", "99"}, {"31", "6", "0"}, {"31", "9", "1"}},
         {"29", "2", "0"},
         {0x00, 0x02, 0x29}},
        {{{"31", "11", "50"}}, {"31", "12", "99"}, {0x99, 0x12, 0x31}},
        {{}, {"28", "2", "23"}, {0x23, 0x02, 0x28}},
        {{}, {"30", "4", "7"}, {0x07, 0x04, 0x30}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.accepted.day + std::string("/") + c.accepted.month + "/" + c.accepted.year);
        FakeBus bus;
        FakeConsole console{bus};
        std::string expected;
        std::vector<Date> dates = c.refused;
        // The accepted date goes last, so one loop types every attempt and expects the date title
        // again for each.
        dates.push_back(c.accepted);
        for (const Date& d : dates) {
            console.type(std::string(d.day) + "\n" + d.month + "\n" + d.year + "\n");
            expected += kDateTitle + kDay + kMonth + kYear;
        }
        // The time is typed once, as it is asked only after a date that exists.
        console.type("9\n4\n0\n");
        expected += kTimeTitle + kHour + kMinute + kSecond;
        getTime(rtc_time_t{});

        EXPECT_EQ(console.output(), expected);
        EXPECT_TRUE(console.all_read());
        EXPECT_EQ((std::vector<uint32_t>{bus.get(BCDYEAR.address()), bus.get(BCDMON.address()),
                                         bus.get(BCDDAY.address())}),
                  c.clock);
    }
}

TEST(ClockDisplay, TickDrawsDateAndTimeAndLeavesTheGapAndTheRestAlone)
{
    struct Case {
        uint32_t day, month, year, hour, minute, second; // as the clock holds them, BCD
        const char* date;
        const char* time;
    };
    constexpr Case kCases[] = {
        {0x05, 0x03, 0x07, 0x09, 0x04, 0x17, "05/03/07", "09:04"},
        {0x25, 0x12, 0x24, 0x18, 0x30, 0x00, "25/12/24", "18:30"},
    };
    for (const Case& c : kCases) {
        FakeBus bus;
        bus.set(BCDDAY.address(), c.day);
        bus.set(BCDMON.address(), c.month);
        bus.set(BCDYEAR.address(), c.year);
        bus.set(BCDHOUR.address(), c.hour);
        bus.set(BCDMIN.address(), c.minute);
        bus.set(BCDSEC.address(), c.second);
        // A uniform background makes any pixel drawn outside the text cells stand out.
        screen::fill(LIGHTGRAY); // a picture beneath
        isr_tick();

        EXPECT_EQ(screen::text_at(180, 6, 8, BLACK), c.date);
        EXPECT_EQ(screen::text_at(252, 6, 5, BLACK), c.time);
        // Only the cells of DD/MM/YY and HH:MM are drawn: not the gap, nor the seconds
        EXPECT_EQ(screen::differences([](int x, int y) {
                      const bool date = screen::inside(x, y, 180, 6, 243, 21);
                      const bool time = screen::inside(x, y, 252, 6, 291, 21);
                      return date || time ? lcd_getpixel(uint16_t(x), uint16_t(y)) : LIGHTGRAY;
                  }),
                  "")
            << c.date;
        // Exactly one acknowledgement, carrying the tick's bit alone, so no other pending request
        // is cleared with it.
        EXPECT_EQ(bus.writes_to(I_ISPC.address()), std::vector<uint32_t>{BIT_TICK});
    }
}

} // namespace
