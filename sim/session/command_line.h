// The s3cev40-sim command line: its options, a row each in command_line.cpp (name, values,
// what it does, how it reads), read into the options of a session; --help is made from the
// rows. A new option is a row there and, if the session needs one, a field of SessionOptions.

#ifndef SIM_SESSION_COMMAND_LINE_H
#define SIM_SESSION_COMMAND_LINE_H

#include <stdexcept>
#include <string>

#include "session/session.h"
#include "testing/commands.h"

namespace sim {

// An option that is not one, or a value it cannot take: the message says which.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// argv[1] to argv[argc - 1], the files not named taken from defaults. Throws UsageError.
SessionOptions parse_command_line(int argc, char** argv, const FileDefaults& defaults);
// What --help prints.
std::string usage(const FileDefaults& defaults);

} // namespace sim

#endif
