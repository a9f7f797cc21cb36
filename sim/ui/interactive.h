// An interactive run of the virtual board for a person: virtual time paced to the wall
// clock, the window (or, without a display, none: the run says so and goes on headless), the
// serial console in the terminal or on a pseudo-terminal, and the GDB server. The run ends
// when the window is closed, Ctrl-] is typed in the terminal, or GDB kills it.

#ifndef SIM_UI_INTERACTIVE_H
#define SIM_UI_INTERACTIVE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/machine.h"

namespace sim {

// Where the board's serial line goes.
enum class SerialLine {
    Terminal, // the terminal that started the program
    Pty,      // a new pseudo-terminal
    Tcp,      // 127.0.0.1:serial_port
};

struct InteractiveOptions {
    bool window = false;
    int scale = 2;
    SerialLine serial = SerialLine::Terminal;
    uint16_t serial_port = 0; // with SerialLine::Tcp (0: a free port, printed)
    bool serial_wait = false; // the board starts once a terminal or a peer is attached
    bool serial_input = true; // false: standard input is the owner's, the terminal only shows
    std::string serial_log;   // every byte of the line, both ways, to this file ("": none)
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

// The run, step by step, for an owner that also drives the board (a script): it sets up
// the console, the GDB server and the window, then advances virtual time as asked, serving
// them on the way.
class InteractiveSession {
public:
    InteractiveSession(Machine& machine, const InteractiveOptions& options);
    ~InteractiveSession();
    InteractiveSession(const InteractiveSession&) = delete;
    InteractiveSession& operator=(const InteractiveSession&) = delete;

    // false when the console or the GDB server cannot be set up (the message is on
    // stderr). A window that cannot be opened is reported and the run goes on headless.
    // With serial_wait it returns once a terminal is attached, or stop() said so (the run is
    // then over).
    bool open(const std::function<bool()>& stop = {});
    // Runs until virtual time `until` or until `stop` (looked at between slices of at most
    // 10 ms of virtual time) says so. false once the run is over: the window was closed,
    // Ctrl-] typed, GDB killed the run, or the screenshot of --screenshot-after was taken.
    // While GDB holds the core it serves the window, the console and GDB and waits for GDB
    // to let go, or with return_when_held comes back after a short wait (held() says why).
    bool advance(Cycle until, const std::function<bool()>& stop = {},
                 bool return_when_held = false);
    // Why the core cannot run now ("" when it can): GDB holds it, or holds it at a fault.
    std::string held() const;
    // Serves the window, the console and GDB without running the board, waiting at most
    // timeout_ms for input: an owner that holds the board still calls this meanwhile. false
    // once the run is over.
    bool serve(int timeout_ms);
    // GDB's `monitor` commands go to command, which returns what they print.
    void serve_gdb_commands(std::function<std::string(const std::string&)> command);
    // From a GDB command that needs virtual time: runs the board to `until` (as fast as the
    // host allows) although GDB holds the core. false, with why, when a breakpoint,
    // watchpoint or fault stopped the core first (GDB learns of it at its next continue or
    // step).
    bool run_for_gdb(Cycle until, std::string& why);
    // While a GDB `monitor` command runs: GDB interrupted it (false without GDB). Tells GDB
    // now and then that the command goes on.
    bool gdb_interrupted();

    // Ends the run's outputs, the serial log written whole. false when anything went wrong
    // (the screenshot, if asked for, or the log not written; the message is on stderr).
    bool finish();

    // Called after each slice of virtual time the session runs (10 ms, up to 64 s while an
    // unpaced board runs far ahead): for an owner's look at the board.
    std::function<void()> after_slice;
    // Called whenever the session takes its inputs (between slices, and while it waits): an
    // owner's own front-end (the web page) serves its peers there.
    std::function<void()> on_inputs;

    // Virtual time paced to the wall clock, or run as fast as the host allows; the speed
    // reached (virtual seconds per wall second, over the last half second).
    bool paced() const { return options_.paced; }
    void set_paced(bool paced);
    double speed() const;

private:
    struct Parts;
    bool open_serial();
    // A byte the board sends, for the console and the log (open() listens to the board's
    // serial output with it).
    void serial_out(uint8_t byte);
    // The cycles to run next on the way to until: at most a slice, and no further than the
    // release the window owes a short press, which ran() then gives the board.
    Cycle slice(Cycle until) const;
    // After each slice run: the window's releases due, then after_slice.
    void ran();
    // Takes what the window, the console and GDB have sent; false once the run is over.
    bool take_inputs();
    Machine& machine_;
    InteractiveOptions options_;
    std::unique_ptr<Parts> parts_;
    bool over_ = false;
    bool ok_ = true;
};

// How a run went: to its end; to its end, but the screenshot or the serial log could not be
// written; or not at all, since something could not be set up (its outputs are then left
// unwritten too).
enum class RunOutcome { Ended, OutputFailed, NotStarted };

// A whole run: open(), then advance() to options.end, with after_slice as the session's.
RunOutcome run_interactive(Machine& machine, const InteractiveOptions& options,
                     const std::function<bool()>& stop = {},
                     const std::function<void()>& after_slice = {});

} // namespace sim

#endif
