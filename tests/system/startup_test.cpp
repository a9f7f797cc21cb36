// Start-up as the operator meets it: the banner, the touch-screen calibration with its
// prompt and three marks (and the virtual board's watch on its start-overs), the date and
// time typed on the console, and the clock.

#include <array>
#include <utility>
#include <vector>

#include "control/calibration_watch.h"
#include "terminal.h"

namespace systest {
namespace {

const std::string BANNER = "\n\n\t**********************************************\n"
                           "\t****************PR\xc1"
                           "CTICAS LUMO****************\n"
                           "\t**********************************************\n"
                           "\t********************AUTORES*******************\n"
                           "\t**********TERMINAL DE PESAJE Y COBRO**********\n"
                           "\t******************VERSION 1.0*****************\n"
                           "\t**********************************************\n\n";

using TerminalStartUp = Terminal;

TEST_F(TerminalStartUp, TheBannerIsTheFirstOutput)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    ASSERT_TRUE(until([&] { return ctl->console().size() >= BANNER.size(); }, 1000, "the banner"));
    EXPECT_EQ(ctl->console().substr(0, BANNER.size()), BANNER);
}

const std::string DATE_PROMPTS = "\nIntroduzca nueva fecha\n  - Dia: ";

// The marks of the calibration: where "Pulse" stands, the pixels the mark covers (inclusive
// corners) and pixels it must leave white, and the point touched.
struct Mark {
    int text_x, text_y;
    int left, top, right, bottom;
    std::vector<std::array<int, 2>> white;
    int touch_x, touch_y;
};
const Mark kMarks[] = {
    {0, 20, 0, 0, 4, 4, {{5, 5}, {5, 0}, {0, 5}}, 2, 2},
    {280, 198, 314, 234, 318, 238, {{319, 239}, {313, 233}}, 316, 236},
    {140,
     135,
     158,
     118,
     161,
     121,
     {{157, 117}, {162, 117}, {157, 122}, {162, 122}, {163, 120}},
     160,
     120},
};

TEST_F(TerminalStartUp, CalibrationShowsItsPromptThenThreeMarksThenAsksTheDate)
{
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    EXPECT_TRUE(shows("Pulse la pantalla para calibrar", 38, 113));
    ctl->tap(160, 120, 30);
    for (const Mark& m : kMarks) {
        ASSERT_TRUE(until(
            [&] { return ctl->screen().shows("Pulse", m.text_x, m.text_y, TextSize::Normal); },
            2000, "\"Pulse\" of a mark"));
        ASSERT_TRUE(until([&] { return ctl->pixel(m.right, m.bottom) == 15; }, 100, "the mark"));
        for (int y = m.top; y <= m.bottom; ++y)
            for (int x = m.left; x <= m.right; ++x)
                EXPECT_EQ(ctl->pixel(x, y), 15) << "mark pixel (" << x << ", " << y << ")";
        for (const auto& w : m.white)
            EXPECT_EQ(ctl->pixel(w[0], w[1]), 0)
                << "outside the mark (" << w[0] << ", " << w[1] << ")";
        ctl->tap(m.touch_x, m.touch_y, 150);
    }
    ASSERT_TRUE(console("  - Dia: "));
    EXPECT_EQ(ctl->console(), BANNER + DATE_PROMPTS);
}

TEST_F(TerminalStartUp, AMissedCentreRepeatsTheThreePointsSilently)
{
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    ctl->tap(160, 120, 30);
    const int touches[3][2] = {{2, 2}, {316, 236}, {100, 100}}; // the centre missed
    for (const auto& t : touches) {
        ASSERT_TRUE(until(
            [&] { return ctl->pixel(t[0] == 100 ? 160 : t[0], t[1] == 100 ? 120 : t[1]) == 15; },
            2000, "a mark"));
        ctl->tap(t[0], t[1], 150);
    }
    // The first mark again, and nothing said about it.
    ASSERT_TRUE(until(
        [&] {
            return ctl->screen().shows("Pulse", 0, 20, TextSize::Normal) && ctl->pixel(2, 2) == 15;
        },
        2000, "the first mark again"));
    EXPECT_FALSE(ctl->screen().shows("Pulse la pantalla para calibrar", 38, 113, TextSize::Normal));
    EXPECT_EQ(ctl->console(), BANNER);
    for (const Mark& m : kMarks) {
        ASSERT_TRUE(until([&] { return ctl->pixel(m.touch_x, m.touch_y) == 15; }, 2000, "a mark"));
        ctl->tap(m.touch_x, m.touch_y, 150);
    }
    ASSERT_TRUE(console("  - Dia: "));
    EXPECT_EQ(ctl->console(), BANNER + DATE_PROMPTS);
}

// The virtual board's watch sees each start-over of the calibration once, at the top-left
// mark shown again after the centre one, and none in a calibration that goes straight
// through. Each touch waits for its mark; the prompt's touch comes first.
TEST_F(TerminalStartUp, TheWatchSeesEachCalibrationStartOverOnce)
{
    enum MarkIndex { TOP_LEFT, BOTTOM_RIGHT, CENTRE };
    struct Touch {
        MarkIndex mark; // shown when touched
        int x, y;
    };
    const Touch tl{TOP_LEFT, 2, 2}, br{BOTTOM_RIGHT, 316, 236}, c{CENTRE, 160, 120};
    struct Case {
        const char* what;
        uint32_t prompt_ms;
        std::vector<Touch> touches;
        int start_overs;
    };
    const Case cases[] = {
        {"every mark touched on its square", 30, {tl, br, c}, 0},
        {"the bottom-right mark touched at the centre",
         30,
         {tl, {BOTTOM_RIGHT, 160, 120}, c, tl, br, c},
         1},
        // The prompt's touch still held when the first mark shows is read as that mark.
        {"the start prompt held into the first mark", 150, {br, c, tl, br, c}, 1},
        {"the centre missed twice",
         30,
         {tl, br, {CENTRE, 100, 100}, tl, br, {CENTRE, 60, 200}, tl, br, c},
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sim::Machine board;
        power_on(board, START_MIN, START_SEC);
        sim::Controller control(board);
        sim::CalibrationWatch watch(board, control.font());
        int seen = 0;
        control.advance = [&](sim::Cycle until) { // looked at every 10 ms, as a run does
            while (board.now() < until) {
                board.run_until(std::min(until, board.now() + sim::cycles_from_ms(10)));
                seen += watch.look();
            }
        };
        ASSERT_TRUE(control.wait_screen("Pulse la pantalla para calibrar")) << control.failure();
        control.tap(160, 120, k.prompt_ms);
        for (const Touch& t : k.touches) {
            const Mark& m = kMarks[t.mark];
            ASSERT_TRUE(control.wait_until(
                [&] {
                    return control.screen().shows("Pulse", m.text_x, m.text_y, TextSize::Normal);
                },
                2000, 5, "a mark"))
                << control.failure();
            control.tap(t.x, t.y, 150);
        }
        ASSERT_TRUE(control.wait_console("  - Dia: ")) << control.failure();
        EXPECT_EQ(seen, k.start_overs);
        // The terminal's own screens after it are no calibration.
        control.type("22\n12\n26\n10\n15\n0\n");
        ASSERT_TRUE(control.wait_screen("BASCULA DE AUTOSERVICIO")) << control.failure();
        EXPECT_EQ(seen, k.start_overs);
    }
}

TEST_F(TerminalStartUp, TheTypedDateAndTimeShowTopRightAndTheClockFollowsTheMinutes)
{
    ASSERT_TRUE(calibrate());
    ASSERT_TRUE(enter_date(5, 3, 7, 9, 4, 50));
    EXPECT_EQ(ctl->console(),
              BANNER + "\nIntroduzca nueva fecha\n  - Dia:   - Mes:   - A\xf1o (2 digitos): "
                       "Introduzca nueva hora\n  - Hora:   - Minuto:   - Segundo: ");
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(until([&] { return ctl->screen().shows("05/03/07", 180, 6, TextSize::Normal); },
                      2000, "the date"));
    EXPECT_TRUE(shows("09:04", 252, 6));
    for (int y = 6; y < 22; ++y)
        for (int x = 244; x < 252; ++x)
            ASSERT_EQ(ctl->pixel(x, y), 0)
                << "the gap between date and time is drawn at " << x << ", " << y;
    ASSERT_TRUE(until([&] { return ctl->screen().shows("09:05", 252, 6, TextSize::Normal); }, 12000,
                      "the next minute"));
    EXPECT_TRUE(shows("05/03/07", 180, 6));
}

TEST_F(TerminalStartUp, TwoDigitFieldsShowAsTheyAreTyped)
{
    ASSERT_TRUE(calibrate());
    ASSERT_TRUE(enter_date(25, 12, 24, 18, 30, 0));
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(
        until([&] { return ctl->screen().shows("25/12/24 18:30", 180, 6, TextSize::Normal); }, 2000,
              "25/12/24 18:30"));
}

TEST_F(TerminalStartUp, BadDateEntriesAreAskedAgain)
{
    ASSERT_TRUE(calibrate());
    // Each field with the wrong lines first, then a good one (a CR LF line counts).
    const std::vector<std::pair<std::string, std::vector<std::string>>> fields = {
        {"  - Dia: ", {"32", "0", "x", "", "1a", "5\r"}},
        {"  - Mes: ", {"13", "3"}},
        {"  - A\xf1o (2 digitos): ", {"100", "-1", "7"}},
        {"  - Hora: ", {"24", "9"}},
        {"  - Minuto: ", {"60", "4"}},
        {"  - Segundo: ", {"60", "0"}}};
    std::string expected = BANNER + "\nIntroduzca nueva fecha\n";
    for (const auto& [prompt, lines] : fields) {
        if (prompt == "  - Hora: ")
            expected += "Introduzca nueva hora\n";
        for (const std::string& line : lines) {
            ASSERT_TRUE(console(prompt));
            expected += prompt;
            ctl->type(line + "\n");
        }
    }
    ASSERT_TRUE(welcome());
    EXPECT_EQ(ctl->console(), expected);
    ASSERT_TRUE(
        until([&] { return ctl->screen().shows("05/03/07 09:04", 180, 6, TextSize::Normal); }, 2000,
              "05/03/07 09:04"));
}

} // namespace
} // namespace systest