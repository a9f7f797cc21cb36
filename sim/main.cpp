// s3cev40-sim: the fruit checkout firmware on the virtual S3CEV40 board.
//
// Everything named on the command line is read and checked first; a bad option or file is
// one message and exit status 2 (usage) or 1 (file), with nothing started. Then the board
// runs (session/session.h, ui/interactive.h), its serial console on the terminal or a pseudo-terminal, in a
// window with --window, served to GDB with --gdb, virtual time paced to the wall clock
// unless --unpaced. A script (--script) or the monitor (--monitor, commands on standard
// input) can drive the board with the control language meanwhile.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "control/command.h"
#include "session/session.h"
#include "testing/commands.h"

namespace {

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
                      starts); the run ends at its quit, or goes on after its last line;
                      unpaced, with no window, GDB, monitor, --run-for or serial port to
                      serve, it ends there (status 0, as at quit)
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
)";

const char* const USAGE_END = R"(  --help              this text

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

)";

using Options = sim::SessionOptions;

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

bool evidence_option(sim::EvidenceOptions& o, const std::string& arg,
                     const std::function<std::string()>& value)
{
    try {
        return o.take(arg, value);
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
}

Options parse_options(int argc, char** argv)
{
    Options o;
    o.program = FRUTA_ELF;
    o.pp = ASSETS_DIR "/pp.bmp";
    o.frutas = ASSETS_DIR "/frutas.bmp";
    bool program_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " wants a value");
            return argv[++i];
        };
        if (arg == "--help") {
            std::cout << USAGE << sim::EvidenceOptions::HELP << USAGE_END << "\n"
                      << sim::command_help();
            std::exit(0);
        } else if (arg == "--pp") {
            o.pp = value();
            o.pictures_given = true;
        } else if (arg == "--frutas") {
            o.frutas = value();
            o.pictures_given = true;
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
        } else if (evidence_option(o.evidence, arg, value)) {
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
        return sim::EXIT_USAGE;
    }
    sim::Session session(std::move(options));
    if (!session.open())
        return sim::EXIT_BAD_FILE;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    return session.run([] { return interrupted != 0; });
}
