// An interactive run of the virtual board for a person: virtual time paced to the wall
// clock, the window (or, without a display, none: the run says so and goes on headless), the
// serial console in the terminal or on a pseudo-terminal, and the GDB server. The run ends
// when the window is closed, Ctrl-] is typed in the terminal, or GDB kills it.

#ifndef SIM_UI_INTERACTIVE_H
#define SIM_UI_INTERACTIVE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/machine.h"

namespace sim {

struct InteractiveOptions {
    bool window = false;
    int scale = 2;
    bool serial_pty = false;          // else the terminal that started the program
    std::optional<uint16_t> gdb_port; // serve GDB on 127.0.0.1:port
    bool gdb_wait = false;            // hold the core at reset until GDB continues
    // Saves the face (the window's picture, drawn with or without a window) as a PNG file
    // once this much virtual time has passed, then ends the run.
    std::optional<uint32_t> screenshot_after_ms;
    std::string screenshot_file;
    std::string name = "S3CEV40 virtual board"; // the window's title
    bool paced = true;                          // else as fast as the host allows
    Cycle end = NEVER;                          // the run ends at this virtual time
};

// Runs the loaded machine until the user ends the run, the end time is reached or `stop`
// (looked at between slices of at most 10 ms of virtual time) says so. false when something
// could not be set up or the screenshot could not be written (the message is on stderr).
bool run_interactive(Machine& machine, const InteractiveOptions& options,
                     const std::function<bool()>& stop = {});

} // namespace sim

#endif
