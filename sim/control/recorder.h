// A recording of a session: every input that reaches the board (touches, keys, push buttons,
// serial bytes, the clock set), whichever front-end it came from (the window, the monitor, the
// terminal or pseudo-terminal, a script), and the monitor's commands that look at the board
// (screenshot, save-state), each as a control-language line at its virtual time: "at TIME
// COMMAND". Played with --script on the same program, pictures and state, it gives the same
// run: the same console bytes at the same virtual times and the same last picture. A session
// from a saved state starts its recording with load-state.

#ifndef SIM_CONTROL_RECORDER_H
#define SIM_CONTROL_RECORDER_H

#include <ostream>
#include <string>

#include "control/command.h"
#include "core/listeners.h"
#include "machine/machine.h"

namespace sim {

class Recorder {
public:
    // Lines go to out, flushed as they are written, from now on. from_state: the state file the
    // session started from ("" for power-on).
    Recorder(Machine& machine, std::ostream& out, const std::string& from_state);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A command run in the session: the ones that reach no input of the board but belong to
    // the session (screenshot, save-state, load-state) are written; the rest show as inputs.
    void note(const Command& command);
    // The end of the session: "at TIME quit".
    void finish();

private:
    void input(const HostInput& input);
    void write(const Command& command);
    void flush_typed();

    Machine& machine_;
    std::ostream& out_;
    // Serial bytes of one moment go in one type command.
    std::string typed_;
    Cycle typed_at_ = 0;
    bool finished_ = false;
    Subscription inputs_;
};

} // namespace sim

#endif
