/*
 * Turns the options into at most two observers of the machine, one for line coverage and one for
 * stacks and interrupts, and passes requests on to those that exist. An observer that was not
 * asked for stays null, and its part of a result is empty. A forked run hands its figures over
 * through encode, the parent takes them in through merge, and write puts out the files from what
 * has been gathered by then.
 */
#include "observe/evidence.h"

#include <cstdlib>
#include <stdexcept>

#include "output/output_file.h"

namespace sim {

const char* const EvidenceOptions::HELP =
    R"(  --coverage FILE     write the firmware's line coverage as an lcov tracefile (genhtml
                      renders it), from the program's DWARF line table
  --report FILE       write the firmware's stack depths (the deepest stack pointer of each
                      processor mode against its stack) and interrupt timing (each source's
                      handler runs, longest run, longest wait from request to handler; the
                      longest interrupts-masked section) as text
  --report-json FILE  the same as JSON
  --warn-irq-longer MS
                      report on standard error, once a source and with the calls it is in,
                      an interrupt handler that runs longer than MS milliseconds
)";

// value is called only once arg is recognised, so an option that belongs to another parser keeps
// its argument.
bool EvidenceOptions::take(const std::string& arg, const std::function<std::string()>& value)
{
    if (arg == "--coverage") {
        coverage = value();
    } else if (arg == "--report") {
        report = value();
    } else if (arg == "--report-json") {
        report_json = value();
    } else if (arg == "--warn-irq-longer") {
        const std::string text = value();
        char* end = nullptr;
        const double ms = std::strtod(text.c_str(), &end);
        // The range test is negated so that NaN, which fails both comparisons, is refused too; the
        // end pointer refuses trailing text such as 5ms.
        if (text.empty() || *end != '\0' || !(ms > 0 && ms <= 1e6))
            throw std::invalid_argument("--warn-irq-longer wants milliseconds above 0, not \"" +
                                        text + "\"");
        warn_irq_longer = static_cast<Cycle>(ms * MCLK_HZ / 1000);
    } else {
        return false;
    }
    return true;
}

Evidence::Evidence(Machine& machine, const EvidenceOptions& options) : options_(options)
{
    if (options_.coverage)
        coverage_ = std::make_unique<LineCoverage>(machine,
                                                   LineTable::read(machine.program().path));
    // A warning limit alone also needs the report, though write then has no file to put out for
    // it.
    if (options_.reports())
        report_ = std::make_unique<FirmwareReport>(machine, options_.warn_irq_longer);
}

std::function<void(const std::string&)>& Evidence::on_warning()
{
    // Without a report the caller still gets a function it can assign to, so it needs no check.
    return report_ ? report_->on_warning : no_warning_;
}

std::string Evidence::summary() const
{
    return report_ ? report_->summary() : std::string();
}

void Evidence::clear()
{
    if (coverage_)
        coverage_->clear();
    if (report_)
        report_->clear();
}

std::string Evidence::encode() const
{
    const std::string lines = coverage_ ? coverage_->encode() : std::string();
    const std::string figures = report_ ? report_->encode() : std::string();
    // The two sizes let merge split the body whatever bytes it holds: parts of 5 and 7 bytes give
    // the line "5 7", then 12 bytes.
    return std::to_string(lines.size()) + " " + std::to_string(figures.size()) + "\n" + lines +
           figures;
}

bool Evidence::merge(const std::string& text)
{
    size_t lines = 0, figures = 0;
    const size_t nl = text.find('\n');
    // Text cut short or with bytes to spare is refused before either observer sees it.
    if (nl == std::string::npos || std::sscanf(text.c_str(), "%zu %zu", &lines, &figures) != 2 ||
        text.size() - nl - 1 != lines + figures)
        return false;
    const std::string body = text.substr(nl + 1);
    return (!coverage_ || coverage_->merge(body.substr(0, lines))) &&
           (!report_ || report_->merge(body.substr(lines)));
}

std::string EvidenceOptions::output_problems() const
{
    std::string problems;
    for (const auto& path : {coverage, report, report_json})
        if (path)
            if (const std::string problem = output_problem(*path); !problem.empty())
                problems += (problems.empty() ? "" : "\n") + problem;
    return problems;
}

std::string Evidence::write() const
{
    std::string error;
    if (coverage_ && options_.coverage)
        error = write_output(*options_.coverage, coverage_->tracefile());
    // An earlier failure ends the writing, so the error returned is the first one.
    if (report_ && options_.report && error.empty())
        error = write_output(*options_.report, report_->text());
    if (report_ && options_.report_json && error.empty())
        error = write_output(*options_.report_json, report_->json());
    return error;
}

} // namespace sim
