/*
 * Turns the words of the command line into a SessionOptions and builds the help text, both from
 * one table of option rows. parse_command_line looks each word up in the table and calls the row's
 * reader, which takes its values through OptionValues and writes the fields. OptionValues advances
 * the parser's own index, so a value taken is not read again as an option. A word that no row
 * names is offered to the evidence options, and after that it is an unknown option or the program.
 */
#include "session/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "control/command.h"

namespace sim {
namespace {

using Options = SessionOptions;

// The words of the command line after an option, as its row reads them.
class OptionValues {
public:
    // i stands on the last word consumed and is held by reference, so the object must not outlive
    // the caller's loop index.
    OptionValues(int argc, char** argv, int& i) : argc_(argc), argv_(argv), i_(i) {}
    const std::string& option() const { return option_; }
    void start(const std::string& option) { option_ = option; }
    // Takes the word whatever it looks like: --pp --stats makes --stats the file name and does not
    // turn the statistics on.
    std::string next()
    {
        // With argc 3 and i_ at 2 the option was the last word, and reading on would give the null
        // pointer that ends argv.
        if (i_ + 1 >= argc_)
            throw UsageError(option_ + " wants a value");
        // Left on the value, so that the loop's own ++i goes on to the word after it.
        return argv_[++i_];
    }
    // The next word, taken only when it starts with prefix (an optional value).
    std::optional<std::string> next_if(const char* prefix)
    {
        // rfind from position 0 can match only at the start. A word that does not match stays
        // where it is, so --monitor prog.elf still leaves prog.elf to be read as the program.
        if (i_ + 1 < argc_ && std::string(argv_[i_ + 1]).rfind(prefix, 0) == 0)
            return argv_[++i_];
        return std::nullopt;
    }
    double number(double low, double high) { return number_in(next(), option_, low, high); }
    static double number_in(const std::string& text, const std::string& what, double low, double high)
    {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod leaves end at the first character it could not use: at the m for 10ms, and at the
        // terminator for an empty text, which is why emptiness has its own test. The range is
        // written as a negated condition because a NaN fails each comparison and is refused this
        // way; v < low || v > high would let it in.
        if (text.empty() || *end != '\0' || !(v >= low && v <= high))
            throw UsageError(what + " wants a number from " + number_text(low) + " to " +
                             number_text(high) + ", not \"" + text + "\"");
        return v;
    }
    static uint16_t port(const std::string& text, const std::string& what)
    {
        // The range check comes before the cast: 65536 is refused here and never wraps to 0.
        return static_cast<uint16_t>(number_in(text, what, 0, 65535));
    }

private:
    // 0.25 as 0.25, 1e9 as 1000000000.
    static std::string number_text(double v)
    {
        char text[32];
        // Ten significant digits are just enough for 1e9, the largest bound in the table, to print
        // in full; plain %g would give 1e+09.
        std::snprintf(text, sizeof text, "%.10g", v);
        return text;
    }
    int argc_;
    char** argv_;
    int& i_;
    std::string option_;
};

// stdio, pty or tcp:PORT, then ",wait" for the two that a terminal attaches to.
void parse_serial(const std::string& text, InteractiveOptions& o)
{
    std::string line = text;
    const size_t comma = line.find(',');
    if (comma != std::string::npos) {
        // All from the first comma on has to be exactly the suffix, so a bare comma after pty and
        // pty,wait,wait are both refused. An unknown name such as foo,wait passes here and is
        // refused at the end of the chain below.
        if (line.substr(comma) != ",wait" || line.substr(0, comma) == "stdio")
            throw UsageError("--serial: only pty and tcp:PORT can wait (\",wait\"), not \"" + text +
                             "\"");
        o.serial_wait = true;
        line.erase(comma);
    }
    if (line == "stdio") {
        o.serial = SerialLine::Terminal;
    } else if (line == "pty") {
        o.serial = SerialLine::Pty;
    } else if (line.rfind("tcp:", 0) == 0) {
        o.serial = SerialLine::Tcp;
        // tcp:5000 leaves 5000 after the four characters of the prefix; tcp: alone leaves an empty
        // text, which number_in refuses.
        o.serial_port = OptionValues::port(line.substr(4), "--serial tcp:PORT");
    } else {
        throw UsageError("--serial wants stdio, pty or tcp:PORT, not \"" + text + "\"");
    }
}

// An option a row: its name and values as --help shows them, what it does, and how it reads.
struct OptionRow {
    const char* name;
    // An empty string, not null, for an option without values: usage() looks at its first
    // character.
    const char* values;
    const char* help;
    // A pointer to member, because the table is a constant and the defaults are known only when
    // usage() is called; null in a row that shows none.
    const std::string FileDefaults::*shown_default; // the file it names when not given
    void (*take)(Options& o, OptionValues& v);
};

// clang-format off
constexpr OptionRow kOptions[] = {
    {"--pp", "FILE", "welcome picture, a 4-bit 320 x 240 BMP, placed at 0x0c210000", &FileDefaults::pp,
     [](Options& o, OptionValues& v) { o.pp = v.next(); o.pictures_given = true; }},
    {"--frutas", "FILE", "fruit menu picture, placed at 0x0c220000", &FileDefaults::frutas,
     [](Options& o, OptionValues& v) { o.frutas = v.next(); o.pictures_given = true; }},
    {"--serial", "stdio|pty[,wait]|tcp:PORT[,wait]",
     "the serial console on this terminal (the default; Ctrl-] ends the run), on a new pseudo-terminal "
     "whose path is printed with a picocom line to attach, or on 127.0.0.1:PORT (0: a free port, "
     "printed), one peer at a time; with \",wait\" the board starts once one is attached", nullptr,
     [](Options& o, OptionValues& v) { parse_serial(v.next(), o.interactive); }},
    {"--serial-log", "FILE", "every byte of the serial line, both ways, with its virtual time", nullptr,
     [](Options& o, OptionValues& v) { o.interactive.serial_log = v.next(); }},
    {"--rtc", "\"YYYY-MM-DD HH:MM:SS\"|now",
     "start the real-time clock there, or at the host's local time (the default, except that a "
     "state loaded keeps its own clock)", nullptr,
     [](Options& o, OptionValues& v) {
         const std::string text = v.next();
         o.rtc_now = text == "now";
         // The assignment is part of the test: the parsed time goes into o.rtc, and an empty
         // result is the failure. For the word now the left side is false and nothing is parsed.
         if (!o.rtc_now && !(o.rtc = parse_date_time(text)))
             throw UsageError("--rtc wants a date and time of 2000-2099 as \"YYYY-MM-DD HH:MM:SS\", not \"" +
                              text + "\"");
     }},
    {"--cpi", "N",
     "MCLK cycles per instruction (default 6: about 10.7 million instructions a second, an ARM7TDMI "
     "running from the board's 16-bit SDRAM with the cache off)", nullptr,
     [](Options& o, OptionValues& v) { o.cpi = v.number(0.25, 100); }},
    {"--unpaced", "", "run as fast as the host allows instead of at the board's speed", nullptr,
     [](Options& o, OptionValues&) { o.paced = false; }},
    {"--exact", "",
     "run every instruction in the engine: no skip of idle or repeating loops, no loop run on the "
     "host (the same run, only slower; a check of those fast paths)", nullptr,
     [](Options& o, OptionValues&) { o.exact = true; }},
    {"--window", "",
     "show the board in a window (LCD, LEDs, seven-segment display, keypad, push buttons; F1 there "
     "lists the keys); without a display the run says so and goes on headless. A click or key press "
     "there is held at least 50 ms on the LCD and 40 ms on a key, of virtual time", nullptr,
     [](Options& o, OptionValues&) { o.interactive.window = true; }},
    {"--scale", "N", "the window's LCD at N times its 320 x 240 pixels (default 2)", nullptr,
     [](Options& o, OptionValues& v) { o.interactive.scale = static_cast<int>(v.number(1, 8)); }},
    {"--screenshot-after", "MS FILE",
     "after MS milliseconds of virtual time save the window's picture (it is drawn also without a "
     "window) as a PNG file, and end the run", nullptr,
     [](Options& o, OptionValues& v) {
         // The two values are read in two statements so that MS is taken before FILE. The bound
         // 1e9 also keeps the cast within 32 bits, whose largest value is 4294967295.
         o.interactive.screenshot_after_ms = static_cast<uint32_t>(v.number(0, 1e9));
         o.interactive.screenshot_file = v.next();
     }},
    {"--gdb", "PORT", "serve gdb-multiarch on 127.0.0.1:PORT (0: a free port, printed)", nullptr,
     [](Options& o, OptionValues& v) { o.interactive.gdb_port = OptionValues::port(v.next(), v.option()); }},
    {"--gdb-wait", "", "with --gdb: the core waits at reset until GDB continues it", nullptr,
     [](Options& o, OptionValues&) { o.interactive.gdb_wait = true; }},
    {"--web", "[ADDR:]PORT",
     "serve the board's page on http://127.0.0.1:PORT/ (0: a free port, printed), or on the IPv4 "
     "address ADDR: the LCD, LEDs, seven segments, keypad, buttons and the serial console in a "
     "browser, and at /ws the protocol a program drives the board with (docs/protocol.md)", nullptr,
     [](Options& o, OptionValues& v) {
         std::string error;
         o.web = parse_web_address(v.next(), error);
         if (!o.web)
             throw UsageError(error);
     }},
    {"--run-for", "MS", "end after MS milliseconds of virtual time", nullptr,
     [](Options& o, OptionValues& v) { o.run_for_ms = static_cast<uint64_t>(v.number(0, 1e9)); }},
    {"--exit-on-fault", "", "end at the first fault (exit status 3)", nullptr,
     [](Options& o, OptionValues&) { o.exit_on_fault = true; }},
    {"--script", "FILE",
     "run the control commands of FILE (checked whole before the board starts); the run ends at its "
     "quit, or goes on after its last line; unpaced, with no window, GDB, monitor, page, --run-for "
     "or serial port to serve, it ends there (status 0, as at quit)", nullptr,
     [](Options& o, OptionValues& v) { o.script = v.next(); }},
    {"--monitor", "[tcp:PORT]",
     "read control commands from standard input, one a line, answering each on standard output "
     "(\"ok\", or its result then \"ok\", or \"error: REASON\"); its end ends the run. With --serial "
     "stdio the board's serial output is shown there too and its input is `type`. With tcp:PORT the "
     "commands come from connections to 127.0.0.1:PORT instead (0: a free port, printed), one at a "
     "time; a connection's end does not end the run", nullptr,
     [](Options& o, OptionValues& v) {
         o.monitor = true;
         // Only a word starting with tcp: belongs to this option, so --monitor --stats leaves
         // --stats to the loop. From tcp:5001 the text 5001 goes to port().
         if (const auto port = v.next_if("tcp:"))
             o.monitor_port = OptionValues::port(port->substr(4), "--monitor tcp:PORT");
     }},
    {"--vcd", "FILE",
     "record the board's lines (LEDs, seven segments, buttons, keypad, touch panel, interrupt "
     "requests, UART0's TXD and RXD bit by bit) as a Value Change Dump on virtual time", nullptr,
     [](Options& o, OptionValues& v) { o.vcd = v.next(); }},
    {"--profile", "FILE",
     "write where the firmware spent its cycles as folded stacks (main;checkoutPass;lcd_clear "
     "CYCLES), for flamegraph.pl or speedscope", nullptr,
     [](Options& o, OptionValues& v) { o.profile = v.next(); }},
    {"--load-state", "FILE",
     "start from the board state saved in FILE (by --save-state or the save-state command) instead "
     "of from power-on; a state of another program build, another format, truncated or corrupted is "
     "refused", nullptr,
     [](Options& o, OptionValues& v) { o.load_state = v.next(); }},
    {"--save-state", "FILE",
     "at the end of the run (quit, --run-for, the end of the input) save the whole board to FILE "
     "(the format: docs/state-format.md)", nullptr,
     [](Options& o, OptionValues& v) { o.save_state = v.next(); }},
    {"--record", "FILE",
     "write every input reaching the board (window, monitor, serial console, script) at its virtual "
     "time to FILE, as a script that --script replays to the same run", nullptr,
     [](Options& o, OptionValues& v) { o.record = v.next(); }},
    {"--trace", "LIST",
     "trace irq (entries with their source, returns), exceptions (undefined instructions, SWIs, "
     "aborts, the default handler) and mmio (every register access with its name, value and PC; "
     "mmio:FIRST-LAST for a range), comma-separated, on virtual time, to standard error", nullptr,
     [](Options& o, OptionValues& v) {
         // Parsed into a local, so o.trace is set only by a list that was accepted.
         TraceOptions t;
         std::string error;
         if (!TraceOptions::parse(v.next(), t, error))
             throw UsageError("--trace: " + error);
         o.trace = t;
     }},
    {"--trace-file", "FILE", "the trace to FILE instead", nullptr,
     [](Options& o, OptionValues& v) { o.trace_file = v.next(); }},
    {"--stats", "",
     "at the end, the virtual and the wall time of the run, their ratio, the instructions run and "
     "the time skipped in idle loops", nullptr,
     [](Options& o, OptionValues&) { o.stats = true; }},
    {"--help", "", "this text", nullptr, [](Options& o, OptionValues&) { o.help = true; }},
};
// clang-format on

// The firmware's coverage and report options, which the scenario tests and the soak take too.
bool take_evidence_option(EvidenceOptions& o, OptionValues& values)
{
    try {
        // next() is handed over as a callable, so the index moves only if take() asks for a value.
        // False sends the parser on to its remaining cases.
        return o.take(values.option(), [&] { return values.next(); });
    } catch (const std::invalid_argument& e) {
        // Turned into the one type the parser reports with. A UsageError thrown by next() is a
        // runtime_error, not an invalid_argument, so it passes this catch unchanged.
        throw UsageError(e.what());
    }
}

} // namespace

std::string usage(const FileDefaults& defaults)
{
    std::string out = "Usage: s3cev40-sim [OPTION]... [PROGRAM.elf]\n"
                      "       s3cev40-sim test [OPTION]... FILE...   (scenario tests; test --help)\n"
                      "       s3cev40-sim soak [OPTION]...           (random sessions checked; soak --help)\n"
                      "Runs the fruit checkout firmware on the virtual S3CEV40 board (S3C44B0X at 64 MHz).\n\n";
    for (const OptionRow& row : kOptions) {
        // string_view compares the characters; == on two char pointers would compare addresses.
        // The group is printed only because the table has a --help row.
        if (std::string_view(row.name) == "--help")
            out += EvidenceOptions::HELP; // before the last line, as a group
        std::string help = row.help;
        if (row.shown_default)
            help += " (default: " + defaults.*row.shown_default + ")";
        // The name stands alone when values is empty, without a trailing space: --stats, but --cpi
        // N.
        out += help_entry(*row.values ? std::string(row.name) + " " + row.values : row.name, help, 22);
    }
    return out + "\nPROGRAM defaults to " + defaults.program + "." + R"(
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

)" + command_help();
}

