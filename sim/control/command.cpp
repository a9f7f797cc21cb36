/*
 * Turns command lines into Command values and back into text. split_words cuts a line into words,
 * and parse_words looks the first one up in kCommandSyntax, checks the argument count and passes
 * the rest to the row's parse function as Arguments, whose getters throw ScriptError on a bad
 * word. to_string goes the other way, through the row's print function and a Written. parse_script
 * does this line by line and gathers the errors into one. The same table supplies the help text
 * and tells which commands are recorded.
 */
#include "control/command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "control/command_table.h"
#include "core/hex.h"

namespace sim {
namespace {

using Token = Word;

} // namespace

// Returns no words for a blank line or one that holds only a comment. A '#' outside quotes ends
// the line even in the middle of a word, so key#1 gives the single word key.
std::vector<Word> split_words(std::string_view line)
{
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // The quoted mark travels with the word, so "" still counts as an argument and a
            // quoted "at" or "12" is not taken for a keyword or a number.
            Token t{"", true};
            ++i;
            for (;;) {
                if (i >= line.size())
                    throw ScriptError("unterminated string");
                const char d = line[i++];
                if (d == '"')
                    break;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= line.size())
                    throw ScriptError("unterminated string");
                const char e = line[i++];
                switch (e) {
                case 'n':
                    t.text += '\n';
                    break;
                case 'r':
                    t.text += '\r';
                    break;
                case 't':
                    t.text += '\t';
                    break;
                case '\\':
                    t.text += '\\';
                    break;
                case '"':
                    t.text += '"';
                    break;
                case 'x': {
                    // Each digit is read only if the line still has it, and a missing one fails
                    // like a wrong one. \x41 gives the byte 0x41.
                    const int hi = i < line.size() ? hex_value(line[i]) : -1;
                    const int lo = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
                    if (hi < 0 || lo < 0)
                        throw ScriptError("\\x needs two hex digits");
                    t.text += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default:
                    throw ScriptError(std::string("unknown escape \\") + e);
                }
            }
            // Without this check "a"b would pass silently as two words.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#' &&
                line[i] != '\r' && line[i] != '\n')
                throw ScriptError("a blank must follow a string");
            out.push_back(std::move(t));
        } else {
            // Never ends up empty: the character that led here is not a blank, a quote or a '#',
            // so at least one is taken.
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '\n' && line[i] != '#') {
                if (line[i] == '"')
                    throw ScriptError("a quote inside a word");
                t.text += line[i++];
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

namespace {

// text with the language's escapes for '"', '\\' and the bytes that do not print.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xe9 would be negative and print as more than two
        // hex digits.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Whether text reads back as itself written without quotes.
bool plain_word(const std::string& text)
{
    // An empty word would vanish when read back, and a blank, quote or '#' would split, fail or
    // cut it. A backslash may stay, because split_words gives it a meaning only inside quotes.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == ' ' || c == '"' || c == '#' || u < 0x20 || u == 0x7f;
    });
}

} // namespace

std::string excerpt(std::string_view text)
{
    constexpr size_t SHOWN = 40;
    // The cut is made before escaping, so the excerpt can come out longer than SHOWN without ever
    // ending inside an escape.
    return "'" + escaped(text.substr(0, SHOWN)) + "'" + (text.size() > SHOWN ? "..." : "");
}

