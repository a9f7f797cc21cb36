// The monitor on the real firmware: every command is answered and the answer's last line says
// how it went; pause, step and resume hold and move virtual time as asked; reset starts the
// program again; a line of any length arrives in pieces and is answered once.

#include <chrono>
#include <sstream>

#include "control/monitor.h"
#include "terminal.h"

namespace systest {
namespace {

class Monitor : public Terminal {
protected:
    // The answer to one line.
    std::string ask(const std::string& line)
    {
        std::ostringstream out;
        monitor.feed(line + "\n", out);
        return out.str();
    }
    static std::string last_line(const std::string& answer)
    {
        const size_t start = answer.rfind('\n', answer.size() - 2);
        return answer.substr(start == std::string::npos ? 0 : start + 1);
    }

    sim::Monitor monitor{*ctl};
};

struct Exchange {
    const char* line;
    const char* result; // what the answer holds before its last line ("" for nothing)
    const char* last;   // its last line
};
constexpr Exchange kExchanges[] = {
    {"leds", "leds: left off, right off\n", "ok\n"},
    {"segments", "segments: 0x", "ok\n"},
    {"state", "leds: left off, right off\nsegments: 0x", "ok\n"},
    {"state", "client: 0\n", "ok\n"},
    {"state", "scale: empty\n", "ok\n"},
    {"state", "\nclock: 2013-01-01 ", "ok\n"}, // the firmware's default: day 1, day of the week 3
    {"peek TCON", "0x01d50008 (TCON) = 0x", "ok\n"},
    {"peek 0x01e00004", "0x01e00004 (INTPND) = 0x", "ok\n"},
    {"peek 0x05000000", "", "error: peek: no register answers at 0x05000000\n"},
    {"regs", "  cpsr ", "ok\n"},
    {"peek clienteCorriente", "(clienteCorriente) = 0x00000000 (0)\n", "ok\n"},
    {"peek weightTo", "(weightTo) = 0x", "ok\n"},      // a file's static
    {"peek random::num", "(random::num) = 0x", "ok\n"}, // a function's
    {"peek num", "(num) = 0x", "ok\n"},                 // by its own name: no other has it
    {"peek 0x0c100000", "0x0c100000 (_start) = 0x", "ok\n"},
    {"peek 0x00800000", "", "error: peek: nothing is mapped at 0x00800000\n"},
    {"peek no_such_name", "", "error: peek: 'no_such_name' is no address"},
    {"screen", "(38, 113) Pulse la pantalla para calibrar\n", "ok\n"},
    {"key 3 50", "", "ok\n"},
    {"bogus 1", "", "error: unknown command 'bogus'\n"},
    {"step", "", "error: usage: step N\n"},
    {"at 100 leds", "", "error: at 100: that time has passed (the board is at "},
    {"wait-console \"never\" 20", "-- console (last lines):", "error: wait-console \"never\": not seen within 20 ms\n"},
    {"\x01\x02\xff", "", "error: unknown command '\\x01\\x02\\xff'\n"},
};

TEST_F(Monitor, AnswersEveryCommandAndEndsEachAnswerWithOkOrAnError)
{
    ASSERT_TRUE(screen("Pulse la pantalla para calibrar"));
    for (const Exchange& e : kExchanges) {
        const std::string answer = ask(e.line);
        EXPECT_NE(answer.find(e.result), std::string::npos) << e.line << " answered:\n" << answer;
        EXPECT_EQ(last_line(answer).substr(0, std::string(e.last).size()), e.last)
            << e.line << " answered:\n"
            << answer;
    }
    EXPECT_EQ(ask("# a comment"), "") << "a line that is no command gets no answer";
}

TEST_F(Monitor, PauseHoldsVirtualTimeStepMovesItAndResumeLetsItRun)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    EXPECT_EQ(ask("pause"), "ok\n");
    const sim::Cycle held_at = machine.now();
    EXPECT_EQ(last_line(ask("wait 10")), "error: the board is paused: resume, or step N\n");
    EXPECT_EQ(machine.now(), held_at);

    const uint64_t before = machine.cpu().instructions();
    const std::string stepped = ask("step 5");
    EXPECT_EQ(stepped.rfind("pc at 0x", 0), 0u) << stepped;
    EXPECT_EQ(machine.cpu().instructions(), before + 5);
    EXPECT_NE(stepped.find(machine.describe(machine.cpu().reg(15))), std::string::npos);
    EXPECT_TRUE(ctl->paused()) << "a step leaves the board paused";

    EXPECT_EQ(ask("resume"), "ok\n");
    EXPECT_EQ(ask("wait 10"), "ok\n");
    EXPECT_GE(machine.now(), held_at + sim::cycles_from_ms(10));
}

TEST_F(Monitor, ResetStartsTheProgramAgain)
{
    ASSERT_TRUE(console("VERSION 1.0"));
    EXPECT_EQ(ask("reset"), "ok\n");
    EXPECT_EQ(ask("wait-console \"VERSION 1.0\" 2000"), "ok\n") << "the banner comes again";
}

TEST_F(Monitor, LinesArriveInPiecesAndAnOverlongLineIsRefusedOnceQuotingItsStart)
{
    std::ostringstream out;
    // "leds" in three pieces, then a line of 8 MB in pieces of 1 KB, then "segments".
    EXPECT_TRUE(monitor.feed("le", out));
    EXPECT_TRUE(monitor.feed("ds\nseg", out));
    const std::string piece(1024, 'x');
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8 * 1024; ++i)
        ASSERT_TRUE(monitor.feed(piece, out));
    EXPECT_TRUE(monitor.feed("\nsegments\n", out));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::istringstream answers(out.str());
    std::string line;
    ASSERT_TRUE(std::getline(answers, line));
    EXPECT_EQ(line, "leds: left off, right off");
    ASSERT_TRUE(std::getline(answers, line));
    EXPECT_EQ(line, "ok");
    ASSERT_TRUE(std::getline(answers, line));
    EXPECT_EQ(line, "error: a line of 8388611 bytes, longer than 4096, is no command: "
                    "'segxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'...");
    ASSERT_TRUE(std::getline(answers, line));
    EXPECT_EQ(line.rfind("segments: 0x", 0), 0u) << "the next line is a command again";
    // Every byte looked at once: a rescan of what is pending at each piece would take minutes.
    EXPECT_LT(seconds, 5.0);
}

// While its owner holds the core (GDB does), a command that needs time is refused before it
// presses anything: nothing of it reaches the board later.
TEST_F(Monitor, ACommandRefusedWhileTheCoreIsHeldDoesNothing)
{
    int inputs = 0;
    const auto noted = machine.board().on_input.add([&](const sim::HostInput&) { ++inputs; });
    ctl->held = [] { return std::string("the core is halted by GDB: continue it there"); };
    const sim::Cycle before = machine.now();
    for (const char* line : {"key 3", "button left", "touch 100 100 100", "wait 10"})
        EXPECT_EQ(ask(line), "error: the core is halted by GDB: continue it there\n") << line;
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(machine.now(), before);
    ctl->held = nullptr;
    EXPECT_EQ(ask("key 3"), "ok\n");
    EXPECT_EQ(inputs, 2) << "pressed and let go";
}

TEST_F(Monitor, QuitIsAnsweredAndEndsTheInput)
{
    std::ostringstream out;
    EXPECT_FALSE(monitor.feed("quit\nleds\n", out));
    EXPECT_EQ(out.str(), "ok\n") << "nothing after quit is run";
}

} // namespace
} // namespace systest
