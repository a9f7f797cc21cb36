#include "session/session.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "control/controller.h"
#include "control/monitor.h"
#include "machine/snapshot.h"
#include "session/monitor_input.h"

namespace sim {
namespace {

constexpr int MAX_GUEST_MESSAGES = 50;

struct RunEnded {};

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<OutputFile> open_output(const std::string& path)
{
    try {
        return std::make_unique<OutputFile>(path);
    } catch (const OutputError& e) {
        throw LoadError(std::string("cannot write ") + e.what());
    }
}

} // namespace

Session::Session(SessionOptions options) : o_(std::move(options)) {}

Session::~Session() = default;

bool Session::open()
{
    try {
        read_inputs();
        check_outputs();
        build();
        observe();
        return true;
    } catch (const LoadError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        return false;
    } catch (const std::exception& e) {
        // One message a line: a script's checker reports each bad line.
        std::istringstream lines(e.what());
        for (std::string line; std::getline(lines, line);)
            std::fprintf(stderr, "s3cev40-sim: %s\n", line.c_str());
        return false;
    }
}

void Session::read_inputs()
{
    program_ = Program::read(o_.program);
    pictures_ = {Picture::read(o_.pp, PP_ADDR), Picture::read(o_.frutas, FRUTAS_ADDR)};
    check_layout(*program_, pictures_);
    if (o_.script) {
        const std::vector<uint8_t> bytes = read_file(*o_.script, MAX_SCRIPT_BYTES, "script");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        script_ = parse_script(in, *o_.script);
    }
    // A script that starts from a state (a recording of such a session) names it first.
    state_file_ = o_.load_state;
    if (!script_.empty() && script_.front().op == Command::Op::LoadState && !script_.front().when) {
        if (state_file_)
            throw LoadError("--load-state and the script's load-state both name a state");
        state_file_ = script_.front().text;
        script_.erase(script_.begin());
    }
    if (state_file_ && o_.pictures_given)
        std::fprintf(stderr, "s3cev40-sim: --pp and --frutas are not used with a saved state: "
                             "the pictures are those in the memory of %s\n",
                     state_file_->c_str());
    if (state_file_) {
        try {
            state_ = read_state_file(*state_file_);
        } catch (const StateError& e) {
            throw LoadError(*state_file_ + ": " + e.what());
        }
    }
}

bool Session::script_ends_run() const
{
    const InteractiveOptions& i = o_.interactive;
    return !o_.paced && !o_.monitor && !o_.web && !o_.run_for_ms && !i.window && !i.gdb_port &&
           !i.screenshot_after_ms && i.serial == SerialLine::Terminal;
}

// Every file the run will write can be: checked before anything starts, not only when the
// run comes to it. A script's screenshots and states are checked too.
void Session::check_outputs() const
{
    std::vector<std::pair<const char*, std::string>> outputs;
    const auto add = [&](const char* what, const std::optional<std::string>& path) {
        if (path && !path->empty())
            outputs.emplace_back(what, *path);
    };
    add("the state", o_.save_state);
    add("the recording", o_.record);
    add("the waveforms", o_.vcd);
    add("the profile", o_.profile);
    add("the coverage", o_.evidence.coverage);
    add("the report", o_.evidence.report);
    add("the JSON report", o_.evidence.report_json);
    add("the trace", o_.trace_file);
    add("the serial log", o_.interactive.serial_log);
    if (o_.interactive.screenshot_after_ms)
        add("the screenshot", o_.interactive.screenshot_file);
    for (const Command& c : script_) {
        if (c.op == Command::Op::Screenshot)
            add("the script's screenshot", c.text);
        if (c.op == Command::Op::SaveState)
            add("the script's state", c.text);
    }
    std::string errors;
    for (const auto& [what, path] : outputs)
        if (const std::string problem = output_problem(path); !problem.empty())
            errors += std::string(errors.empty() ? "" : "\n") + "cannot write " + what + " " + problem;
    if (!errors.empty())
        throw std::runtime_error(errors);
}

void Session::build()
{
    machine_ = std::make_unique<Machine>(o_.cpi);
    machine_->set_fast_paths(!o_.exact);
    machine_->load(*program_, pictures_);
    // Each output is written whole at the end of the run, or not at all when the run fails
    // to start (sim/output/output_file.h).
    if (o_.record) {
        record_file_ = open_output(*o_.record);
        recorder_ = std::make_unique<Recorder>(*machine_, record_file_->ostream(),
                                               state_file_.value_or(""));
    }
    if (state_file_) {
        try {
            machine_->load_state(state_);
        } catch (const StateError& e) {
            throw LoadError(*state_file_ + ": " + e.what());
        }
    }
    if (!state_file_ || o_.rtc || o_.rtc_now) {
        std::tm start{};
        if (o_.rtc) {
            start = *o_.rtc;
        } else {
            const time_t now = std::time(nullptr);
            localtime_r(&now, &start);
        }
        machine_->board().set_rtc(start);
    }
}

void Session::observe()
{
    Machine& machine = *machine_;
    if (o_.profile)
        profiler_ = std::make_unique<Profiler>(machine);
    if (o_.trace) {
        if (o_.trace_file)
            trace_file_ = open_output(*o_.trace_file);
        tracer_ = std::make_unique<Tracer>(machine, *o_.trace, trace_file_ ? trace_file_->stream() : stderr);
    }
    if (o_.evidence.any()) {
        evidence_ = std::make_unique<Evidence>(machine, o_.evidence);
        evidence_->on_warning() = [](const std::string& m) {
            std::fprintf(stderr, "s3cev40-sim: %s\n", m.c_str());
        };
    }
    if (o_.vcd) {
        std::string error;
        vcd_ = VcdRecorder::open(*o_.vcd, machine, error);
        if (!vcd_)
            throw LoadError("cannot write the waveforms " + error);
    }
    machine.on_fault = [this](const Fault& f) {
        std::fprintf(stderr, "\ns3cev40-sim: %s", f.report().c_str());
        if (o_.exit_on_fault && !ending_fault_) {
            ending_fault_ = f;
            machine_->request_stop();
        }
    };
    machine.on_message = [this](const std::string& m) {
        if (++guest_messages_ <= MAX_GUEST_MESSAGES)
            std::fprintf(stderr, "s3cev40-sim: %s%s\n", m.c_str(),
                         guest_messages_ == MAX_GUEST_MESSAGES ? " (further guest errors are not shown)"
                                                               : "");
    };
    try {
        font_ = program_font(*program_);
    } catch (const ControlError&) {
    }
    // The firmware's touch calibration starts over without a word: the run says so.
    if (font_)
        calibration_.emplace(machine, *font_);
}

int Session::run(const std::function<bool()>& stop)
{
    const auto stopped = [&] { return (stop && stop()) || ending_fault_; };
    // With GDB, a run of the monitor's kind serves GDB's `monitor` commands, when the
    // program lets the control language read its screen.
    const bool gdb_commands = o_.interactive.gdb_port && font_;
    const std::optional<int> status = o_.script || o_.monitor || gdb_commands || o_.web
                                          ? run_controlled(stopped)
                                          : run_front_ends(stopped);
    if (!status)
        return EXIT_BAD_FILE;
    return finish(ending_fault_ ? EXIT_FAULT : *status);
}

InteractiveOptions Session::front_end_options() const
{
    InteractiveOptions options = o_.interactive;
    options.paced = o_.paced;
    options.end = o_.run_for_ms ? cycles_from_ms(*o_.run_for_ms) : NEVER;
    return options;
}

std::optional<int> Session::run_front_ends(const std::function<bool()>& stop)
{
    // (A state goes on from wherever it was taken, mostly past the calibration.)
    if (!o_.interactive.window && !o_.interactive.screenshot_after_ms && !o_.run_for_ms &&
        !state_file_)
        std::fprintf(stderr,
                     "s3cev40-sim: nothing in this run can touch the screen: the firmware will "
                     "wait at its touch calibration prompt; run with --window, --monitor (then "
                     "type touch X Y 50) or --script FILE\n");
    const std::function<void()> after_slice =
        calibration_ ? std::function<void()>([this] { watch_calibration(); }) : nullptr;
    const double wall_start = wall_seconds();
    const RunOutcome outcome = run_interactive(*machine_, front_end_options(), stop, after_slice);
    if (outcome == RunOutcome::NotStarted)
        return std::nullopt;
    if (o_.stats)
        print_stats(wall_start);
    return outcome == RunOutcome::OutputFailed ? EXIT_BAD_FILE : 0;
}

void Session::watch_calibration()
{
    if (calibration_->look())
        std::fprintf(stderr,
                     "s3cev40-sim: the touch calibration starts over: a mark was read away "
                     "from where it was drawn (touch each mark on its square for at least %u "
                     "ms; a touch on the start prompt still held when the first mark shows "
                     "is read as that mark)\n",
                     MIN_TOUCH_HOLD_MS);
}

// What a controlled run's steps share, living as long as the run.
struct Session::ControlledRun {
    InteractiveSession& front_ends;
    Controller& control;
    WebServer* web;
    const std::function<bool()>& stop;
    bool monitoring = false, gdb_command = false, gdb_quit = false;

