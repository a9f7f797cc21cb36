// The control language of the virtual board, one command per line, shared by scripts, the
// monitor and the tests:
//
//   touch X Y [MS]                  pen down at pixel (X, Y); with MS, held MS ms and lifted
//   release                         pen up
//   key K [MS]                      keypad key K (0-15, or a hex digit a-f) held MS ms (100)
//   button left|right [MS]          push button held MS ms (100)
//   type "TEXT"                     bytes to the serial line (\n \r \t \\ \" \xHH escapes)
//   wait MS                         let MS ms of virtual time pass
//   wait-console "TEXT" [TIMEOUT]   until TEXT is in the serial output since the last match
//   wait-screen "TEXT" [TIMEOUT]    until TEXT stands on the LCD, in either text size
//   wait-pixel X Y LEVEL [TIMEOUT]  until pixel (X, Y) shows grey LEVEL (0 white - 15 black)
//   screenshot FILE                 the LCD as a PNG file
//   leds                            which LEDs are lit
//   segments                        the byte on the seven-segment latch
//   stats                           virtual and wall time so far, instructions, idle skips
//   quit                            end the run
//
// Times are milliseconds of virtual time; a wait's TIMEOUT defaults to 10000. '#' starts a
// comment outside quotes.

#ifndef SIM_CONTROL_COMMAND_H
#define SIM_CONTROL_COMMAND_H

#include <cstdint>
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
        Quit,
    };
    Op op = Op::Quit;
    int x = 0, y = 0;             // touch, wait-pixel
    int key = 0;                  // key
    Button button = Button::Left; // button
    int level = 0;                // wait-pixel
    // How long: the hold of touch (none: stays down), key and button; the length of wait;
    // the time-out of the wait-* commands.
    std::optional<uint32_t> ms;
    std::string text; // type, wait-console, wait-screen (bytes, escapes resolved); screenshot
    int line = 0;     // in its script, for messages
};

// A line that is no command: the message says what is wrong (parse_script adds where).
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line of the language; nothing for a blank or comment line. Throws ScriptError.
std::optional<Command> parse_command(std::string_view line);

// A whole script, checked before anything runs. Errors read "NAME:LINE: message".
std::vector<Command> parse_script(std::istream& in, const std::string& name);

// The command as it would be written, for messages ("wait-console \"Dia: \" 10000").
std::string to_string(const Command& command);

} // namespace sim

#endif
