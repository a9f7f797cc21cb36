// The sim's `test` and `soak` commands: scenario files run as test cases, and the soak.

#ifndef SIM_TESTING_COMMANDS_H
#define SIM_TESTING_COMMANDS_H

#include <string>

namespace sim {

// Where the files come from when the command line names none.
struct FileDefaults {
    std::string program, pp, frutas;
};

// argv[0] is the command's name ("test", "soak"). Exit status: 0 all passed, 4 a case or a
// session failed, 1 a file that cannot be read, 2 a bad option.
int test_command(int argc, char** argv, const FileDefaults& defaults);
int soak_command(int argc, char** argv, const FileDefaults& defaults);

} // namespace sim

#endif
