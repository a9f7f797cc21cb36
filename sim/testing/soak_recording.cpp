/*
 * Saves a session's command log as a script that replays it, and tells beforehand whether the
 * folder could take one. The writer creates missing folders, so the check judges the nearest
 * ancestor that exists.
 */
#include "testing/soak_recording.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "control/command.h"
#include "output/output_file.h"

namespace sim {

std::string recordings_problem(const std::string& recordings)
{
    std::filesystem::path folder = recordings;
    std::error_code error;
    // With a relative path of which nothing exists, "a/b" becomes "a" and then empty, which stands
    // for the current directory below.
    while (!folder.empty() && !std::filesystem::exists(folder, error))
        folder = folder.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        return "cannot write recordings to " + recordings + ": " + folder.string() +
               " is not a folder";
    const std::string problem = output_problem(
        ((folder.empty() ? std::filesystem::path(".") : folder) / "recording").string());
    return problem.empty() ? "" : "cannot write recordings to " + recordings + ": " + problem;
}

std::string write_recording(const SoakOptions& options, const BoardImage& image,
                            const SoakSession& s, const std::vector<std::string>& log)
{
    std::filesystem::create_directories(options.recordings);
    const std::string path =
        options.recordings + "/soak-seed-" + std::to_string(s.seed) + ".script";
    OutputFile file(path);
    std::ostream& out = file.ostream();
    // Only the failure's first line is kept: later ones would lack the "#" and land among the
    // commands.
    out << "# Soak session, seed " << s.seed << ": "
        << (s.failed ? s.failure.substr(0, s.failure.find('\n')) : std::string("passed"))
        << "\n# Replay: s3cev40-sim --unpaced --rtc \"" << format_date_time(image.rtc)
        << "\" --script " << path << " " << image.program.path << "\n";
    for (const std::string& line : log)
        out << line << "\n";
    out << "quit\n";
    // A path is returned only once the commit has succeeded.
    if (!file.commit())
        throw std::runtime_error(file.error());
    return path;
}

} // namespace sim
