// Runs the cases of scenario files: each case in a process of its own, forked from a board
// that has run its file's setup, so every case starts from the same moment and the cases of
// a run go side by side.

#ifndef SIM_TESTING_CASE_RUNNER_H
#define SIM_TESTING_CASE_RUNNER_H

#include <functional>
#include <string>
#include <vector>

#include "control/scenario.h"
#include "observe/evidence.h"
#include "testing/board_image.h"

namespace sim {

struct CaseResult {
    std::string file, name;
    bool passed = false;
    double virtual_seconds = 0, wall_seconds = 0;
    std::string message; // why it failed
};

// The K-th (from 1) of N slices of a list: its items i with i % N == K - 1.
struct Shard {
    unsigned index = 1, count = 1;
    bool holds(size_t item) const { return item % count == index - 1; }
};

struct CaseRunOptions {
    unsigned jobs = 1;
    Shard shard;
    // The firmware's figures asked for, merged over every setup and case into `evidence`.
    EvidenceOptions figures;
    Evidence* evidence = nullptr;
};

// Runs the cases of the shard, numbered across the files in their order; reported() is told
// each result as it comes. Returns the results in file and case order.
std::vector<CaseResult> run_cases(const BoardImage& image, const std::vector<Scenario>& scenarios,
                                  const CaseRunOptions& options,
                                  const std::function<void(const CaseResult&)>& reported);

// One line for a result: "PASS  file: name  (9.520 s virtual, 0.081 s wall)".
std::string result_line(const CaseResult& result);

} // namespace sim

#endif
