/*
 * Implements the test and soak commands, from the command line to the exit status. Both run inside
 * guarded(), which turns exceptions into a message and a status, and read their options through
 * read_options(), which offers each argument to the shared options before the command's own.
 * Inputs and output paths are checked before the long run starts. Both then build one board image,
 * run from it, gather the figures in a Collector and write them at the end.
 */
#include "testing/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "control/scenario.h"
#include "machine/loader.h"
#include "machine/snapshot.h"
#include "output/output_file.h"
#include "output/terminal_text.h"
#include "testing/case_runner.h"
#include "testing/junit.h"
#include "testing/process_pool.h"
#include "testing/soak.h"
#include "testing/soak_recording.h"

namespace sim {

namespace {

// EXIT_FILE also covers any other error that is not a usage error; EXIT_FAILED means the run
// itself completed but a case or session did not pass.
constexpr int EXIT_OK = 0, EXIT_FILE = 1, EXIT_USAGE = 2, EXIT_FAILED = 4;

// Ends in the middle of a line: the command appends the default program path and a closing
// bracket, and read_options() adds the help on the figures. SOAK_USAGE is completed in the same
// way.
const char* const TEST_USAGE = R"(Usage: s3cev40-sim test [OPTION]... FILE...
Runs the cases of scenario files on fresh virtual boards, unpaced, side by side. A file holds
an optional `setup` block and named cases, each `case "NAME"` ... `end`, in the control
language (see s3cev40-sim --help); every case starts from power-on and the setup. A case fails
when a wait times out, an expect-* does not hold or the board reports a fault.

