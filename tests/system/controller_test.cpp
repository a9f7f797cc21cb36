// The controller's own behaviour on the real firmware: where a console wait matches, what a
// failed wait says, a wait ended by a fault, screenshots, and a script's failure naming its
// line.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "observe/tracer.h"
#include "shared/png_read.h"
#include "terminal.h"

namespace systest {
namespace {

using Controller = Terminal;

TEST_F(Controller, AConsoleWaitMatchesOnlyAfterThePreviousMatch)
{
    ASSERT_TRUE(console("AUTORES"));
    const size_t after = ctl->console_mark();
    EXPECT_EQ(ctl->console().substr(after - 7, 7), "AUTORES");
    EXPECT_FALSE(ctl->wait_console("AUTORES", 2000)) << "the banner names its authors once";
    EXPECT_NE(ctl->failure().find("wait-console \"AUTORES\": not seen within 2000 ms"),
              std::string::npos)
        << ctl->failure();
    EXPECT_NE(ctl->failure().find("-- screen:\n(38, 113) Pulse la pantalla para calibrar"),
              std::string::npos)
        << "a failure shows the screen's text: " << ctl->failure();
    EXPECT_TRUE(ctl->wait_console("VERSION 1.0", 100))
        << "the mark stays where the last match ended";
}

// A console check that fails says where its window starts and where the text was sent, if
// it was: after a wait-console, the text before the match is outside the window.
TEST_F(Controller, AFailedConsoleCheckSaysWhereItsWindowStartsAndWhereTheTextWas)
{
    std::istringstream text("wait-console \"AUTORES\"\nexpect-console \"AUTORES\"\n");
    const auto script = sim::parse_script(text, "check.script");
    std::ostringstream out;
    try {
        ctl->run_script(script, "check.script", out);
        ADD_FAILURE() << "the check did not fail";
    } catch (const sim::ControlError& e) {
        const size_t mark = ctl->console_mark();
        EXPECT_EQ(std::string(e.what()).rfind(
                      "check.script:2: expect-console \"AUTORES\": not sent since the wait-console "
                      "match at line 1 (console byte " + std::to_string(mark) +
                          " on); last sent at byte " + std::to_string(mark - 7) + ": '",
                      0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(ctl->expect_console("PAGAR EN CAJA"));
    EXPECT_NE(ctl->failure().find("it was not sent at all"), std::string::npos) << ctl->failure();
    ctl->mark();
    EXPECT_FALSE(ctl->expect_console("AUTORES"));
    EXPECT_NE(ctl->failure().find("not sent since the mark (console byte"), std::string::npos)
        << ctl->failure();
}

TEST_F(Controller, AScreenshotIsTheLcdInGrey)
{
    ASSERT_TRUE(start_up());
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(screen("COLOQUE EL PRODUCTO"));
    ctl->wait(1000); // the clock drawn too
    const std::string path = ::testing::TempDir() + "lcd.png";
    ctl->screenshot(path);
    const auto grey = read_png(path, PNG_FORMAT_GRAY);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->width, 320u);
    EXPECT_EQ(grey->height, 240u);
    const sim::LcdFrame& frame = ctl->frame();
    ASSERT_EQ(grey->pixels.size(), frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(grey->pixels[i], 255 - 17 * frame[i]) << "pixel " << i;
}

TEST_F(Controller, AScriptsFailedCommandNamesItsLine)
{
    std::istringstream text(
        "wait-console \"VERSION 1.0\"\nleds\n\nwait-screen \"PRECIO:\" 300\nquit\n");
    const auto script = sim::parse_script(text, "check.script");
    std::ostringstream out;
    try {
        ctl->run_script(script, "check.script", out);
        ADD_FAILURE() << "the script did not fail";
    } catch (const sim::ControlError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "check.script:4: wait-screen \"PRECIO:\": not seen within 300 ms", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(out.str(), "leds: left off, right off\n");
}

// The screen read through one controller follows its board's picture however it changes: the
// firmware drawing (the engine and the loops run on the host), a state loaded over it, the
// chip's reset. After the load it is the picture a fresh board shows from the same state.
TEST_F(Controller, TheScreenReadFollowsThePictureHoweverItChanges)
{
    ASSERT_TRUE(start_up());
    ASSERT_TRUE(welcome());
    ASSERT_TRUE(screen("COLOQUE EL PRODUCTO"));
    const std::vector<uint8_t> state = machine.save_state();
    uint16_t weight = 0;
    ASSERT_TRUE(place_fruit(weight));
    EXPECT_TRUE(ctl->screen().find("COLOQUE EL PRODUCTO").empty());

    machine.load_state(state);
    EXPECT_FALSE(ctl->screen().find("COLOQUE EL PRODUCTO").empty()) << ctl->screen_report();
    EXPECT_TRUE(ctl->screen().find("ELIJA SU FRUTA").empty()) << ctl->screen_report();
    sim::Machine fresh;
    power_on(fresh, START_MIN, START_SEC);
    fresh.load_state(state);
    sim::LcdFrame loaded;
    fresh.board().lcd_frame(loaded);
    EXPECT_TRUE(ctl->frame() == loaded);

    ctl->reset(); // the boot clears the screen and starts over at the calibration prompt
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    EXPECT_TRUE(ctl->screen().find("COLOQUE EL PRODUCTO").empty()) << ctl->screen_report();
}

// The benchmark's script on this board and on a second one: the same transcript, the same
// picture at the same cycle.
TEST_F(Controller, TheSameInputsMakeTheSameRun)
{
    std::ifstream in(BENCH_SCRIPT);
    const auto script = sim::parse_script(in, BENCH_SCRIPT);
    std::ostringstream out;
    ASSERT_FALSE(ctl->run_script(script, BENCH_SCRIPT, out)) << "the script ends with quit";
    ASSERT_NE(ctl->console().find("TOTAL: "), std::string::npos);

    sim::Machine again;
    power_on(again, START_MIN, START_SEC);
    sim::Controller control(again);
    ASSERT_FALSE(control.run_script(script, BENCH_SCRIPT, out));
    EXPECT_EQ(control.console(), ctl->console());
    EXPECT_EQ(again.now(), machine.now());
    EXPECT_TRUE(control.frame() == ctl->frame());
}

// The purchase of the benchmark with every fast path (idle skips, loops run on the host, the
// redrawing wait at "COLOQUE EL PRODUCTO" skipped in whole passes) and with the engine running
// every instruction, then three seconds of that wait and the next fruit: the same bytes on the
// console at the same cycles, the same picture, the same time and instruction count at the end.
TEST_F(Controller, TheFastPathsChangeNothingTheFirmwareDoes)
{
    using Transcript = std::vector<std::pair<sim::Cycle, uint8_t>>;
    std::ifstream in(BENCH_SCRIPT);
    const auto script = sim::parse_script(in, BENCH_SCRIPT);
    std::ostringstream out;
    Transcript fast_bytes, exact_bytes;
    const sim::Subscription fast_out =
        machine.board().on_serial_out.add([&](uint8_t b) { fast_bytes.emplace_back(machine.now(), b); });
    ASSERT_FALSE(ctl->run_script(script, BENCH_SCRIPT, out));

    sim::Machine exact;
    exact.set_fast_paths(false);
    power_on(exact, START_MIN, START_SEC);
    sim::Controller control(exact);
    const sim::Subscription exact_out =
        exact.board().on_serial_out.add([&](uint8_t b) { exact_bytes.emplace_back(exact.now(), b); });
    ASSERT_FALSE(control.run_script(script, BENCH_SCRIPT, out));

    const sim::Cycle idle_before = machine.cpu().idle_cycles();
    for (sim::Controller* c : {ctl.get(), &control})
        c->wait(3000);
    EXPECT_GT(machine.cpu().idle_cycles() - idle_before, sim::cycles_from_ms(2000))
        << "the wait was not skipped";
    for (sim::Controller* c : {ctl.get(), &control}) {
        c->button(sim::Button::Left);
        ASSERT_TRUE(c->wait_screen("ELIJA SU FRUTA", 5000)) << c->failure();
    }

    ASSERT_NE(ctl->console().find("TOTAL: "), std::string::npos);
    EXPECT_TRUE(fast_bytes == exact_bytes) << "the console differs";
    EXPECT_EQ(exact.now(), machine.now());
    EXPECT_EQ(exact.cpu().instructions(), machine.cpu().instructions());
    EXPECT_TRUE(control.frame() == ctl->frame());
    EXPECT_EQ(exact.cpu().idle_skips() + exact.cpu().fast_loop_instructions(), 0u);
    EXPECT_GT(machine.cpu().idle_skips(), 0u);
    EXPECT_GT(machine.cpu().fast_loop_instructions(), machine.cpu().instructions() / 2);
}

// A long loop is found again however long code that never repeats ran before it: after the
// calibration, the date typed on the console and the welcome picture, the wait at "COLOQUE EL
// PRODUCTO" is skipped from its first seconds.
TEST_F(Controller, TheWaitAfterTheStartIsSkippedFromItsFirstSeconds)
{
    std::ifstream in(READY_SCRIPT);
    const auto script = sim::parse_script(in, READY_SCRIPT);
    std::ostringstream out;
    ASSERT_FALSE(ctl->run_script(script, READY_SCRIPT, out));
    ctl->touch(100, 100);
    ASSERT_TRUE(ctl->wait_screen("COLOQUE EL PRODUCTO", 5000)) << ctl->failure();
    const sim::Cycle idle_before = machine.cpu().idle_cycles();
    ctl->wait(5000);
    EXPECT_GT(machine.cpu().idle_cycles() - idle_before, sim::cycles_from_ms(4000))
        << "the wait was not skipped";
}

// A press whose hold cannot run its time (the front-end's advance fails) lets go all the
// same: the keypad's key-down line (PDATG bit 1, low while a key is down) is up again.
TEST_F(Controller, APressWhoseWaitFailsLetsGo)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    constexpr uint32_t PDATG = 0x01d20044;
    uint32_t before = 0;
    ASSERT_TRUE(machine.board().read(PDATG, 4, before));
    ASSERT_TRUE(before & 2);
    ctl->advance = [](sim::Cycle) { throw sim::ControlError("the core is held"); };
    EXPECT_THROW(ctl->key(5), sim::ControlError);
    uint32_t after = 0;
    ASSERT_TRUE(machine.board().read(PDATG, 4, after));
    EXPECT_TRUE(after & 2) << "the key stayed down";
}

// A fault ends a wait at once: here a jump into nowhere, made by hand.
class ControllerFault : public Terminal {
protected:
    void TearDown() override {}
};

TEST_F(ControllerFault, AFaultEndsAWaitAtOnce)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    machine.cpu().set_reg(15, 0x20000000);
    const sim::Cycle before = machine.now();
    EXPECT_FALSE(ctl->wait_console("never", 5000));
    EXPECT_LT(machine.now() - before, sim::cycles_from_ms(10));
    EXPECT_NE(ctl->failure().find("the board reported a fault"), std::string::npos)
        << ctl->failure();
    EXPECT_NE(ctl->failure().find("-- faults:\n"), std::string::npos) << ctl->failure();
}

// A default handler's fault names the handler that ran, not the routine every handler reports
// through: an SWI, an undefined instruction and an interrupt source nothing serves, each
// made by hand where the firmware waits for its calibration touch.
struct DefaultHandlerCase {
    const char* handler;
    void (*provoke)(sim::Machine& machine);
};

constexpr uint32_t SPARE_RAM = 0x0c300000; // above the pictures, below the stacks

void run_instruction(sim::Machine& machine, uint32_t insn)
{
    machine.cpu().write_memory(SPARE_RAM, &insn, 4);
    machine.cpu().set_reg(15, SPARE_RAM);
}

// Timer 2 started and its source unmasked: the firmware left the default handler in its slot.
void start_timer2(sim::Machine& machine)
{
    constexpr uint32_t TCON = 0x01d50008, TCNTB2 = 0x01d50024, INTMSK = 0x01e0000c;
    constexpr uint32_t TIMER2_FIELD = 0xf000, TIMER2_UPDATE = 0x2000, TIMER2_START = 0x1000;
    constexpr uint32_t BIT_TIMER2 = 1u << 11, BIT_GLOBAL = 1u << 26;
    sim::Board& board = machine.board();
    uint32_t tcon = 0, mask = 0;
    ASSERT_TRUE(board.read(TCON, 4, tcon) && board.read(INTMSK, 4, mask));
    tcon &= ~TIMER2_FIELD;
    ASSERT_TRUE(board.write(TCNTB2, 1000, 4));
    ASSERT_TRUE(board.write(TCON, tcon | TIMER2_UPDATE, 4));
    ASSERT_TRUE(board.write(TCON, tcon | TIMER2_START, 4));
    ASSERT_TRUE(board.write(INTMSK, mask & ~(BIT_TIMER2 | BIT_GLOBAL), 4));
}

class DefaultHandler : public ControllerFault,
                       public ::testing::WithParamInterface<DefaultHandlerCase> {};

TEST_P(DefaultHandler, ItsFaultNamesTheHandlerThatRan)
{
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    sim::TraceOptions options;
    std::string error;
    ASSERT_TRUE(sim::TraceOptions::parse("exceptions", options, error)) << error;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        sim::Tracer tracer(machine, options, file);
        GetParam().provoke(machine);
        machine.run_for(sim::cycles_from_ms(100)); // the firmware's message is on the line by then
    }
    std::string trace;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        trace += static_cast<char>(c);
    std::fclose(file);
    const std::string handler = GetParam().handler;
    EXPECT_NE(ctl->console().find("ERROR FATAL: ejecutando " + handler), std::string::npos)
        << ctl->console();
    ASSERT_FALSE(machine.faults().empty());
    const sim::Fault& f = machine.faults().back();
    EXPECT_EQ(f.kind, sim::Fault::Kind::DefaultHandler);
    EXPECT_EQ(f.handler, program().find(handler)->addr);
    const std::string reports = ctl->fault_reports();
    EXPECT_NE(reports.find(" (fatal+0x10): the default handler " + handler +
                           " ran, 0x75 on the seven-segment display\n"),
              std::string::npos)
        << reports;
    EXPECT_NE(trace.find(" exception default handler " + machine.describe(f.handler) +
                         " reached at " + machine.describe(f.pc) + "\n"),
              std::string::npos)
        << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, DefaultHandler,
    ::testing::Values(
        DefaultHandlerCase{"isr_SWI_dummy", [](sim::Machine& m) { run_instruction(m, 0xef000000); }},
        DefaultHandlerCase{"isr_UNDEF_dummy",
                           [](sim::Machine& m) { run_instruction(m, 0xe7f000f0); }},
        DefaultHandlerCase{"isr_TIMER2_dummy", start_timer2}),
    [](const auto& info) { return std::string(info.param.handler); });

} // namespace
} // namespace systest

namespace systest {
namespace {

// A script's or the monitor's press shorter than the firmware can read is held as long as it
// reads one: a calibration tapped in 10 ms touches succeeds, as with touches of a person.
TEST_F(Controller, ScriptPressesLastAsLongAsTheFirmwareReadsThem)
{
    std::ostringstream out;
    const auto run = [&](const char* line) {
        const sim::Cycle before = ctl->machine().now();
        ctl->execute(*sim::parse_command(line), out);
        return (ctl->machine().now() - before) / sim::cycles_from_ms(1);
    };
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    EXPECT_EQ(run("touch 160 120 10"), sim::MIN_TOUCH_HOLD_MS) << "the start prompt";
    ctl->wait(300);
    EXPECT_EQ(run("touch 2 2"), 0u);
    EXPECT_EQ(run("release"), sim::MIN_TOUCH_HOLD_MS) << "a release right after its touch";
    ctl->wait(300);
    EXPECT_EQ(run("touch 316 236 1"), sim::MIN_TOUCH_HOLD_MS);
    ctl->wait(300);
    EXPECT_EQ(run("touch 160 120 10"), sim::MIN_TOUCH_HOLD_MS);
    EXPECT_TRUE(console("Dia", 3000)) << "calibrated";
    EXPECT_EQ(run("key 5 5"), sim::MIN_KEY_HOLD_MS);
    EXPECT_EQ(run("key 5 200"), 200u) << "a longer press stays as long";
}

} // namespace
} // namespace systest
