// s3cev40-sim: the fruit checkout firmware on the virtual S3CEV40 board.
//
// Everything named on the command line is read and checked first; a bad option or file is
// one message and exit status 2 (usage) or 1 (file), with nothing started. Then the board
// runs (ui/interactive.h), its serial console on the terminal or a pseudo-terminal, in a
// window with --window, served to GDB with --gdb, virtual time paced to the wall clock
// unless --unpaced. A script (--script) or the monitor (--monitor, commands on standard
// input) can drive the board with the control language meanwhile.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/calibration_watch.h"
#include "control/command.h"
#include "control/controller.h"
#include "control/monitor.h"
#include "control/recorder.h"
#include "machine/loader.h"
#include "machine/machine.h"
#include "machine/snapshot.h"
#include "observe/profiler.h"
#include "observe/tracer.h"
#include "observe/vcd_recorder.h"
#include "output/output_file.h"
#include "testing/commands.h"
#include "ui/interactive.h"
#include "ui/loopback_port.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_FAULT = 3;
constexpr int EXIT_SCRIPT = 4;
constexpr int MAX_GUEST_MESSAGES = 50;
// Far more than any script a person or a test writes; a device or a pipe stops there.
constexpr size_t MAX_SCRIPT_BYTES = 1024 * 1024;

const char* const USAGE = R"(Usage: s3cev40-sim [OPTION]... [PROGRAM.elf]
       s3cev40-sim test [OPTION]... FILE...   (scenario tests; test --help)
       s3cev40-sim soak [OPTION]...           (random sessions checked; soak --help)
Runs the fruit checkout firmware on the virtual S3CEV40 board (S3C44B0X at 64 MHz).

  --pp FILE           welcome picture, a 4-bit 320 x 240 BMP, placed at 0x0c210000
                      (default: )" ASSETS_DIR R"(/pp.bmp)
  --frutas FILE       fruit menu picture, placed at 0x0c220000
                      (default: )" ASSETS_DIR R"(/frutas.bmp)
  --serial stdio|pty[,wait]|tcp:PORT[,wait]
                      the serial console on this terminal (the default; Ctrl-] ends the
                      run), on a new pseudo-terminal whose path is printed with a picocom
                      line to attach, or on 127.0.0.1:PORT (0: a free port, printed), one
                      peer at a time; with ",wait" the board starts once one is attached
  --serial-log FILE   every byte of the serial line, both ways, with its virtual time
  --rtc "YYYY-MM-DD HH:MM:SS"|now
                      start the real-time clock there, or at the host's local time (the
                      default, except that a state loaded keeps its own clock)
  --cpi N             MCLK cycles per instruction (default 6: about 10.7 million
                      instructions a second, an ARM7TDMI running from the board's 16-bit
                      SDRAM with the cache off)
  --unpaced           run as fast as the host allows instead of at the board's speed
  --exact             run every instruction in the engine: no skip of idle or repeating
                      loops, no loop run on the host (the same run, only slower; a check of
                      those fast paths)
  --window            show the board in a window (LCD, LEDs, seven-segment display,
                      keypad, push buttons; F1 there lists the keys); without a display
                      the run says so and goes on headless. A click or key press there is
                      held at least 50 ms on the LCD and 40 ms on a key, of virtual time
  --scale N           the window's LCD at N times its 320 x 240 pixels (default 2)
  --screenshot-after MS FILE
                      after MS milliseconds of virtual time save the window's picture (it
                      is drawn also without a window) as a PNG file, and end the run
  --gdb PORT          serve gdb-multiarch on 127.0.0.1:PORT (0: a free port, printed)
  --gdb-wait          with --gdb: the core waits at reset until GDB continues it
  --run-for MS        end after MS milliseconds of virtual time
  --exit-on-fault     end at the first fault (exit status 3)
  --script FILE       run the control commands of FILE (checked whole before the board
                      starts); the run ends at its quit, or goes on after its last line
  --monitor [tcp:PORT]
                      read control commands from standard input, one a line, answering
                      each on standard output ("ok", or its result then "ok", or "error:
                      REASON"); its end ends the run. With --serial stdio the board's serial
                      output is shown there too and its input is `type`. With tcp:PORT the
                      commands come from connections to 127.0.0.1:PORT instead (0: a free
                      port, printed), one at a time; a connection's end does not end the run
  --vcd FILE          record the board's lines (LEDs, seven segments, buttons, keypad, touch
                      panel, interrupt requests, UART0's TXD and RXD bit by bit) as a Value
                      Change Dump on virtual time
  --profile FILE      write where the firmware spent its cycles as folded stacks
                      (main;checkoutPass;lcd_clear CYCLES), for flamegraph.pl or speedscope
  --load-state FILE   start from the board state saved in FILE (by --save-state or the
                      save-state command) instead of from power-on; a state of another
                      program build, another format, truncated or corrupted is refused
  --save-state FILE   at the end of the run (quit, --run-for, the end of the input) save
                      the whole board to FILE (the format: docs/state-format.md)
  --record FILE       write every input reaching the board (window, monitor, serial
                      console, script) at its virtual time to FILE, as a script that
                      --script replays to the same run
  --trace LIST        trace irq (entries with their source, returns), exceptions (undefined
                      instructions, SWIs, aborts, the default handler) and mmio (every
                      register access with its name, value and PC; mmio:FIRST-LAST for a
                      range), comma-separated, on virtual time, to standard error
  --trace-file FILE   the trace to FILE instead
  --stats             at the end, the virtual and the wall time of the run, their ratio,
                      the instructions run and the time skipped in idle loops
  --help              this text

PROGRAM defaults to )" FRUTA_ELF R"(.
Faults (an access outside the memory map, a jump into nowhere, an undefined instruction, a
default handler reached, the watchdog) are reported on standard error with the PC, the
address and the registers. Exit status: 0 at the end of the run, 1 for a file that cannot be
loaded or written or a GDB port that cannot be served, 2 for a bad option, 3 for a fault
with --exit-on-fault, 4 for a script command that failed (a wait that timed out, a
screenshot not written).
Every file the run writes is checked when it starts. A regular file is written whole at the
end (beside itself, then renamed over the old one), or left as it was when the run fails; a
symbolic link is written through, a FIFO or a character device written directly and never
replaced; a write that fails names the file (status 1).

Control commands of --script and --monitor, one a line (times in ms of virtual time; a wait
times out after 10000 unless given a TIMEOUT; "at TIME COMMAND" runs COMMAND at TIME ms since
power-on; the expect-* look without waiting, and a failed one is status 4):
)";

