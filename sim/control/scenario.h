// Scenario files: named test cases of the control language, with an optional shared start.
//
//   # a comment
//   setup                  run before every case, from power-on
//     wait-screen "Pulse la pantalla para calibrar"
//     ...
//   end
//   case "one client buys strawberries"
//     touch 100 100 100
//     expect-screen "COLOQUE EL PRODUCTO" 9 90
//     ...
//   end
//
// Every case starts from the same board: power-on, then the setup block. A case passes when
// its commands all succeed (a quit ends it early, passed); a wait that times out or an
// expect-* that does not hold fails it.

#ifndef SIM_CONTROL_SCENARIO_H
#define SIM_CONTROL_SCENARIO_H

#include <istream>
#include <string>
#include <vector>

#include "control/command.h"

namespace sim {

struct ScenarioCase {
    std::string name;
    int line = 0; // of its `case` line
    std::vector<Command> commands;
};

struct Scenario {
    std::string name; // the file, as given
    std::vector<Command> setup;
    std::vector<ScenarioCase> cases;
};

// The whole file, checked before anything runs: every bad line is reported, one a line,
// as "NAME:LINE: message", in the ScriptError thrown. A file without cases is an error.
Scenario parse_scenario(std::istream& in, const std::string& name);

} // namespace sim

#endif
