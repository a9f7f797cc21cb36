// The control language of the virtual board, one command per line, shared by scripts, the
// monitor and the tests:
//
//   touch X Y [MS]                  pen down at pixel (X, Y); with MS, held MS ms and lifted
//   release                         pen up
//   key K [MS|down|up]              keypad key K (0-15, or a hex digit a-f) held MS ms (100),
//                                   or only pressed or only let go
//   button left|right [MS|down|up]  push button held MS ms (100), or only pressed or let go
//   type "TEXT"                     bytes to the serial line (\n \r \t \\ \" \xHH escapes)
//   wait MS                         let MS ms of virtual time pass
//   wait-console "TEXT" [TIMEOUT]   until TEXT is in the serial output since the last match
//   wait-screen "TEXT" [TIMEOUT]    until TEXT stands on the LCD, in either text size
//   wait-pixel X Y LEVEL [TIMEOUT]  until pixel (X, Y) shows grey LEVEL (0 white - 15 black)
//   screenshot FILE                 the LCD as a PNG file
//   leds                            which LEDs are lit
//   segments                        the byte on the seven-segment latch
//   stats                           virtual and wall time so far, instructions, idle skips
//   mark                            the console's later checks start from its end now
//   expect-screen "TEXT" [X Y]      TEXT stands on the LCD now (at X Y), in either size
//   expect-console "TEXT" [last-line]
//                                   TEXT was sent since the mark (or is in the last line)
//   expect-no-console "TEXT"        TEXT was not sent since the mark
//   expect-led left|right on|off    the LED is lit or dark now
//   expect-segments VALUE           the seven-segment latch holds VALUE (0x.. or decimal)
//   expect-pixel X Y LEVEL          pixel (X, Y) shows grey LEVEL now
//   screen                          the text on the LCD, a run a line with its place and size
//   state                           LEDs, seven segments, the clock, the client
//   regs                            the core's registers
//   peek ADDR|NAME                  a word of memory or a device register, read without
//                                   side effects; NAME is a program symbol or a register
//   pause                           virtual time stands still until resume (or step)
//   resume                          virtual time runs on
//   step N                          N instructions (an interrupt entry counts as one), then
//                                   paused
//   reset                           the chip's reset: the program starts again, RAM is kept
//   rtc "YYYY-MM-DD HH:MM:SS"       the real-time clock set to that date and time
//   save-state FILE                 the whole board saved to FILE (docs/state-format.md)
//   load-state FILE                 the board goes on from the state in FILE
//   at TIME COMMAND                 COMMAND when the virtual time reaches TIME ms since power-on
//                                   (decimals down to one MCLK cycle, 0.000015625 ms), or at
//                                   once if that time has passed; recordings are written so
//   quit                            end the run
//
// Times are milliseconds of virtual time; a wait's TIMEOUT defaults to 10000. '#' starts a
// comment outside quotes. The expect-* commands look without letting time pass; a failed one
// fails like a wait that timed out, with the same account of the console and the screen.
// While paused, the commands that let time pass are refused.

#ifndef SIM_CONTROL_COMMAND_H
#define SIM_CONTROL_COMMAND_H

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
    enum class Op {
        Touch,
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

// The start of text (at most 40 bytes, then "...") in single quotes, with the language's
// escapes for the bytes that do not print: for messages that quote what they refuse.
std::string excerpt(std::string_view text);

// The command as it would be written, for messages ("wait-console \"Dia: \" 10000").
std::string to_string(const Command& command);

// A virtual time as `at` writes it: milliseconds, with the decimals down to the cycle.
std::string format_time(Cycle when);
// "YYYY-MM-DD HH:MM:SS" of 2000-2099 (the clock keeps a two-digit year), the day of the week
// filled in; nothing if the text is no such date.
std::optional<std::tm> parse_date_time(const std::string& text);
std::string format_date_time(const std::tm& when);

} // namespace sim

#endif