SessionOptions parse_command_line(int argc, char** argv, const FileDefaults& defaults)
{
    Options o;
    // The defaults go in first and an option or program word replaces them. They leave
    // pictures_given alone, so a session can tell files named by the user from these.
    o.program = defaults.program;
    o.pp = defaults.pp;
    o.frutas = defaults.frutas;
    // o.program already holds the default, so its content cannot show whether a program was named.
    bool program_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The whole word has to match, so --gdb does not catch --gdb-wait, and --cpi=4 finds no
        // row.
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const OptionRow& r) { return arg == r.name; });
        OptionValues values(argc, argv, i);
        values.start(arg);
        if (row != std::end(kOptions)) {
            row->take(o, values);
            // Leaves at once: the words after --help are not read and the checks below are
            // skipped, though a bad word before it has already thrown.
            if (o.help)
                return o;
        } else if (take_evidence_option(o.evidence, values)) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone - is one character long and goes on to the program cases.
            throw UsageError("unknown option " + arg);
        } else if (program_given) {
            throw UsageError("one program only: " + o.program + " and " + arg);
        } else {
            o.program = arg;
            program_given = true;
        }
    }
    // Tested here and not in the rows, because --trace-file may stand before --trace.
    if (o.trace_file && !o.trace)
        throw UsageError("--trace-file wants --trace LIST");
    if (o.interactive.gdb_wait && !o.interactive.gdb_port)
        throw UsageError("--gdb-wait wants --gdb PORT");
    return o;
}

} // namespace sim