// After the commands.
const char* const USAGE_END = R"(A key is held at least 40 ms and a touch at least 50 ms (touch X Y then release, too), the
shortest presses the firmware reads; the calibration's start prompt wants a short tap (touch X Y
50), since a touch still held when the first mark appears is read as that mark.
)";

struct Options {
    std::string program = FRUTA_ELF;
    std::string pp = ASSETS_DIR "/pp.bmp";
    std::string frutas = ASSETS_DIR "/frutas.bmp";
    std::optional<std::tm> rtc;
    double cpi = sim::DEFAULT_CYCLES_PER_INSTRUCTION;
    bool paced = true;
    bool exact = false;
    std::optional<uint64_t> run_for_ms;
    bool exit_on_fault = false;
    sim::InteractiveOptions interactive;
    std::optional<std::string> script;
    bool monitor = false;
    std::optional<uint16_t> monitor_port; // the monitor on 127.0.0.1:port, not standard input
    bool stats = false;
    std::optional<std::string> vcd;
    std::optional<std::string> profile;
    std::optional<std::string> load_state, save_state, record;
    bool rtc_now = false; // --rtc now: the host's clock also over a loaded state
    std::optional<sim::TraceOptions> trace;
    std::optional<std::string> trace_file;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "YYYY-MM-DD HH:MM:SS", a real date of 2000-2099 (the clock keeps a two-digit year).
std::tm parse_rtc(const std::string& text)
{
    if (const auto when = sim::parse_date_time(text))
        return *when;
    throw UsageError("--rtc wants a date and time of 2000-2099 as \"YYYY-MM-DD HH:MM:SS\", not \"" +
                     text + "\"");
}

// 0.25 as 0.25, 1e9 as 1000000000.
std::string number_text(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

double parse_number(const std::string& option, const std::string& text, double low, double high)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high))
        throw UsageError(option + " wants a number from " + number_text(low) + " to " +
                         number_text(high) + ", not \"" + text + "\"");
    return v;
}

