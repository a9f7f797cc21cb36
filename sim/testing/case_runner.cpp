/*
 * Runs a setup once per file in this process and then hands each case to the pool as a task that
 * works on a forked copy of the prepared board. The child returns its result as text from
 * encode(), and the pool's callback decodes it into the slot reserved for that case. Slots are
 * reserved in file and case order, so the returned list keeps that order whichever child ends
 * first.
 */
#include "testing/case_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "control/controller.h"
#include "testing/process_pool.h"

namespace sim {

namespace {

double wall_now()
{
    // A steady clock, since only differences are used and a change of the system time must not
    // distort them.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A board powered on, with what went wrong on it since a mark.
struct Bench {
    Bench(const BoardImage& image, const EvidenceOptions& figures) : machine(image.cpi)
    {
        machine.on_message = [this](const std::string& m) { guest_errors.push_back(m); };
        image.power_on(machine);
        control = std::make_unique<Controller>(machine);
        if (figures.any())
            evidence = std::make_unique<Evidence>(machine, figures);
    }

    // Runs the commands; "" when they all held and the board reported nothing, else why not.
    std::string run(const std::vector<Command>& commands, const std::string& name)
    {
        // Marks where this script begins, so that a case answers only for faults and messages
        // added while it runs and not for earlier ones.
        const size_t faults = machine.faults().size();
        const size_t errors = guest_errors.size();
        std::ostringstream answers;
        std::string why;
        try {
            control->run_script(commands, name, answers);
        } catch (const ControlError& e) {
            why = e.what();
        }
        // The first reason found wins: a script error, then a fault, then the first new guest
        // message.
        if (why.empty() && machine.faults().size() > faults)
            why = "the board reported a fault:\n" + control->fault_reports();
        for (size_t i = errors; why.empty() && i < guest_errors.size(); ++i)
            why = guest_errors[i];
        return why;
    }

    // Declared first because the controller and the evidence are built on it; members are
    // destroyed in reverse order, so it outlives both.
    Machine machine;
    std::unique_ptr<Controller> control;
    std::vector<std::string> guest_errors;
    std::unique_ptr<Evidence> evidence;
};

// The result as the child sends it: a flag line with the two times and the length of the
// figures, the figures, then the message.
std::string encode(const CaseResult& r, const std::string& figures)
{
    // The length in the header lets the figures hold any bytes, newlines included. With 5 bytes of
    // figures a pass may read "1 9.520000 0.081000 5", a newline, the 5 bytes and an empty
    // message.
    char head[128];
    std::snprintf(head, sizeof head, "%d %.6f %.6f %zu\n", r.passed ? 1 : 0, r.virtual_seconds,
                  r.wall_seconds, figures.size());
    return head + figures + r.message;
}

void decode(const std::string& text, CaseResult& r, Evidence* evidence)
{
    int passed = 0;
    size_t figures = 0;
    const size_t nl = text.find('\n');
    // Text without a full header, or shorter than the length it announces, counts as a failure and
    // is shown whole as the message.
    if (nl == std::string::npos ||
        std::sscanf(text.c_str(), "%d %lf %lf %zu", &passed, &r.virtual_seconds, &r.wall_seconds,
                    &figures) != 4 ||
        figures > text.size() - nl - 1) {
        r.passed = false;
        r.message = text;
        return;
    }
    r.passed = passed == 1;
    r.message = text.substr(nl + 1 + figures);
    // Figures that cannot be merged turn even a passed case into a failure, since the merged
    // totals would lack its share.
    if (evidence && figures && !evidence->merge(text.substr(nl + 1, figures))) {
        r.passed = false;
        r.message += "\nthe case's coverage and figures came back unreadable";
    }
}

} // namespace

std::vector<CaseResult> run_cases(const BoardImage& image, const std::vector<Scenario>& scenarios,
                                  const CaseRunOptions& options,
                                  const std::function<void(const CaseResult&)>& reported)
{
    std::vector<CaseResult> results;
    // Maps a task number to an index and not to a pointer, because results may move its elements
    // as it grows.
    std::vector<size_t> result_of_task;
    ProcessPool pool(options.jobs, [&](const ProcessPool::Outcome& outcome) {
        CaseResult& r = results[result_of_task[outcome.task]];
        if (outcome.ended)
            decode(outcome.text, r, options.evidence);
        else
            r.message = outcome.text;
        reported(r);
    });

    // Counts the cases of every file, also those of other shards, so all shards agree on the
    // numbering: shard 2/3 takes items 1, 4, 7 and so on. A file with no case in this shard is
    // skipped before its setup costs anything.
    size_t number = 0;
    for (const Scenario& scenario : scenarios) {
        std::vector<const ScenarioCase*> mine;
        for (const ScenarioCase& c : scenario.cases)
            if (options.shard.holds(number++))
                mine.push_back(&c);
        if (mine.empty())
            continue;

        const double setup_start = wall_now();
        Bench bench(image, options.figures);
        const std::string setup_failure = bench.run(scenario.setup, scenario.name);
        const double setup_wall = wall_now() - setup_start;
        if (bench.evidence && options.evidence)
            options.evidence->merge(bench.evidence->encode()); // the setup, once
        for (const ScenarioCase* c : mine) {
            // The slot starts as failed, so a child that does not end properly only needs its
            // message filled in.
            results.push_back({scenario.name, c->name, false, 0, setup_wall, {}});
            if (!setup_failure.empty()) {
                results.back().message = "the setup failed: " + setup_failure;
                reported(results.back());
                continue;
            }
            const size_t index = results.size() - 1;
            const size_t task = pool.start([&bench, c, &scenario, setup_wall] {
                CaseResult r;
                if (bench.evidence)
                    bench.evidence->clear(); // the setup's figures are the parent's
                const Cycle start = bench.machine.now();
                const double wall_start = wall_now();
                r.message = bench.run(c->commands, scenario.name);
                r.passed = r.message.empty();
                r.virtual_seconds =
                    static_cast<double>(bench.machine.now() - start) / MCLK_HZ;
                // Each case carries the whole setup time, so adding up the wall times of a file's
                // cases counts its setup more than once. The virtual time leaves the setup out.
                r.wall_seconds = wall_now() - wall_start + setup_wall;
                return encode(r, bench.evidence ? bench.evidence->encode() : std::string());
            });
            if (result_of_task.size() <= task)
                result_of_task.resize(task + 1);
            // Filled in only after start() returns, so the callback for this task must not run
            // inside the start() that creates it.
            result_of_task[task] = index;
        }
        // The cases forked from this board run on their own copies of it.
    }
    // The callback refers to locals of this function, so every outcome has to be in before it
    // returns.
    pool.wait_all();
    return results;
}

std::string result_line(const CaseResult& r)
{
    char times[96];
    std::snprintf(times, sizeof times, "  (%.3f s virtual, %.3f s wall)", r.virtual_seconds,
                  r.wall_seconds);
    return std::string(r.passed ? "PASS  " : "FAIL  ") + r.file + ": " + r.name + times;
}

} // namespace sim
