// The touch-screen driver against the panel, the converter and timer 3 in virtual time: the
// calibration screens and their repetition, the mapping of samples to pixels, and the timed
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "adc.h"
#include "input_board.h"
#include "lcd.h"
#include "ts.h"

using namespace input_board;

namespace {

// Raw converter readings. Vx grows to the right, but Vy falls towards the bottom of the screen,
// which is why the top-left mark has the larger Vy.
struct Sample {
    uint16_t vx, vy;
};

struct Position {
    uint16_t x, y;
};

constexpr Sample PROMPT = {0, 0}; // never measured
constexpr Sample TOP_LEFT = {100, 880};
constexpr Sample BOTTOM_RIGHT = {900, 120};
constexpr Sample CENTRE = {500, 500};

using Frame = std::vector<uint8_t>;

// Copies the display pixel by pixel, row after row. Two frames are equal only if every pixel
// matches, so a mark drawn one pixel off counts as a different screen.
Frame frame()
{
    Frame pixels;
    for (uint16_t y = 0; y < LCD_HEIGHT; y++)
        for (uint16_t x = 0; x < LCD_WIDTH; x++)
            pixels.push_back(lcd_getpixel(x, y));
    return pixels;
}

// The screens of the calibration, drawn on a clear screen.
struct Screen {
    const char* name;
    void (*draw)();
};

// The order matters: screen_frames is filled in this order, and screen_shown uses the index of a
// matching frame to find the name here. Text, positions and box sizes have to match what the
// driver draws.
const Screen kScreens[] = {
    {"blank", [] {}},
    {"prompt", [] { lcd_puts(38, 113, BLACK, "Pulse la pantalla para calibrar"); }},
    {"top-left",
     [] {
         lcd_puts(0, 20, BLACK, "Pulse");
         lcd_draw_box(0, 0, 5, 5, BLACK, 5);
     }},
    {"bottom-right",
     [] {
         lcd_puts(280, 198, BLACK, "Pulse");
         lcd_draw_box(314, 234, 319, 239, BLACK, 5);
     }},
    {"centre",
     [] {
         lcd_puts(140, 135, BLACK, "Pulse");
         lcd_draw_box(158, 118, 162, 122, BLACK, 5);
     }},
};

struct TsFixture : testing::Test {
    FakeBus bus;
    Board board{bus};
    bool record_screens = false;
    std::vector<std::string> screens; // the screen shown as each awaited touch began
    std::vector<Frame> screen_frames;

    // Draws each reference screen through the same LCD functions, keeps its pixels and leaves the
    // display clear for the test.
    TsFixture()
    {
        for (const Screen& screen : kScreens) {
            lcd_clear();
            screen.draw();
            screen_frames.push_back(frame());
        }
        lcd_clear();
    }

    std::string screen_shown() const
    {
        const Frame shown = frame();
        for (size_t i = 0; i < screen_frames.size(); i++)
            if (shown == screen_frames[i])
                return kScreens[i].name;
        return "unexpected";
    }

    // One touch per sample, in turn from now on: 10 ticks up, then 10 ticks down.
    void touch_in_turn(const std::vector<Sample>& samples)
    {
        board.touches.clear();
        // Times are absolute ticks of the board's clock, so the touches are laid out from the
        // present moment. With two samples at tick 0 they last from 10 to 20 and from 30 to 40.
        uint64_t t = board.now;
        for (const Sample& s : samples) {
            board.touches.push_back({t + 10, t + 20, s.vx, s.vy});
            t += 20;
        }
    }

    // The first sample is the touch on the start prompt, released before the first mark shows
    // (a touch still held then is taken for that mark).
    void calibrate(const std::vector<Sample>& samples)
    {
        touch_in_turn(samples);
        // Shortening the prompt's touch to one tick needs at least one sample in the list.
        board.touches.front().to = board.touches.front().from + 1;
        screens.clear();
        if (record_screens)
            board.on_poll = [this] {
                // The start tick is compared so that a touch is recorded as it begins and not
                // again on later polls while it is held. At that moment the display still shows
                // the screen that was waiting for it.
                if (board.touch() && board.touch()->from == board.now)
                    screens.push_back(screen_shown());
            };
        ts_init();
        // The hook and the touches are removed after the calibration, so later reads neither add
        // to screens nor meet leftover touches.
        board.on_poll = [] {};
        board.touches.clear();
    }

    // Calibrated to Vxmin 100, Vxmax 900, Vymin 120, Vymax 880.
    void calibrate() { calibrate({PROMPT, TOP_LEFT, BOTTOM_RIGHT, CENTRE}); }

    Position position_of(Sample s)
    {
        touch_in_turn({s});
        // The starting values lie outside the display, so a read that stored nothing would fail
        // the comparison instead of passing by chance.
        Position p = {0xffff, 0xffff};
        ts_getpos(&p.x, &p.y);
        return p;
    }

