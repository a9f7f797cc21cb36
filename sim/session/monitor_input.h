// Where the monitor's commands come from: standard input, or connections to a loopback port
// one after another; and the monitor's loop, which runs them as they arrive.

#ifndef SIM_SESSION_MONITOR_INPUT_H
#define SIM_SESSION_MONITOR_INPUT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/controller.h"
#include "control/monitor.h"
#include "ui/loopback_port.h"
#include "ui/serial_console.h"

namespace sim {

class MonitorInput {
public:
    // On the port, or without one on standard input.
    explicit MonitorInput(std::optional<uint16_t> port);
    // Listens on the port: "" or what went wrong.
    std::string open(uint16_t port);
    // Waits at most timeout_ms for bytes; false once the input has ended, or Ctrl-] was
    // typed on standard input (a terminal hands its line over at once then). A new connection
    // starts the monitor's line afresh. Gives at most one line (to its line feed) at a time and
    // reads no more while it holds a whole one, so that a peer's backlog waits in its socket
    // and the port is served between its commands.
    bool read(Monitor& monitor, std::string& bytes, int timeout_ms);
    void answer(const std::string& text);

private:
    // What is read at most at once: a line and more.
    static constexpr size_t READ_PIECE = 2 * Monitor::MAX_LINE;

    std::unique_ptr<LoopbackPort> port_;
    std::unique_ptr<QuitKeyEndsLines> quit_key_; // on standard input, once it is read
    std::string pending_; // read, not yet given
};

// Commands run as they arrive, the board running on between them unless the monitor paused
// it; every command is answered. Ends at quit, at the end of the input, or when step() (or,
// paused, hold()) says the run is over.
void run_monitor(Monitor& monitor, const Controller& control, MonitorInput& input,
                 const std::function<bool()>& step, const std::function<bool()>& hold);

} // namespace sim

#endif
