// The weighing display: the weight line drawn while the emulated scale settles, and once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lcd.h"
#include "peso.h"
#include "scale_rig.h"
#include "screen.h"
#include "timers.h"

namespace {

class Weighing : public ScaleRig {
protected:
    Weighing()
    {
        // Calibrate the delays to a stopwatch reading of 6.5 s for the calibration loop, so
        // that the waits between digits cost a few thousand iterations here.
        bus.script(TCNTO3.address(), {65535u, 0u});
        timers_init();
        init(0, 0);
        lcd_clear();
    }

    // Puts a weight on the scale whose raw value the generator draws after seed.
    void load(uint32_t seed)
    {
        random(seed);
        press_and_settle();
    }

    // The integer part, the point and three decimals, double size, 20 pixels apart.
    static std::string digits()
    {
        std::string s;
        for (int x = 130; x <= 210; x += 20)
            s += screen::cell_at(x, 175, BLACK, 2);
        return s;
    }
    static std::string label_at(int x, int cells) { return screen::text_at(x, 185, cells, BLACK); }
};

TEST_F(Weighing, EmptyScaleDrawsTheInitialLineAndReturnsAfterOneReading)
{
    EXPECT_EQ(pesoCambiando(), 0u);
    EXPECT_EQ(tcnto4_reads, 1);
    EXPECT_EQ(label_at(80, 5), "Peso:");
    EXPECT_EQ(screen::cell_at(130, 175, BLACK, 2), '0');
    EXPECT_EQ(label_at(150, 2), "Kg");
}

TEST_F(Weighing, SteadyWeightIsDrawnOnceWithThreeDecimals)
{
    struct Case {
        uint32_t seed;
        uint16_t weight;
        const char* shown;
    };
    constexpr Case kCases[] = {{0x00200800u, 512, "0.500"}, {0x7fffu, 4095, "3.999"}};
    for (const Case& c : kCases) {
        load(c.seed);
        tcnto4_reads = 0;
        EXPECT_EQ(pesoCambiando(), c.weight);
        EXPECT_EQ(tcnto4_reads, 2) << "one redraw, then the reading that agrees";
        EXPECT_EQ(digits(), c.shown);
        EXPECT_EQ(label_at(80, 5), "Peso:");
        EXPECT_EQ(label_at(230, 2), "Kg");
        press_and_settle(); // empty again
    }
}

TEST_F(Weighing, MovingWeightIsRedrawnAtEachReadingUntilItSettles)
{
    random(0x2000u); // the weight drawn next is 2 kg (raw 0x8002)
    pISR_PB();
    step_per_read = 1500;
    std::vector<std::string> shown;
    // Every reading of the scale sees the line as the previous redraw left it
    bus.on_read(TCNTO4.address(), [this, &shown]() -> uint32_t {
        const std::string now = digits();
        if (now[1] == '.' && (shown.empty() || shown.back() != now))
            shown.push_back(now);
        const uint32_t c = count;
        count = count > step_per_read ? count - step_per_read : 0;
        return c;
    });

    EXPECT_EQ(pesoCambiando(), 2048u);
    EXPECT_EQ(digits(), "2.000");
    EXPECT_EQ(label_at(230, 2), "Kg");
    ASSERT_GE(shown.size(), 3u);
    for (size_t i = 1; i < shown.size(); i++)
        EXPECT_LT(shown[i - 1], shown[i]) << "the weight only rises";
    EXPECT_EQ(shown.back(), "2.000");
}

TEST_F(Weighing, RemovalStartsFromTheInitialLineAgain)
{
    load(0x2000u);
    showWeight(2048);
    pISR_PB(); // taking off: the line shows 0 and "Kg" at x 150 before the first reading
    bool initial_line_first = false;
    bus.on_read(TCNTO4.address(), [this, &initial_line_first]() -> uint32_t {
        if (!initial_line_first)
            initial_line_first =
                screen::cell_at(130, 175, BLACK, 2) == '0' && label_at(150, 2) == "Kg";
        count = 0;
        return 0;
    });
    EXPECT_EQ(pesoCambiando(), 0u);
    EXPECT_TRUE(initial_line_first);
}

TEST_F(Weighing, ShowWeightDrawsTheNumberAndUnitOnly)
{
    screen::fill(LIGHTGRAY);
    showWeight(1536);
    EXPECT_EQ(digits(), "1.500");
    EXPECT_EQ(label_at(230, 2), "Kg");
    EXPECT_EQ(screen::differences([](int x, int y) {
                  const bool number = screen::inside(x, y, 130, 175, 225, 206);
                  const bool unit = screen::inside(x, y, 230, 185, 245, 200);
                  return number || unit ? lcd_getpixel(uint16_t(x), uint16_t(y)) : LIGHTGRAY;
              }),
              "");
}

} // namespace