std::string byte_text(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

void Arguments::usage() const
{
    throw ScriptError("usage: " + usage_);
}

uint32_t Arguments::number(size_t i, const char* what, uint32_t max) const
{
    // There is no range check on i: required arguments are covered by the count check in
    // parse_words, and a getter for an optional one must test size first, as ms does.
    const Word& t = words_[i];
    uint32_t value = 0;
    const char* end = t.text.data() + t.text.size();
    // Takes decimal digits only, with no sign or leading blank. It stops at the first other
    // character, so "12ms" fails on ptr != end, and a value beyond 32 bits fails on ec.
    const auto [ptr, ec] = std::from_chars(t.text.data(), end, value);
    if (t.quoted || t.text.empty() || ec != std::errc() || ptr != end)
        throw ScriptError(std::string(what) + " must be a number, not " + excerpt(t.text));
    if (value > max)
        throw ScriptError(std::string(what) + " must be at most " + std::to_string(max) + ", not " +
                          t.text);
    return value;
}

int Arguments::x(size_t i) const
{
    return static_cast<int>(number(i, "X", LCD_WIDTH - 1));
}

int Arguments::y(size_t i) const
{
    return static_cast<int>(number(i, "Y", LCD_HEIGHT - 1));
}

int Arguments::level(size_t i) const
{
    return static_cast<int>(number(i, "the level", 15));
}

int Arguments::key(size_t i) const
{
    const Word& t = words_[i];
    // Only the letters a to f are handled here. Digits go on to the decimal reading, so both "a"
    // and "10" mean key 10.
    if (!t.quoted && t.text.size() == 1 && hex_value(t.text[0]) >= 10)
        return hex_value(t.text[0]);
    return static_cast<int>(number(i, "the key", 15));
}

int Arguments::byte(size_t i, const char* what) const
{
    const Word& t = words_[i];
    if (!t.quoted && t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X')) {
        int value = 0;
        for (size_t d = 2; d < t.text.size(); ++d) {
            const int digit = hex_value(t.text[d]);
            // Index 3 is the second hex digit, so 0x5 and 0x1f pass while 0x100 is refused at its
            // third digit.
            if (digit < 0 || d > 3)
                throw ScriptError(std::string(what) + " must be a byte, not '" + t.text + "'");
            value = value * 16 + digit;
        }
        return value;
    }
    return static_cast<int>(number(i, what, 255));
}

std::optional<uint32_t> Arguments::ms(size_t i, const char* what) const
{
    // A missing argument is not an error here; the empty result lets the caller choose the
    // default.
    if (i >= words_.size())
        return std::nullopt;
    return number(i, what, MAX_MS);
}

void Arguments::press_or_ms(size_t i, Command& c) const
{
    // A plain down or up sets press and clears the hold time. Anything else must be a number of
    // milliseconds, and a missing argument gives DEFAULT_PRESS_MS.
    if (i < words_.size() && !words_[i].quoted &&
        (words_[i].text == "down" || words_[i].text == "up")) {
        c.press = words_[i].text == "down";
        c.ms.reset();
    } else {
        c.ms = ms(i, "the hold time").value_or(DEFAULT_PRESS_MS);
    }
}

std::string Arguments::quoted(size_t i, const char* what) const
{
    if (!words_[i].quoted)
        throw ScriptError(std::string(what) + " must be in double quotes");
    return words_[i].text;
}

std::string Arguments::text_to(size_t i, const char* what_for) const
{
    std::string text = quoted(i, "the text");
    if (text.empty())
        throw ScriptError(std::string("the text to ") + what_for + " is empty");
    return text;
}

std::string Arguments::file(size_t i) const
{
    if (words_[i].text.empty())
        throw ScriptError("the file name is empty");
    return words_[i].text;
}

bool Arguments::either(size_t i, const char* first, const char* second, const char* what) const
{
    const Word& t = words_[i];
    if (t.quoted || (t.text != first && t.text != second))
        throw ScriptError(std::string(what) + " is " + first + " or " + second + ", not '" +
                          t.text + "'");
    // false stands for first, true for second.
    return t.text == second;
}

Written& Written::operator<<(const std::string& word)
{
    // Each word brings its own leading blank, so to_string can append the text straight after the
    // command's name.
    text_ += " " + word;
    return *this;
}

Written& Written::quoted(std::string_view text)
{
    return *this << "\"" + escaped(text) + "\"";
}

Written& Written::file(const std::string& name)
{
    // Quotes are added only where split_words would not read the bare name back unchanged.
    return plain_word(name) ? *this << name : quoted(name);
}

namespace {

const CommandSyntax& syntax_of(Command::Op op)
{
    // The op is used as an index, so the table's rows must stand in the order of Command::Op.
    return kCommandSyntax[static_cast<size_t>(op)];
}

std::string usage_of(const CommandSyntax& s)
{
    return *s.args ? std::string(s.name) + " " + s.args : s.name;
}

// A time of `at`: milliseconds with up to nine decimals, to the nearest cycle.
Cycle parse_time(const Token& t)
{
    const std::string& s = t.text;
    const size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    std::string decimals = dot == std::string::npos ? "" : s.substr(dot + 1);
    const auto digits = [](const std::string& d) {
        return d.find_first_not_of("0123456789") == std::string::npos;
    };
    // digits() accepts an empty string, so the empty cases are tested apart: both ".5" and "5."
    // are refused. The limit of nine digits also keeps std::stoull from overflowing.
    if (t.quoted || whole.empty() || whole.size() > 9 || !digits(whole) || !digits(decimals) ||
        decimals.size() > 9 || (dot != std::string::npos && decimals.empty()))
        throw ScriptError("the time must be milliseconds (decimals allowed), not " + excerpt(s));
    // Padding on the right turns the decimals into billionths: "25" becomes 250000000, a quarter
    // of a millisecond.
    decimals.resize(9, '0');
    const uint64_t cycles_per_ms = MCLK_HZ / 1000;
    const uint64_t nanos = std::stoull(decimals); // billionths of a millisecond
    // The added 500'000'000 is half the divisor, which rounds the fraction to the nearest cycle.
    return std::stoull(whole) * cycles_per_ms + (nanos * cycles_per_ms + 500'000'000) / 1'000'000'000;
}

std::optional<Command> parse_words(std::span<const Token> tokens)
{
    if (tokens.empty())
        return std::nullopt;
    if (!tokens[0].quoted && tokens[0].text == "at") {
        // Three words are the least that hold a time and a command. Refusing a second at keeps the
        // recursion one level deep.
        if (tokens.size() < 3 || (!tokens[2].quoted && tokens[2].text == "at"))
            throw ScriptError("usage: at TIME COMMAND");
        const Cycle when = parse_time(tokens[1]);
        // Has a value whenever it returns, since at least one word is left after the time; an
        // unusable command throws instead.
        std::optional<Command> c = parse_words(tokens.subspan(2));
        c->when = when;
        return c;
    }
    const auto row = std::find_if(kCommandSyntax.begin(), kCommandSyntax.end(), [&](const CommandSyntax& s) {
        return !tokens[0].quoted && tokens[0].text == s.name;
    });
    if (row == kCommandSyntax.end())
        throw ScriptError("unknown command " + excerpt(tokens[0].text));
    const Arguments args(tokens.subspan(1), usage_of(*row));
    // Must come before the row's parse function, which may then index its required arguments
    // without checking them.
    if (args.size() < row->min_args || args.size() > row->max_args)
        args.usage();
    Command c;
    c.op = row->op;
    row->parse(args, c);
    return c;
}

} // namespace

std::optional<Command> parse_command(std::string_view line)
{
    const std::vector<Word> words = split_words(line);
    return parse_words(words);
}

std::vector<Command> parse_script(std::istream& in, const std::string& name)
{
    std::vector<Command> out;
    std::string errors;
    std::string line;
    Cycle latest_at = 0; // of the at lines so far, and the line of it
    int latest_at_line = 0;
    for (int number = 1; std::getline(in, line); ++number) {
        // Caught line by line, so one bad line does not hide the errors in those after it.
        try {
            if (auto c = parse_command(line)) {
                c->line = number;
                // A time already passed would run at once, not when written: refused.
                if (c->when && *c->when < latest_at)
                    throw ScriptError("at " + format_time(*c->when) + " comes after at " +
                                      format_time(latest_at) + " of line " +
                                      std::to_string(latest_at_line) +
                                      ": at lines run in the order of their times");
                // Only accepted lines move the limit on. The test above is strict, so two at lines
                // may share the same time.
                if (c->when) {
                    latest_at = *c->when;
                    latest_at_line = number;
                }
                out.push_back(std::move(*c));
            }
        } catch (const ScriptError& e) {
            errors += name + ":" + std::to_string(number) + ": " + e.what() + "\n";
        }
    }
    // The loop ends in the same way at the end of the input and on a read error; without this
    // check a script cut short would pass as complete.
    if (in.bad())
        throw ScriptError(name + ": cannot be read");
    if (!errors.empty()) {
        // Drops the last line break, as each error was added with one.
        errors.pop_back();
        throw ScriptError(errors);
    }
    return out;
}

std::string to_string(const Command& c)
{
    std::string out = c.when ? "at " + format_time(*c.when) + " " : "";
    const CommandSyntax& syntax = syntax_of(c.op);
    Written words;
    syntax.print(c, words);
    // The press or the time goes after whatever the row's print function wrote. The two are
    // alternatives, and press wins if both are set.
    if (c.press)
        words << (*c.press ? "down" : "up");
    else if (c.ms)
        words << std::to_string(*c.ms);
    return out + syntax.name + words.text();
}

std::string help_entry(std::string_view usage, std::string_view text, size_t column)
{
    constexpr size_t WIDTH = 92;
    const std::string indent(column, ' ');
    std::string out = "  " + std::string(usage);
    // A usage that reaches the column moves the text to a new line. With column 34, 33 characters
    // including the indent leave one blank, and 34 cause the break.
    out += out.size() < column ? std::string(column - out.size(), ' ') : "\n" + indent;
    size_t used = column;
    bool line_start = true;
    while (!text.empty()) {
        const std::string_view word = text.substr(0, text.find(' '));
        // The last word has no blank after it, and removing more than the view holds is undefined,
        // hence the minimum.
        text.remove_prefix(std::min(text.size(), word.size() + 1));
        // The count starts at the indent, so WIDTH limits the whole line. A word too long for any
        // line still goes out, alone on its own, because line_start skips the break.
        if (!line_start && used + 1 + word.size() > WIDTH) {
            out += "\n" + indent;
            used = column;
            line_start = true;
        }
        if (!line_start) {
            out += ' ';
            ++used;
        }
        out += word;
        used += word.size();
        line_start = false;
    }
    return out + "\n";
}

std::string command_help()
{
    std::string out =
        "Control commands of --script and --monitor, one a line (times in ms of virtual time; a wait\n"
        "times out after 10000 unless given a TIMEOUT; \"at TIME COMMAND\" runs COMMAND at TIME ms since\n"
        "power-on; the expect-* look without waiting, and a failed one is status 4):\n";
    for (const CommandSyntax& s : kCommandSyntax)
        out += help_entry(usage_of(s), s.help, 34);
    return out +
           "A key is held at least 40 ms and a touch at least 50 ms (touch X Y then release, too), the\n"
           "shortest presses the firmware reads; the calibration's start prompt wants a short tap (touch X Y\n"
           "50), since a touch still held when the first mark appears is read as that mark.\n";
}

bool recorded(const Command& command)
{
    return syntax_of(command.op).recorded;
}

std::string format_time(Cycle when)
{
    const uint64_t cycles_per_ms = MCLK_HZ / 1000;
    std::string out = std::to_string(when / cycles_per_ms);
    // Counted in billionths of a millisecond, the unit parse_time reads decimals in.
    const uint64_t nanos = when % cycles_per_ms * (1'000'000'000 / cycles_per_ms);
    if (nanos) {
        char decimals[16];
        std::snprintf(decimals, sizeof decimals, ".%09llu", static_cast<unsigned long long>(nanos));
        std::string d = decimals;
        // Trailing zeros go, so .500000000 becomes .5. A digit remains after the point because
        // nanos is not zero.
        d.erase(d.find_last_not_of('0') + 1);
        out += d;
    }
    return out;
}

std::optional<std::tm> parse_date_time(const std::string& text)
{
    std::tm t{};
    char end = 0;
    // The final %c matches only if something follows the seconds. That makes the count 7, so
    // trailing text is refused along with missing fields.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon,
                              &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &end);
    if (n != 6)
        return std::nullopt;
    // Kept as typed, with the full year and months from 1, to compare with what timegm makes of
    // it.
    const std::tm asked = t;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    std::tm normal = t;
    // timegm carries impossible fields over instead of failing: 2023-02-30 becomes 2 March. The
    // comparison with the typed fields below catches that.
    const time_t when = timegm(&normal); // also fills in the day of the week
    if (when == -1 || normal.tm_mday != asked.tm_mday || normal.tm_mon != asked.tm_mon - 1 ||
        normal.tm_hour != asked.tm_hour || normal.tm_min != asked.tm_min ||
        normal.tm_sec != asked.tm_sec || asked.tm_year < 2000 || asked.tm_year > 2099)
        return std::nullopt;
    return normal;
}

std::string format_date_time(const std::tm& when)
{
    char text[80];
    // std::tm counts years from 1900 and months from 0, so both are shifted back to the form
    // parse_date_time reads.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return text;
}

} // namespace sim
