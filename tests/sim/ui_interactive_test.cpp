// The interactive run on the real firmware: the screenshot option (with and without a
// window), pacing to the wall clock, the end of a run, a GDB port that cannot be served, and
// the window's quickest clicks and key taps read as the firmware reads a person's. The serial
// console is redirected to files for the test's length.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <SDL2/SDL.h>

#include <sstream>

#include "control/controller.h"
#include "control/recorder.h"
#include "machine/loader.h"
#include "ui/interactive.h"
#include "ui/panel.h"

namespace sim {
namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG file's header chunk.
std::pair<int, int> png_size(const std::string& png)
{
    EXPECT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto word = [&](size_t at) {
        return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) |
               (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
    };
    return {word(16), word(20)};
}

void power_on(Machine& machine)
{
    machine.load(Program::read(FRUTA_ELF), {Picture::read(ASSETS_DIR "/pp.bmp", PP_ADDR),
                                            Picture::read(ASSETS_DIR "/frutas.bmp", FRUTAS_ADDR)});
    machine.board().set_rtc(*parse_date_time("2026-01-01 10:12:34"));
}

class InteractiveRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        power_on(machine);
        // The console on files: nothing typed, what the board sends kept.
        saved_in = ::dup(0);
        saved_out = ::dup(1);
        const int none = ::open("/dev/null", O_RDONLY);
        const int out = ::open(serial_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(none, 0);
        ASSERT_GE(out, 0);
        ::dup2(none, 0);
        ::dup2(out, 1);
        ::close(none);
        ::close(out);
        ::unlink(shot.c_str());
    }
    void TearDown() override
    {
        ::fflush(stdout);
        ::dup2(saved_in, 0);
        ::dup2(saved_out, 1);
        ::close(saved_in);
        ::close(saved_out);
        if (HasFailure()) // gtest wrote its messages into the console's file
            std::printf("%s", read_file(serial_file).c_str());
        ::unsetenv("SDL_VIDEODRIVER");
    }

    Machine machine;
    const std::string dir = SIM_TEST_DATA;
    // Per test: ctest runs the tests of this file side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string shot = dir + "/interactive_" + name + ".png";
    const std::string serial_file = dir + "/interactive_" + name + ".txt";
    int saved_in = -1, saved_out = -1;
};

TEST_F(InteractiveRun, ScreenshotAfterSavesTheFaceThenEndsTheRun)
{
    InteractiveOptions options;
    options.paced = false;
    options.screenshot_after_ms = 300;
    options.screenshot_file = shot;
    EXPECT_EQ(run_interactive(machine, options), RunOutcome::Ended);
    EXPECT_GE(machine.now(), cycles_from_ms(300));
    EXPECT_LT(machine.now(), cycles_from_ms(311));
    const Panel panel(2); // drawn without a window, at the default scale
    EXPECT_EQ(png_size(read_file(shot)), std::pair(panel.width(), panel.height()));
    EXPECT_NE(read_file(serial_file).find("TERMINAL DE PESAJE Y COBRO"), std::string::npos);
}

TEST_F(InteractiveRun, WithAWindowTheScreenshotIsTheWindowsPicture)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    InteractiveOptions options;
    options.window = true;
    options.scale = 1;
    options.paced = false;
    options.screenshot_after_ms = 100;
    options.screenshot_file = shot;
    EXPECT_EQ(run_interactive(machine, options), RunOutcome::Ended);
    const Panel panel(1);
    EXPECT_EQ(png_size(read_file(shot)), std::pair(panel.width(), panel.height()));

    options.screenshot_file = dir + "/no_such_dir/shot.png"; // cannot be written
    EXPECT_EQ(run_interactive(machine, options), RunOutcome::OutputFailed);
}

TEST_F(InteractiveRun, PacedVirtualTimeKeepsToTheWallClock)
{
    InteractiveOptions options;
    options.end = machine.now() + cycles_from_ms(400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_interactive(machine, options), RunOutcome::Ended);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(machine.now(), options.end);
    EXPECT_LT(machine.now(), options.end + cycles_from_ms(1));
    EXPECT_GT(wall, 0.38);
    EXPECT_LT(wall, 1.5);
}

TEST_F(InteractiveRun, TheOwnersStopEndsTheRun)
{
    InteractiveOptions options;
    options.paced = false;
    int looks = 0;
    EXPECT_EQ(run_interactive(machine, options, [&] { return ++looks > 5; }), RunOutcome::Ended);
    EXPECT_EQ(looks, 6);
    EXPECT_GT(machine.now(), 0u);
}

TEST_F(InteractiveRun, ASessionAdvancesAsItsOwnerAsks)
{
    InteractiveOptions options;
    options.paced = false;
    options.end = cycles_from_ms(250);
    InteractiveSession session(machine, options);
    ASSERT_TRUE(session.open());
    EXPECT_TRUE(session.advance(cycles_from_ms(100)));
    EXPECT_GE(machine.now(), cycles_from_ms(100));
    EXPECT_LT(machine.now(), cycles_from_ms(101));
    EXPECT_TRUE(session.advance(cycles_from_ms(200)));
    EXPECT_GE(machine.now(), cycles_from_ms(200));
    EXPECT_TRUE(session.advance(cycles_from_ms(400))); // the run's end comes first
    EXPECT_LT(machine.now(), cycles_from_ms(251));
    EXPECT_TRUE(session.finish());
}

