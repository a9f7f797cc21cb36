// The commands of the control language, a row each: its name and arguments as a usage message
// shows them, what it does (for --help), an example as to_string writes it, how many
// arguments it takes, how they read into a Command and are written back, whether a recording
// keeps it, and its action on the board. command.cpp reads and writes commands from the rows,
// Controller::execute runs their actions. A new command is its name in Command::Op and a row
// here, in the same place.
//
// The action takes the controller as `auto&`, so that the language's reader builds without
// the machine beneath the controller (its fuzz target is built so). It returns false for quit.

#ifndef SIM_CONTROL_COMMAND_TABLE_H
#define SIM_CONTROL_COMMAND_TABLE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "control/command.h"
#include "control/screen_text.h"

namespace sim {

constexpr uint32_t MAX_MS = 24u * 3600 * 1000; // one virtual day
constexpr uint32_t MAX_STEPS = 10'000'000;

// The words after a command's name, read as its row asks. Each throws ScriptError with what is
// wrong.
class Arguments {
public:
    Arguments(std::span<const Word> words, std::string usage) : words_(words), usage_(std::move(usage))
    {
    }
    size_t size() const { return words_.size(); }
    const Word& operator[](size_t i) const { return words_[i]; }
    [[noreturn]] void usage() const;

    uint32_t number(size_t i, const char* what, uint32_t max) const;
    int x(size_t i) const; // a pixel column of the LCD
    int y(size_t i) const; // a pixel row
    int level(size_t i) const; // a grey level, 0-15
    int key(size_t i) const;   // 0-15, or a hex digit a-f
    int byte(size_t i, const char* what) const; // 0xHH or decimal
    // The number of milliseconds at i, if given.
    std::optional<uint32_t> ms(size_t i, const char* what) const;
    // A key's or a button's hold time at i (DEFAULT_PRESS_MS if none), or down or up alone.
    void press_or_ms(size_t i, Command& c) const;
    // A text in double quotes; a text to find must not be empty (what_for: "wait for").
    std::string quoted(size_t i, const char* what) const;
    std::string text_to(size_t i, const char* what_for) const;
    std::string file(size_t i) const; // quoted or not, not empty
    // One of two words: false for the first, true for the second.
    bool either(size_t i, const char* first, const char* second, const char* what) const;

private:
    std::span<const Word> words_;
    std::string usage_;
};

// A command's arguments as written, a blank before each.
class Written {
public:
    Written& operator<<(const std::string& word);
    Written& operator<<(int n) { return *this << std::to_string(n); }
    Written& quoted(std::string_view text);
    Written& file(const std::string& name); // in quotes when it would not read back bare
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A row without its action: what the reader, the writer and --help need.
struct CommandSyntax {
    Command::Op op;
    const char* name;
    const char* args; // as usage shows them
    const char* help;
    const char* example;
    size_t min_args, max_args;
    void (*parse)(const Arguments& a, Command& c);
    void (*print)(const Command& c, Written& w);
    bool recorded;
};

template <class Action>
struct CommandRow {
    CommandSyntax syntax;
    Action act; // bool (auto& control, const Command&, std::ostream& out)
};
template <class Action>
CommandRow(CommandSyntax, Action) -> CommandRow<Action>;

using Op = Command::Op;
constexpr auto no_args = [](const Arguments&, Command&) {};
constexpr auto nothing_written = [](const Command&, Written&) {};
constexpr auto quoted_text = [](const Command& c, Written& w) { w.quoted(c.text); };
// The text a wait waits for, and its time-out.
constexpr auto text_and_time_out = [](const Arguments& a, Command& c) {
    c.text = a.text_to(0, "wait for");
    c.ms = a.ms(1, "the time-out").value_or(DEFAULT_TIMEOUT_MS);
};

// clang-format off
inline constexpr std::tuple kCommandRows{
    CommandRow{{Op::Touch, "touch", "X Y [MS]",
        "pen down at pixel (X, Y); with MS, held MS ms and lifted", "touch 10 20 250", 2, 3,
        [](const Arguments& a, Command& c) { c.x = a.x(0); c.y = a.y(1); c.ms = a.ms(2, "the hold time"); },
        [](const Command& c, Written& w) { w << c.x << c.y; }, false},
        [](auto& control, const Command& c, std::ostream&) { control.touch_for(c.x, c.y, c.ms); return true; }},
    CommandRow{{Op::TouchText, "touch-text", "\"TEXT\" [MS]",
        "a touch held MS ms (100) on the middle of TEXT where the LCD shows it first",
        "touch-text \"Finalizar\" 100", 1, 2,
        [](const Arguments& a, Command& c) {
            c.text = a.text_to(0, "touch");
            c.ms = a.ms(1, "the hold time").value_or(DEFAULT_PRESS_MS);
        },
        quoted_text, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.touch_text(c.text, c.ms.value_or(DEFAULT_PRESS_MS)));
            return true;
        }},
    CommandRow{{Op::Release, "release", "", "pen up", "release", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command& c, std::ostream&) { control.release_held(c.when.has_value()); return true; }},
    CommandRow{{Op::Key, "key", "K [MS]",
        "keypad key K (0-15, or a hex digit a-f) held MS ms (100), or only pressed or only let "
        "go (down, up)", "key 12 100", 1, 2,
        [](const Arguments& a, Command& c) { c.key = a.key(0); a.press_or_ms(1, c); },
        [](const Command& c, Written& w) { w << c.key; }, false},
        [](auto& control, const Command& c, std::ostream&) {
            if (c.press)
                *c.press ? control.key_down(c.key) : control.key_up(c.key);
            else
                control.key(c.key, std::max(c.ms.value_or(DEFAULT_PRESS_MS), MIN_KEY_HOLD_MS));
            return true;
        }},
    CommandRow{{Op::Button, "button", "left|right [MS]",
        "push button held MS ms (100), or only pressed or let go (down, up)",
        "button right 1500", 1, 2,
        [](const Arguments& a, Command& c) {
            if (a[0].quoted || (a[0].text != "left" && a[0].text != "right"))
                throw ScriptError("the button is left or right, not " + excerpt(a[0].text));
            c.button = a[0].text == "left" ? Button::Left : Button::Right;
            a.press_or_ms(1, c);
        },
        [](const Command& c, Written& w) { w << (c.button == Button::Left ? "left" : "right"); }, false},
        [](auto& control, const Command& c, std::ostream&) {
            if (c.press)
                control.machine().board().button(c.button, *c.press);
            else
                control.button(c.button, c.ms.value_or(DEFAULT_PRESS_MS));
            return true;
        }},
    CommandRow{{Op::Type, "type", "\"TEXT\"",
        "bytes to the serial line (\\n \\r \\t \\\\ \\\" \\xHH escapes)", "type \"12\\n\"", 1, 1,
        [](const Arguments& a, Command& c) { c.text = a.quoted(0, "the text"); },
        quoted_text, false},
        [](auto& control, const Command& c, std::ostream&) { control.type(c.text); return true; }},
    CommandRow{{Op::Wait, "wait", "MS", "let MS ms of virtual time pass", "wait 1000", 1, 1,
        [](const Arguments& a, Command& c) { c.ms = a.number(0, "the time", MAX_MS); },
        nothing_written, false},
        [](auto& control, const Command& c, std::ostream&) { control.wait(c.ms.value_or(0)); return true; }},
    CommandRow{{Op::WaitConsole, "wait-console", "\"TEXT\" [TIMEOUT]",
        "until TEXT is in the serial output since the last match", "wait-console \"TOTAL\" 500", 1, 2,
        text_and_time_out, quoted_text, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.wait_console(c.text, c.ms.value_or(DEFAULT_TIMEOUT_MS), c.line));
            return true;
        }},
    CommandRow{{Op::WaitScreen, "wait-screen", "\"TEXT\" [TIMEOUT]",
        "until TEXT stands on the LCD, in either text size",
        "wait-screen \"COLOQUE EL PRODUCTO\" 3000", 1, 2,
        text_and_time_out, quoted_text, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.wait_screen(c.text, c.ms.value_or(DEFAULT_TIMEOUT_MS)));
            return true;
        }},
    CommandRow{{Op::WaitPixel, "wait-pixel", "X Y LEVEL [TIMEOUT]",
        "until pixel (X, Y) shows grey LEVEL (0 white - 15 black)", "wait-pixel 0 239 15 10000", 3, 4,
        [](const Arguments& a, Command& c) {
            c.x = a.x(0);
            c.y = a.y(1);
            c.level = a.level(2);
            c.ms = a.ms(3, "the time-out").value_or(DEFAULT_TIMEOUT_MS);
        },
        [](const Command& c, Written& w) { w << c.x << c.y << c.level; }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.wait_pixel(c.x, c.y, c.level, c.ms.value_or(DEFAULT_TIMEOUT_MS)));
            return true;
        }},
    CommandRow{{Op::Screenshot, "screenshot", "FILE", "the LCD as a PNG file",
        "screenshot \"with space.png\"", 1, 1,
        [](const Arguments& a, Command& c) { c.text = a.file(0); },
        [](const Command& c, Written& w) { w.file(c.text); }, true},
        [](auto& control, const Command& c, std::ostream&) { control.screenshot(c.text); return true; }},
    CommandRow{{Op::Leds, "leds", "", "which LEDs are lit", "leds", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) { out << control.leds_report(); return true; }},
    CommandRow{{Op::Segments, "segments", "", "the byte on the seven-segment latch", "segments", 0, 0,
        no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) { out << control.segments_report(); return true; }},
    CommandRow{{Op::Stats, "stats", "", "virtual and wall time so far, instructions, idle skips",
        "stats", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) {
            out << "stats: " << control.stats() << "\n";
            return true;
        }},
    CommandRow{{Op::Report, "report", "",
        "the firmware's stack depths and interrupt timing so far (--report)", "report", 0, 0,
        no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) {
            out << control.firmware_report();
            return true;
        }},
    CommandRow{{Op::Mark, "mark", "", "the console's later checks start from its end now", "mark",
        0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream&) { control.mark(); return true; }},
    CommandRow{{Op::ExpectScreen, "expect-screen", "\"TEXT\" [X Y]",
        "TEXT stands on the LCD now (at X Y), in either size", "expect-screen \"TOTAL:\" 40 60", 1, 3,
        [](const Arguments& a, Command& c) {
            c.text = a.text_to(0, "look for");
            if (a.size() == 2)
                a.usage();
            if (a.size() == 3) {
                c.at = true;
                c.x = a.x(1);
                c.y = a.y(2);
            }
        },
        [](const Command& c, Written& w) {
            w.quoted(c.text);
            if (c.at)
                w << c.x << c.y;
        }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_screen(
                c.text, c.at ? std::optional<TextPlace>(TextPlace{c.x, c.y}) : std::nullopt));
            return true;
        }},
    CommandRow{{Op::ExpectConsole, "expect-console", "\"TEXT\" [last-line]",
        "TEXT was sent since the mark (or is in the last line)",
        "expect-console \"Dia: \" last-line", 1, 2,
        [](const Arguments& a, Command& c) {
            c.text = a.text_to(0, "look for");
            if (a.size() == 2) {
                if (a[1].quoted || a[1].text != "last-line")
                    throw ScriptError("after the text only last-line may follow, not '" + a[1].text + "'");
                c.last_line = true;
            }
        },
        [](const Command& c, Written& w) {
            w.quoted(c.text);
            if (c.last_line)
                w << "last-line";
        }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_console(c.text, c.last_line));
            return true;
        }},
    CommandRow{{Op::ExpectNoConsole, "expect-no-console", "\"TEXT\"", "TEXT was not sent since the mark",
        "expect-no-console \"KEYPAD FAILURE\"", 1, 1,
        [](const Arguments& a, Command& c) { c.text = a.text_to(0, "look for"); },
        quoted_text, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_no_console(c.text));
            return true;
        }},
    CommandRow{{Op::ExpectLed, "expect-led", "left|right on|off", "the LED is lit or dark now",
        "expect-led right on", 2, 2,
        [](const Arguments& a, Command& c) {
            c.led = a.either(0, "left", "right", "the LED") ? 1 : 0;
            c.on = a.either(1, "off", "on", "the state");
        },
        [](const Command& c, Written& w) { w << (c.led ? "right" : "left") << (c.on ? "on" : "off"); }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_led(c.led, c.on));
            return true;
        }},
    CommandRow{{Op::ExpectSegments, "expect-segments", "VALUE",
        "the seven-segment latch holds VALUE (0x.. or decimal)", "expect-segments 0x75", 1, 1,
        [](const Arguments& a, Command& c) { c.level = a.byte(0, "the value"); },
        [](const Command& c, Written& w) { w << byte_text(static_cast<uint8_t>(c.level)); }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_segments(static_cast<uint8_t>(c.level)));
            return true;
        }},
    CommandRow{{Op::ExpectPixel, "expect-pixel", "X Y LEVEL", "pixel (X, Y) shows grey LEVEL now",
        "expect-pixel 0 239 15", 3, 3,
        [](const Arguments& a, Command& c) { c.x = a.x(0); c.y = a.y(1); c.level = a.level(2); },
        [](const Command& c, Written& w) { w << c.x << c.y << c.level; }, false},
        [](auto& control, const Command& c, std::ostream&) {
            control.require(control.expect_pixel(c.x, c.y, c.level));
            return true;
        }},
    CommandRow{{Op::Screen, "screen", "", "the text on the LCD, a run a line with its place and size",
        "screen", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) { out << control.screen_report(); return true; }},
    CommandRow{{Op::State, "state", "", "LEDs, seven segments, the clock, the client", "state", 0, 0,
        no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) { out << control.state_report(); return true; }},
    CommandRow{{Op::Regs, "regs", "", "the core's registers", "regs", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream& out) { out << control.registers_report(); return true; }},
    CommandRow{{Op::Peek, "peek", "ADDR|NAME",
        "a word of memory or a device register, read without side effects; NAME is a program "
        "symbol or a register", "peek clienteCorriente", 1, 1,
        [](const Arguments& a, Command& c) {
            if (a[0].quoted || a[0].text.empty())
                throw ScriptError("peek wants an address or a name, not " + excerpt(a[0].text));
            c.text = a[0].text;
        },
        [](const Command& c, Written& w) { w << c.text; }, false},
        [](auto& control, const Command& c, std::ostream& out) { out << control.peek(c.text); return true; }},
    CommandRow{{Op::Pause, "pause", "", "virtual time stands still until resume (or step)", "pause",
        0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream&) { control.pause(); return true; }},
    CommandRow{{Op::Resume, "resume", "", "virtual time runs on", "resume", 0, 0, no_args,
        nothing_written, false},
        [](auto& control, const Command&, std::ostream&) { control.resume(); return true; }},
    CommandRow{{Op::Step, "step", "N", "N instructions (an interrupt entry counts as one), then paused",
        "step 25", 1, 1,
        [](const Arguments& a, Command& c) { c.count = a.number(0, "the instruction count", MAX_STEPS); },
        [](const Command& c, Written& w) { w << std::to_string(c.count); }, false},
        [](auto& control, const Command& c, std::ostream& out) { out << control.step(c.count); return true; }},
    CommandRow{{Op::Reset, "reset", "", "the chip's reset: the program starts again, RAM is kept",
        "reset", 0, 0, no_args, nothing_written, false},
        [](auto& control, const Command&, std::ostream&) { control.reset(); return true; }},
    CommandRow{{Op::Rtc, "rtc", "\"YYYY-MM-DD HH:MM:SS\"", "the real-time clock set to that date and time",
        "rtc \"2026-03-01 09:30:00\"", 1, 1,
        [](const Arguments& a, Command& c) {
            const auto date = parse_date_time(a.quoted(0, "the date and time"));
            if (!date)
                throw ScriptError("the date and time must be of 2000-2099, as \"YYYY-MM-DD HH:MM:SS\"");
            c.date = *date;
        },
        [](const Command& c, Written& w) { w.quoted(format_date_time(c.date)); }, false},
        [](auto& control, const Command& c, std::ostream&) { control.machine().board().set_rtc(c.date); return true; }},
    CommandRow{{Op::SaveState, "save-state", "FILE",
        "the whole board saved to FILE (docs/state-format.md)", "save-state \"run 1.state\"", 1, 1,
        [](const Arguments& a, Command& c) { c.text = a.file(0); },
        [](const Command& c, Written& w) { w.file(c.text); }, true},
        [](auto& control, const Command& c, std::ostream&) { control.save_state(c.text); return true; }},
    CommandRow{{Op::LoadState, "load-state", "FILE", "the board goes on from the state in FILE",
        "load-state ready.state", 1, 1,
        [](const Arguments& a, Command& c) { c.text = a.file(0); },
        [](const Command& c, Written& w) { w.file(c.text); }, true},
        [](auto& control, const Command& c, std::ostream&) { control.load_state(c.text); return true; }},
    CommandRow{{Op::Quit, "quit", "", "end the run", "quit", 0, 0, no_args, nothing_written, false},
        [](auto&, const Command&, std::ostream&) { return false; }},
};
// clang-format on

constexpr size_t COMMAND_COUNT = std::tuple_size_v<decltype(kCommandRows)>;

// The rows without their actions, in the order of Command::Op.
inline constexpr std::array<CommandSyntax, COMMAND_COUNT> kCommandSyntax = std::apply(
    [](const auto&... rows) { return std::array<CommandSyntax, COMMAND_COUNT>{rows.syntax...}; },
    kCommandRows);

constexpr bool rows_in_order()
{
    for (size_t i = 0; i < COMMAND_COUNT; ++i)
        if (static_cast<size_t>(kCommandSyntax[i].op) != i)
            return false;
    return COMMAND_COUNT == static_cast<size_t>(Op::Quit) + 1;
}
static_assert(rows_in_order(), "every command has its row, in the order of Command::Op");

// f(row) for the row of op.
template <class F>
void with_command_row(Op op, F&& f)
{
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((static_cast<size_t>(op) == I && (f(std::get<I>(kCommandRows)), true)) || ...);
    }(std::make_index_sequence<COMMAND_COUNT>{});
}

} // namespace sim

#endif