  --junit FILE        write the results as JUnit XML
  -j N                N cases at once (default: the machine's cores)
  --shard K/N         run only the K-th of N slices of the cases (for a CI matrix)
  --load-state FILE   start every case from a saved board (--save-state) instead of
                      from power-on; the setup then runs from there
  --elf FILE          the program (default )";

const char* const SOAK_USAGE = R"(Usage: s3cev40-sim soak [OPTION]...
Random shop-floor sessions on the real firmware, every ticket and price screen checked against
a model of the terminal; the recording of a failed session is written so that it replays.

  --seed S            the first session's seed (default 1); session i has seed S + i
  --purchases N       purchases in all (default 200)
  --per-session M     purchases a session (default 50)
  -j N                N sessions at once (default: the machine's cores)
  --shard K/N         run only the K-th of N slices of the sessions
  --recordings DIR    where failed sessions' scripts go (default soak-recordings)
  --record-all        write every session's script, not only the failed ones'
  --elf FILE          the program (default )";

// A type of its own so that guarded() can answer a wrong command line with EXIT_USAGE and a hint
// at --help.
class Usage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

uint64_t whole_number(const std::string& option, const std::string& text, uint64_t low,
                      uint64_t high)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // Each test catches something strtoull lets through: an empty text parses as 0, a minus sign
    // wraps round to a huge number, "12x" stops at the x, and an overflow shows only in errno.
    // Both bounds are allowed values.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno || v < low || v > high)
        throw Usage(option + " wants a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + text + "\"");
    return v;
}

Shard parse_shard(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw Usage("--shard wants K/N, not \"" + text + "\"");
    Shard s;
    // The count is read first because it is the upper bound of the index: "2/3" gives index 2 of
    // 3, while "4/3" is refused. In "1/2/3" the count's text is "2/3", which is refused for its
    // trailing characters.
    s.count = static_cast<unsigned>(whole_number("--shard", text.substr(slash + 1), 1, 1 << 20));
    s.index = static_cast<unsigned>(whole_number("--shard", text.substr(0, slash), 1, s.count));
    return s;
}

// The options both commands share; the rest is the command's own.
struct Common {
    // Starts from the default files, which --elf, --pp and --frutas replace one by one.
    explicit Common(const FileDefaults& d) : program(d.program), pp(d.pp), frutas(d.frutas) {}
    std::string program, pp, frutas;
    unsigned jobs = core_count();
    Shard shard;
    EvidenceOptions figures; // merged over every case or session
};

// Takes arg (and its value) if it is a shared option.
bool common_option(Common& c, const std::string& arg, const std::function<std::string()>& value)
{
    // value() consumes the next argument, so it may be called only in the branch that has
    // recognised the option.
    if (arg == "--elf")
        c.program = value();
    else if (arg == "--pp")
        c.pp = value();
    else if (arg == "--frutas")
        c.frutas = value();
    else if (arg == "-j")
        c.jobs = static_cast<unsigned>(whole_number(arg, value(), 1, 1024));
    else if (arg == "--shard")
        c.shard = parse_shard(value());
    else
        try {
            return c.figures.take(arg, value);
        } catch (const std::invalid_argument& e) {
            // Turned into a Usage error so that a bad figures option ends with the same status and
            // hint as other bad options.
            throw Usage(e.what());
        }
    return true;
}

// Where the figures of every case or session are merged: a board that runs nothing.
struct Collector {
    Collector(const BoardImage& image, const EvidenceOptions& figures) : machine(image.cpi)
    {
        // Checked in the constructor, which the commands call before their run, so an unwritable
        // output is reported at once and not after all the work.
        if (const std::string problems = figures.output_problems(); !problems.empty())
            throw std::runtime_error(problems);
        image.power_on(machine);
        // Without figures asked for, evidence stays null: the runners then get a null pointer to
        // merge into, and write() succeeds without doing anything.
        if (figures.any()) {
            evidence = std::make_unique<Evidence>(machine, figures);
            evidence->on_warning() = [](const std::string& m) {
                std::fprintf(stderr, "s3cev40-sim: %s\n", m.c_str());
            };
        }
    }
    // The files asked for; false (and said) when one cannot be written.
    bool write() const
    {
        const std::string error = evidence ? evidence->write() : std::string();
        if (!error.empty())
            std::fprintf(stderr, "s3cev40-sim: cannot write %s\n", error.c_str());
        return error.empty();
    }
    // Declared before the evidence, which is built on it and must be destroyed first.
    Machine machine;
    std::unique_ptr<Evidence> evidence;
};

// The board every case and session starts from: the clock at 10:12:34 on 1 January 2026.
BoardImage board_image(const Common& c)
{
    BoardImage image = BoardImage::read(c.program, c.pp, c.frutas);
    // tm_year counts from 1900. tm_mon is not set here because the 0 it has from rtc{} already
    // means January.
    image.rtc.tm_year = 2026 - 1900;
    image.rtc.tm_mday = 1;
    image.rtc.tm_hour = 10;
    image.rtc.tm_min = 12;
    image.rtc.tm_sec = 34;
    return image;
}

using Value = std::function<std::string()>;

// Walks the command line: the shared options go to c, the others to own(arg, value), which
// says whether it took them. false when --help was asked for (and printed).
bool read_options(int argc, char** argv, Common& c, const std::string& usage,
                  const std::function<bool(const std::string&, const Value&)>& own)
{
    // Starts at 1 to skip argv[0]. The loop variable is also moved by value(): for "-j 4" it steps
    // on to the 4, so the loop goes on with the argument after it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const Value value = [&]() -> std::string {
            // Whatever follows is taken as the value, even when it looks like an option: "--junit
            // --elf" names a report called "--elf".
            if (i + 1 >= argc)
                throw Usage(arg + " wants a value");
            return argv[++i];
        };
        // Arguments are handled from left to right, so a mistake before --help is reported instead
        // of the help.
        if (arg == "--help") {
            std::cout << usage << EvidenceOptions::HELP;
            return false;
        }
        // The command's own handler sees only what the shared options did not take, so a name used
        // in both would go to the shared one.
        if (!common_option(c, arg, value) && !own(arg, value))
            throw Usage("unknown option " + arg);
    }
    return true;
}

// Runs a command's body; its errors become a message and an exit status.
template <typename Body>
int guarded(const char* command, Body body)
{
    try {
        return body();
    } catch (const Usage& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\nTry s3cev40-sim %s --help.\n", e.what(), command);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
        return EXIT_FILE;
    }
}

} // namespace

