// What a run tells about the firmware itself, as its options ask: the line coverage
// (--coverage, an lcov tracefile), and the stack depths and interrupt timing (--report as
// text, --report-json, --warn-irq-longer MS). The same for a plain run, the scenario tests and
// the soak: runs forked from one board send their figures back as text (encode) and the
// parent merges them, so the files cover every case or session.

#ifndef SIM_OBSERVE_EVIDENCE_H
#define SIM_OBSERVE_EVIDENCE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "observe/firmware_report.h"
#include "observe/line_coverage.h"

namespace sim {

struct EvidenceOptions {
    std::optional<std::string> coverage, report, report_json;
    Cycle warn_irq_longer = NEVER;
    bool reports() const { return report || report_json || warn_irq_longer != NEVER; }
    bool any() const { return coverage || reports(); }
    // Why one of the files cannot be written ("" when all can), checked before a run.
    std::string output_problems() const;
    // Takes arg (and its value) if it is one of these options; throws std::invalid_argument
    // for a bad value.
    bool take(const std::string& arg, const std::function<std::string()>& value);
    static const char* const HELP; // the options' lines for a usage text
};

class Evidence {
public:
    // Follows the machine from now on. Throws LoadError when the coverage is asked for and the
    // program has no line table.
    Evidence(Machine& machine, const EvidenceOptions& options);

    // The report as text, for the monitor ("" unless stack depths and interrupt timing are
    // followed).
    std::string report() const { return report_ ? report_->text() : std::string(); }
    // The worst figures, two lines for the soak's summary.
    std::string summary() const;
    std::function<void(const std::string&)>& on_warning();

    void clear();
    std::string encode() const;
    bool merge(const std::string& text);
    // Writes the files asked for: "" or what could not be written.
    std::string write() const;

private:
    EvidenceOptions options_;
    std::unique_ptr<LineCoverage> coverage_;
    std::unique_ptr<FirmwareReport> report_;
    std::function<void(const std::string&)> no_warning_;
};

} // namespace sim

#endif
