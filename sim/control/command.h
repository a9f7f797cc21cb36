// The control language of the virtual board, one command per line, shared by scripts, the
// monitor and the tests. Each command is a row of control/command_table.h: its syntax, what it
// does, how it reads and is written back, and its action; `s3cev40-sim --help` lists them.
//
// Times are milliseconds of virtual time; a wait's TIMEOUT defaults to 10000. '#' starts a
// comment outside quotes. "at TIME COMMAND" runs COMMAND when the virtual time reaches TIME ms
// since power-on (decimals down to one MCLK cycle, 0.000015625 ms), or at once if that time
// has passed; recordings are written so. The expect-* commands look without letting time
// pass; a failed one fails like a wait that timed out, with the same account of the console
// and the screen. While paused, the commands that let time pass are refused.

#ifndef SIM_CONTROL_COMMAND_H
#define SIM_CONTROL_COMMAND_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace sim {

constexpr uint32_t DEFAULT_PRESS_MS = 100;
constexpr uint32_t DEFAULT_TIMEOUT_MS = 10000;

struct Command {
    // Each has its row, in this order, in command_table.h; Quit stays last.
    enum class Op {
        Touch,
        TouchText,
        Release,
        Key,
        Button,
        Type,
        Wait,
        WaitConsole,
        WaitScreen,
        WaitPixel,
        Screenshot,
        Leds,
        Segments,
        Stats,
        Report,
        Mark,
        ExpectScreen,
        ExpectConsole,
        ExpectNoConsole,
        ExpectLed,
        ExpectSegments,
        ExpectPixel,
        Screen,
        State,
        Regs,
        Peek,
        Pause,
        Resume,
        Step,
        Reset,
        Rtc,
        SaveState,
        LoadState,
        Quit,
    };
    Op op = Op::Quit;
    int x = 0, y = 0;             // touch, wait-pixel, expect-pixel, expect-screen
    int key = 0;                  // key
    Button button = Button::Left; // button
    int level = 0;                // wait-pixel, expect-pixel; expect-segments' value
    bool at = false;              // expect-screen: at (x, y)
    bool last_line = false;       // expect-console: in the last line only
    int led = 0;                  // expect-led: 0 left, 1 right
    bool on = false;              // expect-led
    uint32_t count = 0;           // step
    std::optional<bool> press;    // key, button: only pressed (true) or only let go (false)
    std::optional<Cycle> when;    // at TIME: the virtual time it runs at
    std::tm date{};               // rtc
    // How long: the hold of touch (none: stays down), key and button; the length of wait;
    // the time-out of the wait-* commands.
    std::optional<uint32_t> ms;
    // type, wait-*, expect-screen, expect-*console (bytes, escapes resolved); screenshot;
    // peek
    std::string text;
    int line = 0;     // in its script, for messages
};

// A line that is no command: the message says what is wrong (parse_script adds where).
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A word of a line as the language splits it: blanks separate words, "..." is one word with
// its escapes resolved, '#' outside quotes ends the line. Throws ScriptError.
struct Word {
    std::string text;
    bool quoted = false;
};
std::vector<Word> split_words(std::string_view line);

// One line of the language; nothing for a blank or comment line. Throws ScriptError.
std::optional<Command> parse_command(std::string_view line);

// A whole script, checked before anything runs: every bad line is reported, one a line, as
// "NAME:LINE: message", in the ScriptError thrown.
std::vector<Command> parse_script(std::istream& in, const std::string& name);
// Far more than any script or scenario a person or a test writes; a device or a pipe is read
// no further.
constexpr size_t MAX_SCRIPT_BYTES = 1024 * 1024;

// The start of text (at most 40 bytes, then "...") in single quotes, with the language's
// escapes for the bytes that do not print: for messages that quote what they refuse.
std::string excerpt(std::string_view text);

// The command as it would be written, for messages ("wait-console \"Dia: \" 10000").
std::string to_string(const Command& command);

// A line of --help, or more: usage after two blanks, then text from column on, wrapped at
// its blanks to the width of a terminal.
std::string help_entry(std::string_view usage, std::string_view text, size_t column);
// What --help says of the language: a line or two per command, its syntax and what it does,
// and the shortest presses.
std::string command_help();
// Whether a recording of a session keeps this command (one that writes a file or loads one),
// besides the inputs.
bool recorded(const Command& command);

// "0x75": a byte as the language writes it.
std::string byte_text(uint8_t value);

// A virtual time as `at` writes it: milliseconds, with the decimals down to the cycle.
std::string format_time(Cycle when);
// "YYYY-MM-DD HH:MM:SS" of 2000-2099 (the clock keeps a two-digit year), the day of the week
// filled in; nothing if the text is no such date.
std::optional<std::tm> parse_date_time(const std::string& text);
std::string format_date_time(const std::tm& when);

} // namespace sim

#endif