uint16_t parse_port(const std::string& option, const std::string& text)
{
    return static_cast<uint16_t>(parse_number(option, text, 0, 65535));
}

// stdio, pty or tcp:PORT, then ",wait" for the two that a terminal attaches to.
void parse_serial(const std::string& text, sim::InteractiveOptions& o)
{
    std::string line = text;
    const size_t comma = line.find(',');
    if (comma != std::string::npos) {
        if (line.substr(comma) != ",wait" || line.substr(0, comma) == "stdio")
            throw UsageError("--serial: only pty and tcp:PORT can wait (\",wait\"), not \"" + text +
                             "\"");
        o.serial_wait = true;
        line.erase(comma);
    }
    if (line == "stdio") {
        o.serial = sim::SerialLine::Terminal;
    } else if (line == "pty") {
        o.serial = sim::SerialLine::Pty;
    } else if (line.rfind("tcp:", 0) == 0) {
        o.serial = sim::SerialLine::Tcp;
        o.serial_port = parse_port("--serial tcp:PORT", line.substr(4));
    } else {
        throw UsageError("--serial wants stdio, pty or tcp:PORT, not \"" + text + "\"");
    }
}

Options parse_options(int argc, char** argv)
{
    Options o;
    bool program_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::cout << USAGE << sim::command_help() << USAGE_END;
            std::exit(0);
        } else if (arg == "--pp") {
            o.pp = value();
        } else if (arg == "--frutas") {
            o.frutas = value();
        } else if (arg == "--serial") {
            parse_serial(value(), o.interactive);
        } else if (arg == "--serial-log") {
            o.interactive.serial_log = value();
        } else if (arg == "--rtc") {
            const std::string v = value();
            o.rtc_now = v == "now";
            if (!o.rtc_now)
                o.rtc = parse_rtc(v);
        } else if (arg == "--cpi") {
            o.cpi = parse_number(arg, value(), 0.25, 100);
        } else if (arg == "--unpaced") {
            o.paced = false;
        } else if (arg == "--exact") {
            o.exact = true;
        } else if (arg == "--run-for") {
            o.run_for_ms = static_cast<uint64_t>(parse_number(arg, value(), 0, 1e9));
        } else if (arg == "--exit-on-fault") {
            o.exit_on_fault = true;
        } else if (arg == "--window") {
            o.interactive.window = true;
        } else if (arg == "--scale") {
            o.interactive.scale = static_cast<int>(parse_number(arg, value(), 1, 8));
        } else if (arg == "--screenshot-after") {
            o.interactive.screenshot_after_ms =
                static_cast<uint32_t>(parse_number(arg, value(), 0, 1e9));
            o.interactive.screenshot_file = value();
        } else if (arg == "--gdb") {
            o.interactive.gdb_port = parse_port(arg, value());
        } else if (arg == "--gdb-wait") {
            o.interactive.gdb_wait = true;
        } else if (arg == "--load-state") {
            o.load_state = value();
        } else if (arg == "--save-state") {
            o.save_state = value();
        } else if (arg == "--record") {
            o.record = value();
        } else if (arg == "--script") {
            o.script = value();
        } else if (arg == "--monitor") {
            o.monitor = true;
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("tcp:", 0) == 0)
                o.monitor_port = parse_port("--monitor tcp:PORT", std::string(argv[++i]).substr(4));
        } else if (arg == "--trace") {
            sim::TraceOptions t;
            std::string error;
            if (!sim::TraceOptions::parse(value(), t, error))
                throw UsageError("--trace: " + error);
            o.trace = t;
        } else if (arg == "--trace-file") {
            o.trace_file = value();
        } else if (arg == "--profile") {
            o.profile = value();
        } else if (arg == "--vcd") {
            o.vcd = value();
        } else if (arg == "--stats") {
            o.stats = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (program_given) {
            throw UsageError("one program only: " + o.program + " and " + arg);
        } else {
            o.program = arg;
            program_given = true;
        }
    }
    if (o.trace_file && !o.trace)
        throw UsageError("--trace-file wants --trace LIST");
    if (o.interactive.gdb_wait && !o.interactive.gdb_port)
        throw UsageError("--gdb-wait wants --gdb PORT");
    return o;
}

