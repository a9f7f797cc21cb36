// The soak's recordings: a session's commands as a script of the control language, which
// replays the session on a board of its own.

#ifndef SIM_TESTING_SOAK_RECORDING_H
#define SIM_TESTING_SOAK_RECORDING_H

#include <string>
#include <vector>

#include "testing/soak.h"

namespace sim {

// Writes the script of session s, whose commands are log, under options.recordings; returns
// its path.
std::string write_recording(const SoakOptions& options, const BoardImage& image,
                            const SoakSession& s, const std::vector<std::string>& log);

// Why recordings could not be written to the folder `recordings` ("" when they can): the
// nearest of it and its parents that exists is a folder this run may write in.
std::string recordings_problem(const std::string& recordings);

} // namespace sim

#endif