    // Measuring a position drives the panel with 0x60 once, so counting that value counts the
    // measurements since the log was last cleared. The prompt's touch is not measured and adds
    // none.
    size_t scans() const
    {
        const std::vector<uint32_t> drives = bus.writes_to(PDATE.address());
        return std::count(drives.begin(), drives.end(), 0x60u);
    }
};

TEST_F(TsFixture, InitCalibratesAndLeavesTheDisplayOnAndTheTouchScreenOff)
{
    record_screens = true;
    calibrate();
    EXPECT_EQ(screens, (std::vector<std::string>{"prompt", "top-left", "bottom-right", "centre"}));
    EXPECT_EQ(ts_status(), OFF);
    EXPECT_EQ(lcd_status(), ON);
    // 0xb0 is the level left on the port after a measurement, when the panel is idle.
    EXPECT_EQ(bus.get(PDATE.address()), 0xb0u);
    EXPECT_EQ(screen_shown(), "blank");

    ts_on();
    EXPECT_EQ(ts_status(), ON);
    ts_off();
    EXPECT_EQ(ts_status(), OFF);
}

struct MappingCase {
    Sample sample;
    uint16_t x, y;
    bool centres_calibration; // within 5 pixels of (160, 120)
};

// With the marks at 100 to 900 and 880 to 120, x is (Vx - 100) * 320 / 800 and y is (880 - Vy) *
// 240 / 760, both rounded down. For {489, 515} that is 155.6 and 115.2, so pixel 155, 115. At the
// bottom-right mark the result would be 320, 240, which is clamped to 319, 239.
const MappingCase kMapping[] = {
    {{500, 500}, 160, 120, true},  // the centre
    {{99, 881}, 0, 0, false},      // beyond the top-left mark: clamped
    {{100, 880}, 0, 0, false},     // the top-left mark's own samples
    {{899, 121}, 319, 239, false}, // just inside the bottom-right mark's samples
    {{900, 120}, 319, 239, false}, // the bottom-right mark's own samples
    {{901, 119}, 319, 239, false}, // beyond them: clamped
    {{489, 515}, 155, 115, true},  // top-left corner of the tolerance square
    {{513, 484}, 165, 125, true},  // its bottom-right corner
    {{487, 500}, 154, 120, false}, // one pixel left of it
    {{515, 500}, 166, 120, false}, // one pixel right of it
    {{500, 518}, 160, 114, false}, // one pixel above it
    {{500, 480}, 160, 126, false}, // one pixel below it
};

TEST_F(TsFixture, SamplesMapToPixelsBetweenTheCornerMarksClampedToTheEdges)
{
    calibrate();
    for (const MappingCase& c : kMapping) {
        const Position position = position_of(c.sample);
        EXPECT_EQ(position.x, c.x) << "Vx " << c.sample.vx;
        EXPECT_EQ(position.y, c.y) << "Vy " << c.sample.vy;
    }
}

TEST_F(TsFixture, CalibrationEndsOnlyOnceTheCentreMarkIsHitWithinFivePixels)
{
    for (const MappingCase& c : kMapping) {
        SCOPED_TRACE(testing::Message() << "centre touched at " << c.x << ", " << c.y);
        bus.clear_log();
        // The last three touches serve a second round. If the centre is accepted they go unused
        // and three measurements are logged; if it is missed they complete the calibration and six
        // are logged. Without them a rejected centre would leave the driver waiting for a touch.
        calibrate({PROMPT, TOP_LEFT, BOTTOM_RIGHT, c.sample, TOP_LEFT, BOTTOM_RIGHT, CENTRE});
        EXPECT_EQ(scans(), c.centres_calibration ? 3u : 6u);
    }
}

TEST_F(TsFixture, MissedCalibrationRepeatsTheThreeMarksWithoutThePrompt)
{
    struct Case {
        const char* what;
        Sample top_left, bottom_right, centre;
    };
    // In the first case Vx 700 maps to (700 - 100) * 320 / 800 = 240, far from 160. In the second
    // both edges of each axis are equal, so the range to divide by is zero. In the third the upper
    // and lower edges change places.
    const Case cases[] = {
        {"centre missed", TOP_LEFT, BOTTOM_RIGHT, {700, 500}},
        {"every mark touched at one spot", CENTRE, CENTRE, CENTRE}, // equal edges: no division
        {"corners swapped", BOTTOM_RIGHT, TOP_LEFT, CENTRE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record_screens = true;
        calibrate({PROMPT, c.top_left, c.bottom_right, c.centre, TOP_LEFT, BOTTOM_RIGHT, CENTRE});
        EXPECT_EQ(screens, (std::vector<std::string>{"prompt", "top-left", "bottom-right", "centre",
                                                     "top-left", "bottom-right", "centre"}));
        // The second round's marks are the calibration.
        EXPECT_EQ(position_of({100, 880}).x, 0);
        EXPECT_EQ(position_of({900, 120}).y, 239);
    }
}

TEST_F(TsFixture, PromptTouchStillHeldIsTakenForTheTopLeftMark)
{
    // The touches are set directly because calibrate would shorten the first one. It is held from
    // tick 10 to 50, so it dismisses the prompt and is then measured as the top-left mark; two
    // more touches are enough to finish.
    board.touches = {{10, 50, TOP_LEFT.vx, TOP_LEFT.vy},
                     {60, 70, BOTTOM_RIGHT.vx, BOTTOM_RIGHT.vy},
                     {80, 90, CENTRE.vx, CENTRE.vy}};
    ts_init();
    EXPECT_EQ(scans(), 3u);
    // Vx 500 gives the middle column only if 100 was stored as the left edge, so the held touch
    // was really used.
    EXPECT_EQ(position_of({500, 500}).x, 160);
}

TEST_F(TsFixture, GetposMeasuresBeforeTheReleaseAndLeavesThePanelIdle)
{
    calibrate();
    bus.clear_log();
    board.adc.conversions.clear();
    const uint64_t released = board.now + 50;
    board.touches = {{board.now + 10, released, 500, 500}};
    uint16_t x = 0, y = 0;
    uint16_t x_at_release = 0;
    // The hook looks at x on the very tick of the release. It sees 160 only if the driver stored
    // the position while the panel was still pressed; measured after the release, the reading
    // would not belong to the touch.
    board.on_poll = [&] {
        if (board.now == released)
            x_at_release = x;
    };

    ts_getpos(&x, &y);
    EXPECT_EQ(board.now, released);
    EXPECT_EQ(x_at_release, 160) << "position stored before the release";
    // One drive level for each axis, then the idle level. The ten conversions start on ADC_AIN1
    // and end on ADC_AIN0, so the order of the axes is fixed as well.
    EXPECT_EQ(bus.writes_to(PDATE.address()), (std::vector<uint32_t>{0x60, 0x90, 0xb0}));
    ASSERT_EQ(board.adc.conversions.size(), 10u);
    EXPECT_EQ(board.adc.conversions.front().input, ADC_AIN1);
    EXPECT_EQ(board.adc.conversions.back().input, ADC_AIN0);
}

// No calibration is needed, since these two calls only watch for contact and measure no position.
TEST_F(TsFixture, WaitDownReturnsOnThePressAndWaitUpOnTheRelease)
{
    board.touches = {{10, 50, 500, 500}};
    ts_wait_down();
    EXPECT_EQ(board.now, 10u);
    ts_wait_up();
    EXPECT_EQ(board.now, 50u);
}

TEST_F(TsFixture, GetpostimeMeasuresThePressInWholeMilliseconds)
{
    calibrate();
    struct Case {
        uint64_t held_ticks;
        uint16_t ms;
    };
    // Ten ticks make a millisecond and the rest is dropped, so 20009 ticks give 2000. The
    // stopwatch stops at 65535 ticks, so a press of 66000 also reads 6553: longer presses cannot
    // be told apart.
    const Case cases[] = {{20000, 2000}, {20009, 2000}, {65535, 6553}, {66000, 6553}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held_ticks);
        board.touches = {{board.now + 10, board.now + 10 + c.held_ticks, 500, 500}};
        uint16_t x = 0, y = 0, ms = 0;
        ts_getpostime(&x, &y, &ms);
        EXPECT_EQ(ms, c.ms);
        EXPECT_EQ(x, 160);
        EXPECT_EQ(y, 120);
    }
}

// The limit is in timer ticks, so 1000 is 100 ms. The result, not the coordinates, tells whether
// the touch counts: a touch still held at the limit has already been measured and stored, yet
// returns TS_TIMEOUT.
TEST_F(TsFixture, TimeoutGetposNeedsATouchMeasuredAndReleasedWithinTheLimit)
{
    calibrate();
    constexpr uint16_t LIMIT = 1000;
    // A value no pixel can have, so the test can tell variables left alone from variables written.
    constexpr uint16_t UNTOUCHED = 0xbeef;
    struct Case {
        const char* what;
        std::vector<Board::Touch> touches; // ticks from the start of the time-out
        uint8_t result;
        uint16_t x, y;
    };
    const Case cases[] = {
        {"no touch", {}, TS_TIMEOUT, UNTOUCHED, UNTOUCHED},
        {"touch seen at the limit", {{LIMIT, 5000, 500, 500}}, TS_TIMEOUT, UNTOUCHED, UNTOUCHED},
        {"touch still held at the limit", {{100, 5000, 500, 500}}, TS_TIMEOUT, 160, 120},
        {"touch released in time", {{100, 300, 900, 120}}, TS_OK, 319, 239},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Touch times in the table count from 0, so the clock goes back to 0 before each case.
        board.now = 0;
        board.touches = c.touches;
        uint16_t x = UNTOUCHED, y = UNTOUCHED;
        EXPECT_EQ(ts_timeout_getpos(&x, &y, LIMIT), c.result);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // One tick beyond the limit is allowed, for the poll that notices the expiry.
        EXPECT_LE(board.now, uint64_t{LIMIT} + 1) << "waited past the limit";
    }
}

} // namespace
