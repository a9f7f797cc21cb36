// The monitor: control commands one a line, from a person at a terminal or a program on a
// socket, each answered. An answer is the command's result lines, if it has any, then one
// line that ends it: "ok", or "error: REASON" (for a line that is no command, or a command
// that failed; what the console and the screen showed then comes before it). Blank and
// comment lines are no commands and get no answer.
//
// Input is taken as it arrives, in pieces of any size: each byte is looked at once, and a line
// longer than MAX_LINE bytes is refused whole without being kept (its start is quoted).

#ifndef SIM_CONTROL_MONITOR_H
#define SIM_CONTROL_MONITOR_H

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "control/controller.h"

namespace sim {

class Monitor {
public:
    static constexpr size_t MAX_LINE = 4096;

    explicit Monitor(Controller& control) : control_(control) {}

    // Bytes of the input; every line they complete is run and answered on out. false once a
    // quit has run: the bytes after it are not looked at.
    bool feed(std::string_view bytes, std::ostream& out);
    // A new connection: what the last one left of a line is dropped.
    void restart();
    // One line, answered on out. false for quit.
    bool run_line(std::string_view line, std::ostream& out);

private:
    bool end_line(std::ostream& out);

    Controller& control_;
    std::string line_;     // the line so far, at most MAX_LINE bytes
    size_t line_size_ = 0; // its length, also past MAX_LINE
};

} // namespace sim

#endif