// Every click and key tap of a person, from calibration to the client's key, as quick as the
// window can take them: pressed and let go at the same look. Each is held as long as the
// firmware reads a press, so the calibration takes each touch where it was made and the
// client's key is read, not a keypad failure. The recording of the session replays to the
// same console and picture, each release at the cycle it came.
TEST_F(InteractiveRun, TheWindowsQuickestClicksAndTapsAreReadAsPresses)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::ostringstream recording;
    Recorder recorder(machine, recording, "");
    InteractiveOptions options;
    options.window = true;
    options.scale = 1;
    options.paced = false;
    InteractiveSession session(machine, options);
    ASSERT_TRUE(session.open());
    Controller ctl(machine);
    ctl.advance = [&](Cycle until) {
        if (!session.advance(until))
            throw ControlError("the session ended");
    };
    const auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); };
    const Panel::Box lcd = Panel(1).lcd_box();
    const auto click = [&](int x, int y) {
        SDL_Event e{};
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = lcd.x + x;
        e.button.y = lcd.y + y;
        e.type = SDL_MOUSEBUTTONDOWN;
        push(e);
        e.type = SDL_MOUSEBUTTONUP;
        push(e);
    };
    const auto shows = [&](const char* text, int x, int y) {
        return ctl.wait_until([&] { return ctl.screen().shows(text, x, y, TextSize::Normal); },
                              5000, 20, text);
    };

    ASSERT_TRUE(ctl.wait_screen("Pulse la pantalla para calibrar")) << ctl.failure();
    click(160, 120);
    const int marks[3][4] = {{0, 20, 2, 2}, {280, 198, 316, 236}, {140, 135, 160, 120}};
    for (const auto& m : marks) {
        ASSERT_TRUE(shows("Pulse", m[0], m[1])) << ctl.failure();
        click(m[2], m[3]);
    }
    for (const char* field : {"Dia: ", "Mes: ", "digitos): ", "Hora: ", "Minuto: ", "Segundo: "}) {
        ASSERT_TRUE(ctl.wait_console(field, 3000))
            << "the calibration did not end: " << ctl.failure();
        ctl.type("1\n");
    }
    ASSERT_TRUE(ctl.wait_screen("BASCULA DE AUTOSERVICIO")) << ctl.failure();
    click(100, 100); // the welcome picture
    ASSERT_TRUE(ctl.wait_screen("COLOQUE EL PRODUCTO")) << ctl.failure();
    ctl.button(Button::Left);
    // The menu's grid, then its weight line, the last thing drawn before the touch is read.
    ASSERT_TRUE(ctl.wait_pixel(318, 143, 15)) << ctl.failure();
    ASSERT_TRUE(shows("Kg", 230, 185)) << ctl.failure();
    click(40, 55); // the first fruit's cell
    ASSERT_TRUE(shows("INTRODUCE EL ID DEL CLIENTE POR KEYPAD", 9, 90)) << ctl.failure();
    SDL_Event key{};
    key.key.keysym.sym = SDLK_3;
    key.type = SDL_KEYDOWN;
    push(key);
    key.type = SDL_KEYUP;
    push(key);
    ASSERT_TRUE(shows("NUMERO DEL CLIENTE: ", 9, 160)) << ctl.failure();
    EXPECT_TRUE(ctl.screen().shows("3", 170, 160, TextSize::Normal)) << ctl.screen().describe();
    EXPECT_TRUE(ctl.expect_no_console("KEYPAD FAILURE")) << ctl.failure();
    ctl.wait(500);
    recorder.finish();

    // Each touch let go as soon as the firmware has read it, the key likewise.
    std::istringstream lines(recording.str());
    const std::vector<Command> recorded = parse_script(lines, "the recording");
    int touches = 0, keys = 0;
    for (size_t i = 0; i + 1 < recorded.size(); ++i) {
        const Command& press = recorded[i];
        const Command& release = recorded[i + 1];
        if (press.op == Command::Op::Touch) {
            ASSERT_EQ(release.op, Command::Op::Release) << to_string(release);
            EXPECT_GE(*release.when - *press.when, cycles_from_ms(MIN_TOUCH_HOLD_MS));
            EXPECT_LT(*release.when - *press.when, cycles_from_ms(MIN_TOUCH_HOLD_MS + 1));
            ++touches;
        } else if (press.op == Command::Op::Key && *press.press) {
            ASSERT_EQ(release.op, Command::Op::Key) << to_string(release);
            EXPECT_FALSE(*release.press);
            EXPECT_GE(*release.when - *press.when, cycles_from_ms(MIN_KEY_HOLD_MS));
            EXPECT_LT(*release.when - *press.when, cycles_from_ms(MIN_KEY_HOLD_MS + 1));
            ++keys;
        }
    }
    EXPECT_EQ(touches, 6);
    EXPECT_EQ(keys, 1);

    Machine replayed;
    power_on(replayed);
    Controller replay(replayed);
    std::ostringstream out;
    EXPECT_FALSE(replay.run_script(recorded, "the recording", out));
    EXPECT_EQ(replayed.now(), machine.now());
    EXPECT_EQ(replay.console(), ctl.console());
    EXPECT_EQ(replay.frame(), ctl.frame());
}

TEST_F(InteractiveRun, AGdbPortInUseIsReportedAndNothingRuns)
{
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len);

    InteractiveOptions options;
    options.gdb_port = ntohs(addr.sin_port);
    options.serial_log = dir + "/interactive_" + name + ".log";
    ::unlink(options.serial_log.c_str());
    EXPECT_EQ(run_interactive(machine, options), RunOutcome::NotStarted);
    EXPECT_EQ(machine.now(), 0u);
    EXPECT_NE(::access(options.serial_log.c_str(), F_OK), 0) << "a log of a run that never started";
    ::close(other);
}

} // namespace
} // namespace sim