    bool stop_run() const { return gdb_quit || stop(); }
};

// The controller drives the board through the same front-ends as an interactive run (pacing
// unless --unpaced, the serial console, and the window and the GDB server when asked for),
// which serves them between steps of at most 10 ms. With the monitor on standard input and
// the console on the terminal, the terminal only shows the serial output.
std::optional<int> Session::run_controlled(const std::function<bool()>& stop)
{
    InteractiveOptions options = front_end_options();
    options.serial_input = !o_.monitor || o_.monitor_port;
    MonitorInput input(o_.monitor_port);
    if (!open_monitor_port(input))
        return std::nullopt;
    InteractiveSession front_ends(*machine_, options);
    if (calibration_)
        front_ends.after_slice = [this] { watch_calibration(); };
    if (!front_ends.open(stop))
        return std::nullopt;

    Controller control(*machine_);
    listen_to_controller(control);
    // The machine's fault report is as it was once the page's server is gone.
    struct FaultReport {
        Machine& machine;
        std::function<void(const Fault&)> report = machine.on_fault;
        ~FaultReport() { machine.on_fault = report; }
    } restore_fault_report{*machine_};
    std::unique_ptr<WebServer> web;
    if (o_.web && !(web = serve_web(control, front_ends)))
        return std::nullopt;

    ControlledRun run{front_ends, control, web.get(), stop};
    let_controller_advance(run);
    Monitor gdb_monitor(control);
    serve_gdb_commands(run, gdb_monitor);
    return drive_controlled(run, input);
}

bool Session::open_monitor_port(MonitorInput& input) const
{
    if (!o_.monitor_port)
        return true;
    const std::string error = input.open(*o_.monitor_port);
    if (error.empty())
        return true;
    std::fprintf(stderr, "s3cev40-sim: monitor: %s\n", error.c_str());
    return false;
}

void Session::listen_to_controller(Controller& control)
{
    if (recorder_)
        control.on_command = [this](const Command& c) { recorder_->note(c); };
    if (evidence_)
        control.report = [this] { return evidence_->report(); };
}

// The page's server is polled whenever the front-ends take their inputs; the driver's
// commands run between the board's steps.
std::unique_ptr<WebServer> Session::serve_web(Controller& control, InteractiveSession& front_ends)
{
    auto web = std::make_unique<WebServer>(control);
    const std::string error = web->listen(*o_.web);
    if (!error.empty()) {
        std::fprintf(stderr, "s3cev40-sim: web: %s\n", error.c_str());
        return nullptr;
    }
    std::fprintf(stderr, "s3cev40-sim: the board's page on %s\n", web->url().c_str());
    web->speed = [&front_ends] { return front_ends.speed(); };
    web->paced = [&front_ends] { return front_ends.paced(); };
    web->set_paced = [&front_ends](bool on) { front_ends.set_paced(on); };
    WebServer* server = web.get();
    front_ends.on_inputs = [server] { server->poll(); };
    machine_->on_fault = [report = machine_->on_fault, server](const Fault& f) {
        if (report)
            report(f);
        server->fault(f.report());
    };
    return web;
}

// The monitor must not wait for GDB to let the core go: a command that needs time then
// fails with the reason, and the monitor goes on reading. A command from GDB's `monitor`
// runs the board for its time although GDB holds the core.
void Session::let_controller_advance(ControlledRun& run) const
{
    run.control.advance = [this, &run](Cycle until) {
        InteractiveSession& front_ends = run.front_ends;
        const auto stop_run = [&run] { return run.stop_run(); };
        std::string why;
        if (run.gdb_command) {
            if (!front_ends.run_for_gdb(until, why))
                throw ControlError(why);
            return;
        }
        if (front_ends.advance(until, stop_run, run.monitoring) && machine_->now() >= until)
            return;
        if (run.monitoring && !stop_run() && !(why = front_ends.held()).empty())
            throw ControlError(why);
        throw RunEnded{};
    };
    run.control.held = [&run] {
        return run.monitoring && !run.gdb_command ? run.front_ends.held() : std::string();
    };
    // A long `step`: a signal ends the run as it ends a wait, GDB's Ctrl-C the command.
    run.control.interrupted = [&run] {
        if (run.stop_run())
            throw RunEnded{};
        return run.gdb_command && run.front_ends.gdb_interrupted();
    };
}

void Session::serve_gdb_commands(ControlledRun& run, Monitor& gdb_monitor) const
{
    run.front_ends.serve_gdb_commands([&run, &gdb_monitor](const std::string& line) {
        std::ostringstream out;
        run.gdb_command = true;
        run.gdb_quit = !gdb_monitor.run_line(line, out) || run.gdb_quit;
        run.gdb_command = false;
        return out.str();
    });
}

int Session::drive_controlled(ControlledRun& run, MonitorInput& input)
{
    InteractiveSession& front_ends = run.front_ends;
    Controller& control = run.control;
    WebServer* web = run.web;
    const auto stop_run = [&run] { return run.stop_run(); };
    // Steps of the board for the monitor and the page, with the page driver's commands run
    // between them.
    const Cycle slice = cycles_from_ms(10);
    const auto step = [&] {
        const Cycle until = machine_->now() + slice;
        return (!web || web->run_pending()) && front_ends.advance(until, stop_run, true) &&
               (machine_->now() >= until || !front_ends.held().empty());
    };
    const auto hold = [&] {
        return (!web || web->run_pending()) && !stop_run() && front_ends.serve(10);
    };

    const double wall_start = wall_seconds();
    int status = 0;
    try {
        const bool go_on = !o_.script || control.run_script(script_, *o_.script, std::cout);
        run.monitoring = o_.monitor || web != nullptr;
        if (go_on && o_.monitor) {
            Monitor monitor(control);
            run_monitor(monitor, control, input, step, hold);
        } else if (go_on && web) {
            while (control.paused() ? hold() : step()) {
            }
        } else if (go_on && !control.paused() && !script_ends_run()) {
            // On until the run is to end: the window closed, Ctrl-], a signal, a fault with
            // --exit-on-fault, --run-for, the screenshot taken, GDB's `monitor quit`.
            front_ends.advance(NEVER, stop_run);
        }
    } catch (const RunEnded&) {
    } catch (const ControlError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        status = EXIT_SCRIPT;
    }
    if (!front_ends.finish())
        status = EXIT_BAD_FILE;
    if (o_.stats)
        print_stats(wall_start);
    return status;
}

void Session::print_stats(double wall_start) const
{
    const double wall = wall_seconds() - wall_start;
    const double seconds = static_cast<double>(machine_->now()) / MCLK_HZ;
    std::fprintf(stderr,
                 "s3cev40-sim: %.3f s of virtual time in %.3f s of wall time: %.1f times real "
                 "time; %.1f M instructions, %.3f s skipped in idle loops\n",
                 seconds, wall, wall > 0 ? seconds / wall : 0.0,
                 static_cast<double>(machine_->cpu().instructions()) / 1e6,
                 static_cast<double>(machine_->cpu().idle_cycles()) / MCLK_HZ);
}

int Session::finish(int status)
{
    std::vector<std::string> errors;
    if (recorder_) {
        recorder_->finish();
        if (!record_file_->commit())
            errors.push_back("cannot write the recording " + record_file_->error());
    }
    if (trace_file_ && !trace_file_->commit())
        errors.push_back("cannot write the trace " + trace_file_->error());
    std::string error;
    if (profiler_ && !profiler_->write(*o_.profile, error))
        errors.push_back("cannot write the profile " + error);
    if (vcd_ && !vcd_->finish())
        errors.push_back("cannot write the waveforms " + vcd_->error());
    if (evidence_)
        if (const std::string problem = evidence_->write(); !problem.empty())
            errors.push_back("cannot write " + problem);
    if (o_.save_state) {
        try {
            write_state_file(*o_.save_state, machine_->save_state());
        } catch (const OutputError& e) {
            errors.push_back(std::string("cannot save the state ") + e.what());
        }
    }
    for (const std::string& e : errors)
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.c_str());
    return errors.empty() ? status : EXIT_BAD_FILE;
}

} // namespace sim
