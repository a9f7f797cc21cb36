// A run of the virtual board as the command line asks for it, from the files it names to the
// outputs it writes. open() reads and checks every file first: nothing starts unless all of
// them are good. Then it builds the machine, loads the program, the pictures and a saved
// state, and puts on the observers asked for (recording, profile, trace, waveforms, the
// firmware's coverage and report, fault and guest-error reports, the calibration's
// start-overs). run() drives the board: the front-ends
// alone (ui/interactive.h), or with the control language's controller when a script, the
// monitor or GDB's `monitor` commands drive it too; then it writes every output, whole.

#ifndef SIM_SESSION_SESSION_H
#define SIM_SESSION_SESSION_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/calibration_watch.h"
#include "control/command.h"
#include "control/recorder.h"
#include "machine/loader.h"
#include "machine/machine.h"
#include "observe/evidence.h"
#include "observe/profiler.h"
#include "observe/tracer.h"
#include "observe/vcd_recorder.h"
#include "output/output_file.h"
#include "ui/interactive.h"
#include "web/web_server.h"

namespace sim {

class Controller;
class Monitor;
class MonitorInput;

// The exit statuses of a run.
constexpr int EXIT_BAD_FILE = 1; // a file not loaded or not written, a port not served
constexpr int EXIT_USAGE = 2;    // a bad option
constexpr int EXIT_FAULT = 3;    // a fault, with exit_on_fault
constexpr int EXIT_SCRIPT = 4;   // a command of the control language that failed

struct SessionOptions {
    std::string program, pp, frutas; // the firmware and its two pictures
    bool pictures_given = false;     // pp or frutas named, not the defaults
    std::optional<std::tm> rtc;      // the clock's start, else the host's local time
    bool rtc_now = false;            // the host's clock also over a loaded state
    double cpi = DEFAULT_CYCLES_PER_INSTRUCTION;
    bool paced = true;
    bool exact = false; // no fast paths
    std::optional<uint64_t> run_for_ms;
    bool exit_on_fault = false;
    InteractiveOptions interactive;
    std::optional<std::string> script;
    bool monitor = false;
    std::optional<uint16_t> monitor_port; // the monitor on 127.0.0.1:port, not standard input
    std::optional<WebAddress> web;        // the board's page and its protocol served there
    bool stats = false;
    std::optional<std::string> vcd, profile, load_state, save_state, record;
    std::optional<TraceOptions> trace;
    std::optional<std::string> trace_file;
    EvidenceOptions evidence; // line coverage, stack depths and interrupt timing
    bool help = false;        // --help: print the usage, run nothing
};

class Session {
public:
    explicit Session(SessionOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads and checks every file named, then builds the board. false when something is
    // wrong, each problem a line on standard error (a file not read, a script's bad lines,
    // outputs that cannot be written), with nothing started.
    bool open();
    // The run to its end, stop() looked at between slices of virtual time (a signal), then
    // every output written; the exit status.
    int run(const std::function<bool()>& stop);

    Machine& machine() { return *machine_; }

private:
    void read_inputs();
    void check_outputs() const;
    void build();
    void observe();
    // The board driven by the front-ends alone, or with the controller; no status when the
    // run could not be set up.
    std::optional<int> run_front_ends(const std::function<bool()>& stop);
    std::optional<int> run_controlled(const std::function<bool()>& stop);
    // What the steps of a controlled run share: the front-ends, the controller, the page's
    // server, and whether the monitor or GDB's `monitor` gives the command that runs.
    struct ControlledRun;
    // The monitor on its port, when it has one; false when that port cannot be served.
    bool open_monitor_port(MonitorInput& input) const;
    // The recording and the report follow the controller's commands.
    void listen_to_controller(Controller& control);
    // The board's page served through the front-ends; null when it cannot listen.
    std::unique_ptr<WebServer> serve_web(Controller& control, InteractiveSession& front_ends);
    // How the controller's commands take the board's time, from the monitor, the script or GDB.
    void let_controller_advance(ControlledRun& run) const;
    void serve_gdb_commands(ControlledRun& run, Monitor& gdb_monitor) const;
    // The script, then the monitor, the page or the run to its end; the status.
    int drive_controlled(ControlledRun& run, MonitorInput& input);
    InteractiveOptions front_end_options() const;
    // An unpaced run whose script ended without quit, with nothing to serve and no end of
    // its own, would spin a core for ever: it ends there.
    bool script_ends_run() const;
    // Says when the firmware's touch calibration starts over.
    void watch_calibration();
    void print_stats(double wall_start) const;
    // The recording, the trace, the profile, the waveforms, the coverage and report and the
    // state, each written whole;
    // status, or EXIT_BAD_FILE for one that was not.
    int finish(int status);

    SessionOptions o_;
    std::optional<Program> program_;
    std::vector<Picture> pictures_;
    std::vector<Command> script_;
    std::optional<std::string> state_file_; // --load-state's, or the script's first line's
    std::vector<uint8_t> state_;

    std::unique_ptr<Machine> machine_;
    std::unique_ptr<OutputFile> record_file_, trace_file_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Tracer> tracer_;
    std::unique_ptr<VcdRecorder> vcd_;
    std::unique_ptr<Evidence> evidence_;
    std::optional<Fault> ending_fault_;
    int guest_messages_ = 0;
    // The control language reads the screen with the program's font, when it has one.
    std::optional<FontTable> font_;
    std::optional<CalibrationWatch> calibration_;
};

} // namespace sim

#endif