volatile std::sig_atomic_t interrupted = 0;

void on_signal(int)
{
    interrupted = 1;
}

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where the monitor's commands come from: standard input, or connections to a loopback port
// one after another. Waits at most timeout_ms for bytes; false once the input has ended.
class MonitorInput {
public:
    explicit MonitorInput(std::optional<uint16_t> port)
        : port_(port ? std::make_unique<sim::LoopbackPort>(
                           "error: the monitor is busy with another connection\n",
                           sim::LoopbackPort::InputEnd::Close)
                     : nullptr)
    {
    }
    // "" or what went wrong.
    std::string open(uint16_t port)
    {
        const std::string error = port_->listen(port);
        if (error.empty())
            std::fprintf(stderr, "s3cev40-sim: monitor on 127.0.0.1:%u\n", port_->port());
        return error;
    }
    bool read(sim::Monitor& monitor, std::string& bytes, int timeout_ms)
    {
        if (port_) {
            const sim::LoopbackPort::Arrivals a = port_->poll(timeout_ms);
            if (a.connected)
                monitor.restart();
            bytes = a.bytes;
            return true;
        }
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, timeout_ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0)
            return false;
        bytes.assign(buf, static_cast<size_t>(n));
        return true;
    }
    void answer(const std::string& text)
    {
        if (port_) {
            port_->send(text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }
    bool on_port() const { return port_ != nullptr; }

private:
    std::unique_ptr<sim::LoopbackPort> port_;
};

// Commands run as they arrive, the board running on between them unless the monitor paused
// it; every command is answered. Ends at quit, at the end of standard input, or when step()
// (or, paused, hold()) says the run is over.
void run_monitor(sim::Monitor& monitor, const sim::Controller& control, MonitorInput& input,
                 const std::function<bool()>& step, const std::function<bool()>& hold)
{
    for (std::string bytes;;) {
        bytes.clear();
        if (!input.read(monitor, bytes, 0))
            return;
        if (!bytes.empty()) {
            std::ostringstream answers;
            const bool go_on = monitor.feed(bytes, answers);
            input.answer(answers.str());
            if (!go_on)
                return;
        } else if (!(control.paused() ? hold() : step())) {
            return;
        }
    }
}

struct RunEnded {};

std::unique_ptr<sim::OutputFile> open_output(const std::string& path)
{
    try {
        return std::make_unique<sim::OutputFile>(path);
    } catch (const sim::OutputError& e) {
        throw sim::LoadError(std::string("cannot write ") + e.what());
    }
}

// Every file the run will write can be: checked before anything starts, not only when the
// run comes to it. A script's screenshots and states are checked too.
void check_outputs(const Options& o, const std::vector<sim::Command>& script)
{
    std::vector<std::pair<const char*, std::string>> outputs;
    const auto add = [&](const char* what, const std::optional<std::string>& path) {
        if (path && !path->empty())
            outputs.emplace_back(what, *path);
    };
    add("the state", o.save_state);
    add("the recording", o.record);
    add("the waveforms", o.vcd);
    add("the profile", o.profile);
    add("the trace", o.trace_file);
    add("the serial log", o.interactive.serial_log);
    if (o.interactive.screenshot_after_ms)
        add("the screenshot", o.interactive.screenshot_file);
    for (const sim::Command& c : script) {
        if (c.op == sim::Command::Op::Screenshot)
            add("the script's screenshot", c.text);
        if (c.op == sim::Command::Op::SaveState)
            add("the script's state", c.text);
    }
    std::string errors;
    for (const auto& [what, path] : outputs)
        if (const std::string problem = sim::output_problem(path); !problem.empty())
            errors += std::string(errors.empty() ? "" : "\n") + "cannot write " + what + " " + problem;
    if (!errors.empty())
        throw std::runtime_error(errors);
}

// The run of --script and --monitor: the controller drives the board through the same
// session as an interactive run (pacing unless --unpaced, the serial console, and the window
// and the GDB server when asked for), which serves them between steps of at most 10 ms. With
// the monitor on standard input and the console on the terminal, the terminal only shows the
// serial output. No status when the run could not be set up (a port in use).
std::optional<int> run_scripted(sim::Machine& machine, const Options& o, const std::vector<sim::Command>& script,
                 sim::Recorder* recorder, const std::function<bool()>& stop,
                 const std::function<void()>& after_slice)
{
    sim::InteractiveOptions options = o.interactive;
    options.serial_input = !o.monitor || o.monitor_port;
    options.paced = o.paced;
    options.end = o.run_for_ms ? sim::cycles_from_ms(*o.run_for_ms) : sim::NEVER;
    MonitorInput input(o.monitor_port);
    if (o.monitor_port) {
        const std::string error = input.open(*o.monitor_port);
        if (!error.empty()) {
            std::fprintf(stderr, "s3cev40-sim: monitor: %s\n", error.c_str());
            return std::nullopt;
        }
    }
    sim::InteractiveSession session(machine, options);
    session.after_slice = after_slice;
    if (!session.open(stop))
        return std::nullopt;

    sim::Controller control(machine);
    if (recorder)
        control.on_command = [recorder](const sim::Command& c) { recorder->note(c); };
    sim::Monitor monitor(control);
    // The monitor must not wait for GDB to let the core go: a command that needs time
    // then fails with the reason, and the monitor goes on reading. A command from GDB's
    // `monitor` runs the board for its time although GDB holds the core.
    bool monitoring = false, gdb_command = false, gdb_quit = false;
    const auto stop_run = [&] { return gdb_quit || (stop && stop()); };
    // false once the run is to end: the window closed, Ctrl-], a signal, a fault with
    // --exit-on-fault, --run-for, the screenshot taken, GDB's `monitor quit`.
    const auto advance = [&](sim::Cycle until) {
        return session.advance(until, stop_run) && machine.now() >= until;
    };
    control.advance = [&](sim::Cycle until) {
        std::string why;
        if (gdb_command) {
            if (!session.run_for_gdb(until, why))
                throw sim::ControlError(why);
            return;
        }
        if (session.advance(until, stop_run, monitoring) && machine.now() >= until)
            return;
        if (monitoring && !stop_run() && !(why = session.held()).empty())
            throw sim::ControlError(why);
        throw RunEnded{};
    };
    sim::Monitor gdb_monitor(control);
    session.serve_gdb_commands([&](const std::string& line) {
        std::ostringstream out;
        gdb_command = true;
        gdb_quit = !gdb_monitor.run_line(line, out) || gdb_quit;
        gdb_command = false;
        return out.str();
    });
    const sim::Cycle slice = sim::cycles_from_ms(10);

    const double wall_start = wall_seconds();
    int status = 0;
    try {
        bool go_on = !o.script || control.run_script(script, *o.script, std::cout);
        monitoring = o.monitor;
        if (go_on && o.monitor)
            run_monitor(
                monitor, control, input,
                [&] {
                    const sim::Cycle until = machine.now() + slice;
                    return session.advance(until, stop_run, true) &&
                           (machine.now() >= until || !session.held().empty());
                },
                [&] { return !stop_run() && session.serve(10); });
        else if (go_on && !control.paused())
            advance(sim::NEVER);
    } catch (const RunEnded&) {
    } catch (const sim::ControlError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        status = EXIT_SCRIPT;
    }
    if (!session.finish())
        status = EXIT_BAD_FILE;
    if (o.stats) {
        const double wall = wall_seconds() - wall_start;
        const double seconds = static_cast<double>(machine.now()) / sim::MCLK_HZ;
        std::fprintf(stderr,
                     "s3cev40-sim: %.3f s of virtual time in %.3f s of wall time: %.1f times real "
                     "time; %.1f M instructions, %.3f s skipped in idle loops\n",
                     seconds, wall, wall > 0 ? seconds / wall : 0.0,
                     static_cast<double>(machine.cpu().instructions()) / 1e6,
                     static_cast<double>(machine.cpu().idle_cycles()) / sim::MCLK_HZ);
    }
    return status;
}

int run(const Options& o)
{
    // Every file first: nothing starts unless all of them are good.
    const sim::Program program = sim::Program::read(o.program);
    std::vector<sim::Picture> pictures{sim::Picture::read(o.pp, sim::PP_ADDR),
                                       sim::Picture::read(o.frutas, sim::FRUTAS_ADDR)};
    sim::check_layout(program, pictures);
    std::vector<sim::Command> script;
    if (o.script) {
        const std::vector<uint8_t> bytes = sim::read_file(*o.script, MAX_SCRIPT_BYTES, "script");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        script = sim::parse_script(in, *o.script);
    }
    check_outputs(o, script);

    // A script that starts from a state (a recording of such a session) names it first.
    std::optional<std::string> state_file = o.load_state;
    if (!script.empty() && script.front().op == sim::Command::Op::LoadState && !script.front().when) {
        if (state_file)
            throw sim::LoadError("--load-state and the script's load-state both name a state");
        state_file = script.front().text;
        script.erase(script.begin());
    }
    std::vector<uint8_t> state;
    if (state_file) {
        try {
            state = sim::read_state_file(*state_file);
        } catch (const sim::StateError& e) {
            throw sim::LoadError(*state_file + ": " + e.what());
        }
    }

    sim::Machine machine(o.cpi);
    machine.set_fast_paths(!o.exact);
    machine.load(program, pictures);
    // Each output is written whole at the end of the run, or not at all when the run fails
    // to start (sim/output/output_file.h).
    std::unique_ptr<sim::OutputFile> record_file;
    std::unique_ptr<sim::Recorder> recorder;
    if (o.record) {
        record_file = open_output(*o.record);
        recorder = std::make_unique<sim::Recorder>(machine, record_file->ostream(),
                                                   state_file.value_or(""));
    }
    if (state_file) {
        try {
            machine.load_state(state);
        } catch (const sim::StateError& e) {
            throw sim::LoadError(*state_file + ": " + e.what());
        }
    }
    if (!state_file || o.rtc || o.rtc_now) {
        std::tm start{};
        if (o.rtc) {
            start = *o.rtc;
        } else {
            const time_t now = std::time(nullptr);
            localtime_r(&now, &start);
        }
        machine.board().set_rtc(start);
    }
    std::unique_ptr<sim::Profiler> profiler;
    if (o.profile)
        profiler = std::make_unique<sim::Profiler>(machine);
    std::unique_ptr<sim::OutputFile> trace_file;
    std::unique_ptr<sim::Tracer> tracer;
    if (o.trace) {
        if (o.trace_file)
            trace_file = open_output(*o.trace_file);
        tracer = std::make_unique<sim::Tracer>(machine, *o.trace,
                                               trace_file ? trace_file->stream() : stderr);
    }
    std::unique_ptr<sim::VcdRecorder> vcd;
    if (o.vcd) {
        std::string error;
        vcd = sim::VcdRecorder::open(*o.vcd, machine, error);
        if (!vcd)
            throw sim::LoadError("cannot write the waveforms " + error);
    }

    std::optional<sim::Fault> ending_fault;
    machine.on_fault = [&](const sim::Fault& f) {
        std::fprintf(stderr, "\ns3cev40-sim: %s", f.report().c_str());
        if (o.exit_on_fault && !ending_fault) {
            ending_fault = f;
            machine.request_stop();
        }
    };
    int messages = 0;
    machine.on_message = [&messages](const std::string& m) {
        if (++messages <= MAX_GUEST_MESSAGES)
            std::fprintf(stderr, "s3cev40-sim: %s%s\n", m.c_str(),
                         messages == MAX_GUEST_MESSAGES ? " (further guest errors are not shown)"
                                                        : "");
    };

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);

    // Every output written whole, or the run's status says which is not.
    const auto finished = [&](int status) {
        std::vector<std::string> errors;
        if (recorder) {
            recorder->finish();
            if (!record_file->commit())
                errors.push_back("cannot write the recording " + record_file->error());
        }
        if (trace_file && !trace_file->commit())
            errors.push_back("cannot write the trace " + trace_file->error());
        std::string error;
        if (profiler && !profiler->write(*o.profile, error))
            errors.push_back("cannot write the profile " + error);
        if (vcd && !vcd->finish())
            errors.push_back("cannot write the waveforms " + vcd->error());
        if (o.save_state) {
            try {
                sim::write_state_file(*o.save_state, machine.save_state());
            } catch (const sim::OutputError& e) {
                errors.push_back(std::string("cannot save the state ") + e.what());
            }
        }
        for (const std::string& e : errors)
            std::fprintf(stderr, "s3cev40-sim: %s\n", e.c_str());
        return errors.empty() ? status : EXIT_BAD_FILE;
    };
    // The control language reads the screen with the program's font, when it has one.
    std::optional<sim::FontTable> font;
    try {
        font = sim::program_font(program);
    } catch (const sim::ControlError&) {
    }
    // With GDB, a run of the monitor's kind serves GDB's `monitor` commands, when the
    // program lets the control language read its screen.
    const bool gdb_commands = o.interactive.gdb_port && font;
    // The firmware's touch calibration starts over without a word: the run says so.
    std::optional<sim::CalibrationWatch> calibration;
    if (font)
        calibration.emplace(machine, *font);
    const auto watch_calibration = [&] {
        if (calibration->look())
            std::fprintf(stderr,
                         "s3cev40-sim: the touch calibration starts over: a mark was read away "
                         "from where it was drawn (touch each mark on its square for at least %u "
                         "ms; a touch on the start prompt still held when the first mark shows "
                         "is read as that mark)\n",
                         sim::MIN_TOUCH_HOLD_MS);
    };
    const std::function<void()> after_slice =
        calibration ? std::function<void()>(watch_calibration) : nullptr;
    int status = 0;
    if (o.script || o.monitor || gdb_commands) {
        const std::optional<int> ended = run_scripted(
            machine, o, script, recorder.get(), [&] { return interrupted || ending_fault; },
            after_slice);
        if (!ended)
            return EXIT_BAD_FILE;
        status = *ended;
    } else {
        if (!o.interactive.window && !o.interactive.screenshot_after_ms && !o.run_for_ms)
            std::fprintf(stderr,
                         "s3cev40-sim: nothing in this run can touch the screen: the firmware will "
                         "wait at its touch calibration prompt; run with --window, --monitor (then "
                         "type touch X Y 50) or --script FILE\n");
        sim::InteractiveOptions run = o.interactive;
        run.paced = o.paced;
        run.end = o.run_for_ms ? sim::cycles_from_ms(*o.run_for_ms) : sim::NEVER;
        const sim::RunOutcome outcome = sim::run_interactive(
            machine, run, [&] { return interrupted || ending_fault; }, after_slice);
        if (outcome == sim::RunOutcome::NotStarted)
            return EXIT_BAD_FILE;
        if (outcome == sim::RunOutcome::OutputFailed)
            status = EXIT_BAD_FILE;
    }
    return finished(ending_fault ? EXIT_FAULT : status);
}

} // namespace

int main(int argc, char** argv)
{
    const sim::FileDefaults defaults{FRUTA_ELF, ASSETS_DIR "/pp.bmp", ASSETS_DIR "/frutas.bmp"};
    if (argc > 1 && std::strcmp(argv[1], "test") == 0)
        return sim::test_command(argc - 1, argv + 1, defaults);
    if (argc > 1 && std::strcmp(argv[1], "soak") == 0)
        return sim::soak_command(argc - 1, argv + 1, defaults);
    Options options;
    try {
        options = parse_options(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\nTry s3cev40-sim --help.\n", e.what());
        return EXIT_USAGE;
    }
    try {
        return run(options);
    } catch (const sim::LoadError& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        return EXIT_BAD_FILE;
    } catch (const std::exception& e) {
        // One message a line: a script's checker reports each bad line.
        std::istringstream lines(e.what());
        for (std::string line; std::getline(lines, line);)
            std::fprintf(stderr, "s3cev40-sim: %s\n", line.c_str());
        return EXIT_BAD_FILE;
    }
}