int test_command(int argc, char** argv, const FileDefaults& defaults)
{
    return guarded("test", [&] {
        Common c(defaults);
        std::string junit, state;
        std::vector<std::string> files;
        const bool go = read_options(argc, argv, c, TEST_USAGE + defaults.program + ")\n",
                                     [&](const std::string& arg, const Value& value) {
                                         if (arg == "--junit")
                                             junit = value();
                                         else if (arg == "--load-state")
                                             state = value();
                                         else if (arg.size() > 1 && arg[0] == '-')
                                             return false;
                                         else
                                             files.push_back(arg);
                                         return true;
                                     });
        if (!go)
            return EXIT_OK;
        if (files.empty())
            throw Usage("test wants at least one scenario file");
        // The report is written at the end; whether it can be is known now.
        if (const std::string problem = junit.empty() ? "" : output_problem(junit); !problem.empty())
            throw std::runtime_error("cannot write the report " + problem);

        // Every file is read and checked before any case runs.
        std::vector<Scenario> scenarios;
        // Collects the errors of all files, so that one run shows every unreadable or malformed
        // scenario and not just the first.
        std::string errors;
        for (const std::string& file : files) {
            try {
                const std::vector<uint8_t> bytes = read_file(file, MAX_SCRIPT_BYTES, "scenario");
                std::istringstream in(std::string(bytes.begin(), bytes.end()));
                scenarios.push_back(parse_scenario(in, file));
            } catch (const LoadError& e) {
                errors += std::string(e.what()) + "\n";
            } catch (const ScriptError& e) {
                errors += std::string(e.what()) + "\n";
            }
        }
        if (!errors.empty()) {
            std::fprintf(stderr, "%s", errors.c_str());
            return EXIT_FILE;
        }
        BoardImage image = board_image(c);
        // The state becomes part of the image, so every board powered on from it goes on from
        // there, the collector's included. The trial board exists only for the check, and the
        // rethrow puts the file's name in front of the reason.
        if (!state.empty()) {
            try {
                image.state = read_state_file(state);
                Machine check(image.cpi);
                image.power_on(check); // a state of another program is refused before any case
            } catch (const StateError& e) {
                throw StateError(state + ": " + e.what());
            }
        }

        Collector collector(image, c.figures);
        const std::vector<CaseResult> results = run_cases(
            image, scenarios, {c.jobs, c.shard, c.figures, collector.evidence.get()},
            [](const CaseResult& r) {
                std::printf("%s\n", result_line(r).c_str());
                if (!r.passed) {
                    std::string text = r.message;
                    // Indents the further lines of a message. Stepping by 3 passes the newline and
                    // the two spaces just put in; a smaller step from the newline itself would
                    // find it again for ever. In "a\nb" the newline at 1 is replaced and the
                    // search resumes at 4, on the b.
                    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3)
                        text.replace(at, 1, "\n  ");
                    std::printf("  %s\n", for_locale(text).c_str());
                }
                // Shows each result as it comes, also through a pipe, and leaves nothing in the
                // buffer for children forked later to inherit.
                std::fflush(stdout);
            });
        // A shard that holds no cases leaves the results empty, which counts as 0 failed and ends
        // with EXIT_OK.
        size_t failed = 0;
        for (const CaseResult& r : results)
            failed += !r.passed;
        std::printf("test: %zu case%s, %zu passed, %zu failed\n", results.size(),
                    results.size() == 1 ? "" : "s", results.size() - failed, failed);
        if (!junit.empty()) {
            // The report is written for failed runs too; if it cannot be completed, the exception
            // makes guarded() return EXIT_FILE.
            OutputFile out(junit);
            write_junit(out.ostream(), results);
            if (!out.commit())
                throw std::runtime_error(out.error());
        }
        // Failing to write the figures takes precedence over failed cases in the exit status.
        if (!collector.write())
            return EXIT_FILE;
        return failed ? EXIT_FAILED : EXIT_OK;
    });
}

int soak_command(int argc, char** argv, const FileDefaults& defaults)
{
    return guarded("soak", [&] {
        Common c(defaults);
        SoakOptions o;
        const bool go = read_options(
            argc, argv, c, SOAK_USAGE + defaults.program + ")\n",
            [&](const std::string& arg, const Value& value) {
                // The ranges are enforced while parsing, so the casts to unsigned below cannot
                // lose digits; zero purchases are refused, a seed of 0 is not.
                if (arg == "--seed")
                    o.first_seed = whole_number(arg, value(), 0, UINT32_MAX);
                else if (arg == "--purchases")
                    o.purchases = whole_number(arg, value(), 1, 100'000'000);
                else if (arg == "--per-session")
                    o.per_session = static_cast<unsigned>(whole_number(arg, value(), 1, 100'000));
                else if (arg == "--recordings")
                    o.recordings = value();
                else if (arg == "--record-all")
                    o.record_all = true;
                else
                    return false;
                return true;
            });
        if (!go)
            return EXIT_OK;
        // Copied only after the whole command line is read, since shared options may come in any
        // order among the soak's own.
        o.jobs = c.jobs;
        o.shard = c.shard;
        // The recordings directory is checked before any session runs, because a failed session's
        // script is needed to replay it.
        if (const std::string problem = recordings_problem(o.recordings); !problem.empty())
            throw std::runtime_error(problem);
        o.figures = c.figures;
        const BoardImage image = board_image(c);
        Collector collector(image, c.figures);
        const bool passed = run_soak(image, o, stdout, collector.evidence.get());
        if (!collector.write())
            return EXIT_FILE;
        // As in the test command, an unwritable output outranks a failed session, so EXIT_FAILED
        // implies that the figures asked for were written.
        return passed ? EXIT_OK : EXIT_FAILED;
    });
}

} // namespace sim
