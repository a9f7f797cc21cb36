/*
 * Reads a scenario line by line as a small state machine: block says what is open, and into points
 * at the list that takes its commands. A bad line throws inside the loop, is caught there and
 * becomes one entry in errors, so reading goes on. At the end the entries are thrown together, and
 * a Scenario is returned only if there are none.
 */
#include "control/scenario.h"

#include <set>

namespace sim {

Scenario parse_scenario(std::istream& in, const std::string& name)
{
    Scenario scenario;
    scenario.name = name;
    std::string errors;
    auto error = [&](int line, const std::string& what) {
        errors += name + ":" + std::to_string(line) + ": " + what + "\n";
    };

    enum class Block { None, Setup, Case };
    Block block = Block::None;
    int block_line = 0;
    bool had_setup = false;
    std::set<std::string> names;
    std::vector<Command>* into = nullptr;

    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        try {
            const std::vector<Word> words = split_words(text);
            if (words.empty())
                continue;
            const Word& first = words[0];
            if (!first.quoted && (first.text == "setup" || first.text == "case")) {
                // A block opens even when its line is wrong, so that the lines after it are
                // read as the writer meant them.
                if (block != Block::None)
                    throw ScriptError(first.text + " inside a block: end the block first");
                // A nested setup or case has thrown before this point and leaves the outer block
                // open: the next end closes the outer one, and a further end is reported as having
                // no block.
                block_line = number;
                if (first.text == "setup") {
                    block = Block::Setup;
                    into = &scenario.setup;
                    if (words.size() != 1)
                        throw ScriptError("usage: setup");
                    if (had_setup)
                        throw ScriptError("a second setup block");
                    had_setup = true;
                    if (!scenario.cases.empty())
                        throw ScriptError("setup must come before the first case");
                } else {
                    const bool named = words.size() == 2 && words[1].quoted && !words[1].text.empty();
                    scenario.cases.push_back({named ? words[1].text : "", number, {}});
                    block = Block::Case;
                    // Taken after the push_back, which may move the elements of cases. No case is
                    // added while this pointer is in use, since a block must end first.
                    into = &scenario.cases.back().commands;
                    if (!named)
                        throw ScriptError("usage: case \"NAME\"");
                    if (!names.insert(words[1].text).second)
                        throw ScriptError("a second case named \"" + words[1].text + "\"");
                }
            } else if (!first.quoted && first.text == "end") {
                if (block == Block::None)
                    throw ScriptError("end without a block");
                if (words.size() != 1)
                    throw ScriptError("usage: end");
                block = Block::None;
                into = nullptr;
            } else {
                // Parsed before the block check, so a malformed command outside a block reports
                // its own mistake. The dereference below relies on a line with words giving a
                // command; lines without words were skipped above.
                std::optional<Command> command = parse_command(text);
                if (!into)
                    throw ScriptError("a command outside setup and case blocks");
                command->line = number;
                into->push_back(std::move(*command));
            }
        } catch (const ScriptError& e) {
            error(number, e.what());
        }
    }
    // getline stops alike at the end and on a read failure; a failure throws at once, without the
    // errors gathered so far.
    if (in.bad())
        throw ScriptError(name + ": cannot be read");
    if (block != Block::None)
        error(block_line, std::string(block == Block::Setup ? "setup" : "case") +
                              " block without its end");
    // Said only when nothing else is wrong. For an empty file the line given is 0.
    if (scenario.cases.empty() && errors.empty())
        error(number, "no case in the file");
    if (!errors.empty()) {
        errors.pop_back();
        throw ScriptError(errors);
    }
    return scenario;
}

} // namespace sim
