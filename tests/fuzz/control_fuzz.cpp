// The control language's parser on arbitrary bytes, as a script, as a scenario file and line
// by line (as the monitor reads it): every line is a command, nothing, or a ScriptError. A command written
// back as text (what messages show) reads as the same command again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "control/command.h"
#include "control/scenario.h"

namespace {

bool same(const sim::Command& a, const sim::Command& b)
{
    return a.op == b.op && a.x == b.x && a.y == b.y && a.key == b.key && a.button == b.button &&
           a.level == b.level && a.at == b.at && a.last_line == b.last_line && a.led == b.led &&
           a.on == b.on && a.ms == b.ms && a.text == b.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    try {
        sim::parse_script(in, "fuzz.script");
    } catch (const sim::ScriptError&) {
    }
    std::istringstream scenario(bytes);
    try {
        sim::parse_scenario(scenario, "fuzz.scenario");
    } catch (const sim::ScriptError&) {
    }
    std::vector<sim::Command> commands;
    std::istringstream lines(bytes);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        try {
            if (auto command = sim::parse_command(line)) {
                command->line = number;
                commands.push_back(*command);
            }
        } catch (const sim::ScriptError&) {
        }
    }
    for (const sim::Command& command : commands) {
        const std::string text = sim::to_string(command);
        try {
            const auto again = sim::parse_command(text);
            if (again && same(command, *again))
                continue;
        } catch (const sim::ScriptError&) {
        }
        std::fprintf(stderr, "line %d reads back otherwise: %s\n", command.line, text.c_str());
        std::abort();
    }
    return 0;
}
