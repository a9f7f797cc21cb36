/*
 * Cuts input that arrives in arbitrary pieces into lines and answers each command. feed gathers a
 * line in line_ until its newline, end_line refuses it if it is overlong or passes it to run_line,
 * and restart then empties the buffer for the next one. run_line's false for a quit passes back
 * through end_line and stops feed.
 */
#include "control/monitor.h"

#include <cstring>
#include <sstream>

namespace sim {

bool Monitor::feed(std::string_view bytes, std::ostream& out)
{
    while (!bytes.empty()) {
        const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
        const size_t take =
            nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
        if (line_.size() < MAX_LINE)
            line_.append(bytes.data(), std::min(take, MAX_LINE - line_.size()));
        // The count takes in the bytes not kept: pieces of 4000 and 1000 bytes leave 4096 in line_
        // and 5000 here.
        line_size_ += take;
        if (!nl)
            return true;
        bytes.remove_prefix(take + 1);
        if (!end_line(out))
            return false;
    }
    return true;
}

void Monitor::restart()
{
    line_.clear();
    line_size_ = 0;
}

bool Monitor::end_line(std::ostream& out)
{
    bool go_on = true;
    if (line_size_ > MAX_LINE)
        out << "error: a line of " << line_size_ << " bytes, longer than " << MAX_LINE
            << ", is no command: " << excerpt(line_) << "\n";
    else
        go_on = run_line(line_, out);
    // Cleared only now, because run_line reads line_ through a view.
    restart();
    return go_on;
}

bool Monitor::run_line(std::string_view line, std::ostream& out)
{
    std::ostringstream result;
    bool go_on = true;
    try {
        const auto command = parse_command(line);
        if (!command)
            return true;
        go_on = control_.execute(*command, result);
        out << result.str() << "ok\n";
    } catch (const ScriptError& e) {
        out << result.str() << "error: " << e.what() << "\n";
    } catch (const ControlError& e) {
        // The reason is the first line; what the board showed then comes before it, so that
        // the answer's last line is always the one that ends it.
        const std::string why = e.what();
        // A reason of two lines, "late" then "screen", is answered as "screen", then "error:
        // late".
        const size_t nl = why.find('\n');
        if (nl != std::string::npos)
            out << result.str() << why.substr(nl + 1) << (why.back() == '\n' ? "" : "\n");
        else
            out << result.str();
        out << "error: " << why.substr(0, nl) << "\n";
    }
    return go_on;
}

} // namespace sim
