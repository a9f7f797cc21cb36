// The firmware's stack depths and interrupt timing on one run, followed together from the
// blocks the core runs (the engine's and the fast paths'), its exceptions and the board's
// activity, and told as text for people or as JSON. Figures of runs forked from one another (the cases of
// a scenario file, the soak's sessions) travel as text and merge into the worst of each.

#ifndef SIM_OBSERVE_FIRMWARE_REPORT_H
#define SIM_OBSERVE_FIRMWARE_REPORT_H

#include <functional>
#include <string>

#include "machine/machine.h"
#include "observe/chained_hook.h"
#include "observe/irq_timing.h"
#include "observe/stack_depths.h"

namespace sim {

class FirmwareReport {
public:
    // warn_after: a handler running longer is reported once a source through on_warning
    // (NEVER: not reported). A stack pointer leaving its stack is a guest error
    // (Machine::on_message).
    FirmwareReport(Machine& machine, Cycle warn_after);
    ~FirmwareReport() = default;
    FirmwareReport(const FirmwareReport&) = delete;
    FirmwareReport& operator=(const FirmwareReport&) = delete;

    const StackDepths& stacks() const { return stacks_; }
    const IrqTiming& irqs() const { return irqs_; }
    std::string text() const;
    std::string json() const;
    // The worst figures in two lines: the stacks used, the longest handler, wait and masking.
    std::string summary() const;

    // Forgets the figures so far, still following the machine as it is (a forked run).
    void clear();
    // The figures as text, and another run's taken in from such a text (false: not one).
    std::string encode() const;
    bool merge(const std::string& text);

    // A handler longer than the limit, the first time its source's is known here (followed
    // or merged).
    std::function<void(const std::string&)> on_warning;

private:
    void warned(unsigned source, const std::string& text);

    Machine& machine_;
    StackDepths stacks_;
    IrqTiming irqs_;
    std::array<std::string, IrqTiming::SOURCES + 1> warnings_;
    // In front of the hooks found installed (a tracer's, a profiler's).
    ChainedHook<const BlockStart&> block_hook_;
    ChainedHook<uint32_t, uint32_t> exception_hook_;
    ChainedHook<Cycle> activity_hook_;
};

} // namespace sim

#endif
