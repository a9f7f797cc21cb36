/*
 * Translates between lines of the control language and Command values. A line is split into words,
 * its first word is looked up in kSyntax, the argument count is checked against that row, and a
 * switch converts each argument into its field. Whatever does not fit is thrown as ScriptError,
 * which parse_script collects across a whole script. In the other direction to_string takes the
 * name from the same table, and the time and date formatters write what their parsers read.
 * Nothing is kept between calls.
 */
#include "control/command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/hex.h"

namespace sim {
namespace {

using Token = Word;

} // namespace

// Each turn of the loop skips one blank, takes one whole word, or stops at a '#'. An empty pair of
// quotes still gives a word, with empty text, so it counts as an argument.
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
            // The quoted mark stays with the word because later checks treat 5 and "5"
            // differently: number() refuses the second.
            Token t{"", true};
            ++i;
            for (;;) {
                if (i >= line.size())
                    throw ScriptError("unterminated string");
                // The index moves past the character before it is examined, so after the closing
                // quote it already stands on whatever follows the string.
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
                    // A digit beyond the end of the line counts as -1, so a cut-off escape fails
                    // like a wrong digit. Exactly two digits are taken: \x414 is the byte 0x41
                    // followed by the character 4.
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
            // Without this check "a"b would split into two words with no blank between them. A
            // comment may follow the closing quote directly.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#' &&
                line[i] != '\r' && line[i] != '\n')
                throw ScriptError("a blank must follow a string");
            out.push_back(std::move(t));
        } else {
            Token t;
            // A '#' ends the word as well, so wait 5#note gives the words wait and 5, and the
            // outer loop then stops at the '#'.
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

// Reads an unsigned decimal from 0 to max. from_chars skips no blanks and takes no sign for an
// unsigned type, so -1 and +1 are refused, and the test of ptr against end refuses 12ms. A value
// beyond 32 bits sets ec and is reported as not being a number, while a smaller one above max gets
// the message that names the limit.
uint32_t number(const Token& t, const char* what, uint32_t max)
{
    uint32_t value = 0;
    const char* end = t.text.data() + t.text.size();
    const auto [ptr, ec] = std::from_chars(t.text.data(), end, value);
    if (t.quoted || t.text.empty() || ec != std::errc() || ptr != end)
        throw ScriptError(std::string(what) + " must be a number, not " + excerpt(t.text));
    if (value > max)
        throw ScriptError(std::string(what) + " must be at most " + std::to_string(max) + ", not " +
                          t.text);
    return value;
}

std::string string_argument(const Token& t, const char* what)
{
    if (!t.quoted)
        throw ScriptError(std::string(what) + " must be in double quotes");
    return t.text;
}

// A byte as 0xHH or decimal.
int byte_value(const Token& t, const char* what)
{
    // A bare 0x is too short for this branch and goes on to number(), which refuses it.
    if (!t.quoted && t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X')) {
        int value = 0;
        for (size_t i = 2; i < t.text.size(); ++i) {
            const int digit = hex_value(t.text[i]);
            // The digits stand at indexes 2 and 3, so one or two are accepted: 0x7 is 7, 0xff is
            // 255, and 0x1ff throws at index 4.
            if (digit < 0 || i > 3)
                throw ScriptError(std::string(what) + " must be a byte, not '" + t.text + "'");
            value = value * 16 + digit;
        }
        return value;
    }
    return static_cast<int>(number(t, what, 255));
}

// One of two words: false for the first, true for the second.
bool either(const Token& t, const char* first, const char* second, const char* what)
{
    if (t.quoted || (t.text != first && t.text != second))
        throw ScriptError(std::string(what) + " is " + first + " or " + second + ", not '" +
                          t.text + "'");
    return t.text == second;
}

int key_code(const Token& t)
{
    // Only a single letter is taken as hex. Digits go through number() as decimal, so a and 10
    // name the same key.
    if (!t.quoted && t.text.size() == 1 && hex_value(t.text[0]) >= 10)
        return hex_value(t.text[0]);
    return static_cast<int>(number(t, "the key", 15));
}

// A row of the command table. The argument counts leave out the command's own name, and usage is
// the text shown when the count is wrong.
struct Syntax {
    const char* name;
    Command::Op op;
    size_t min_args, max_args;
    const char* usage;
};

// parse_words searches this by name and syntax_of by op, so both must stay unique. A new command
// needs a row here and a case in parse_words, and also one in to_string if it has arguments other
// than a time. The at prefix has no row because parse_words handles it before the search.
constexpr Syntax kSyntax[] = {
    {"touch", Command::Op::Touch, 2, 3, "touch X Y [MS]"},
    {"release", Command::Op::Release, 0, 0, "release"},
    {"key", Command::Op::Key, 1, 2, "key K [MS]"},
    {"button", Command::Op::Button, 1, 2, "button left|right [MS]"},
    {"type", Command::Op::Type, 1, 1, "type \"TEXT\""},
    {"wait", Command::Op::Wait, 1, 1, "wait MS"},
    {"wait-console", Command::Op::WaitConsole, 1, 2, "wait-console \"TEXT\" [TIMEOUT]"},
    {"wait-screen", Command::Op::WaitScreen, 1, 2, "wait-screen \"TEXT\" [TIMEOUT]"},
    {"wait-pixel", Command::Op::WaitPixel, 3, 4, "wait-pixel X Y LEVEL [TIMEOUT]"},
    {"screenshot", Command::Op::Screenshot, 1, 1, "screenshot FILE"},
    {"leds", Command::Op::Leds, 0, 0, "leds"},
    {"segments", Command::Op::Segments, 0, 0, "segments"},
    {"stats", Command::Op::Stats, 0, 0, "stats"},
    {"mark", Command::Op::Mark, 0, 0, "mark"},
    {"expect-screen", Command::Op::ExpectScreen, 1, 3, "expect-screen \"TEXT\" [X Y]"},
    {"expect-console", Command::Op::ExpectConsole, 1, 2, "expect-console \"TEXT\" [last-line]"},
    {"expect-no-console", Command::Op::ExpectNoConsole, 1, 1, "expect-no-console \"TEXT\""},
    {"expect-led", Command::Op::ExpectLed, 2, 2, "expect-led left|right on|off"},
    {"expect-segments", Command::Op::ExpectSegments, 1, 1, "expect-segments VALUE"},
    {"expect-pixel", Command::Op::ExpectPixel, 3, 3, "expect-pixel X Y LEVEL"},
    {"screen", Command::Op::Screen, 0, 0, "screen"},
    {"state", Command::Op::State, 0, 0, "state"},
    {"regs", Command::Op::Regs, 0, 0, "regs"},
    {"peek", Command::Op::Peek, 1, 1, "peek ADDR|NAME"},
    {"pause", Command::Op::Pause, 0, 0, "pause"},
    {"resume", Command::Op::Resume, 0, 0, "resume"},
    {"step", Command::Op::Step, 1, 1, "step N"},
    {"reset", Command::Op::Reset, 0, 0, "reset"},
    {"rtc", Command::Op::Rtc, 1, 1, "rtc \"YYYY-MM-DD HH:MM:SS\""},
    {"save-state", Command::Op::SaveState, 1, 1, "save-state FILE"},
    {"load-state", Command::Op::LoadState, 1, 1, "load-state FILE"},
    {"quit", Command::Op::Quit, 0, 0, "quit"},
};

// 86,400,000, which fits the 32 bits of Command::ms.
constexpr uint32_t MAX_MS = 24u * 3600 * 1000; // one virtual day
constexpr uint32_t MAX_STEPS = 10'000'000;

const Syntax& syntax_of(Command::Op op)
{
    for (const Syntax& s : kSyntax)
        if (s.op == op)
            return s;
    // Each Op has a row above, so this only gives the function a value to return after the loop.
    return kSyntax[0];
}

// text with the language's escapes for '"', '\\' and the bytes that do not print.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, fail the range test as
        // intended and print as more than two hex digits. The cast keeps it between 0 and 255.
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
            // Room for the backslash, the x, two digits and the closing zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string quoted(std::string_view text)
{
    return "\"" + escaped(text) + "\"";
}

// Whether text reads back as itself written without quotes.
bool plain_word(const std::string& text)
{
    // A backslash counts as plain, since split_words gives it a meaning only inside quotes.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == ' ' || c == '"' || c == '#' || u < 0x20 || u == 0x7f;
    });
}

} // namespace

std::string excerpt(std::string_view text)
{
    constexpr size_t SHOWN = 40;
    // The text is cut before it is escaped, so the limit counts source bytes and the result can be
    // longer than 40 characters.
    return "'" + escaped(text.substr(0, SHOWN)) + "'" + (text.size() > SHOWN ? "..." : "");
}

namespace {

// A time of `at`: milliseconds with up to nine decimals, to the nearest cycle.
Cycle parse_time(const Token& t)
{
    const std::string& s = t.text;
    // Without a dot this is npos, and substr then takes the whole text as the whole part.
    const size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    std::string decimals = dot == std::string::npos ? "" : s.substr(dot + 1);
    const auto digits = [](const std::string& d) {
        return d.find_first_not_of("0123456789") == std::string::npos;
    };
    // digits() accepts an empty string, so emptiness is tested separately: both .5 and 5. are
    // refused. Nine digits at most on each side keep stoull and the products below well within 64
    // bits.
    if (t.quoted || whole.empty() || whole.size() > 9 || !digits(whole) || !digits(decimals) ||
        decimals.size() > 9 || (dot != std::string::npos && decimals.empty()))
        throw ScriptError("the time must be milliseconds (decimals allowed), not " + excerpt(s));
    // Padding on the right makes the text a count of billionths: 5 becomes 500000000.
    decimals.resize(9, '0');
    const uint64_t cycles_per_ms = MCLK_HZ / 1000;
    const uint64_t nanos = std::stoull(decimals); // billionths of a millisecond
    // Adding half the divisor rounds to the nearest cycle. At 64,000 cycles a millisecond,
    // 0.000015625 gives 15625 * 64000 = 1,000,000,000, and so one cycle.
    return std::stoull(whole) * cycles_per_ms + (nanos * cycles_per_ms + 500'000'000) / 1'000'000'000;
}

std::optional<Command> parse_words(const std::vector<Token>& tokens);

} // namespace

std::optional<Command> parse_command(std::string_view line)
{
    return parse_words(split_words(line));
}

namespace {

// Takes words instead of a line so that the at prefix can call it again on the words after the
// time.
std::optional<Command> parse_words(const std::vector<Token>& tokens)
{
    if (tokens.empty())
        return std::nullopt;
    if (!tokens[0].quoted && tokens[0].text == "at") {
        // At least one word must follow the time, so the inner call cannot return nothing and c
        // can be dereferenced below. Refusing a second at keeps the recursion one level deep.
        if (tokens.size() < 3 || (!tokens[2].quoted && tokens[2].text == "at"))
            throw ScriptError("usage: at TIME COMMAND");
        const Cycle when = parse_time(tokens[1]);
        std::optional<Command> c = parse_words(std::vector<Token>(tokens.begin() + 2, tokens.end()));
        c->when = when;
        return c;
    }
    const Syntax* syntax = nullptr;
    // A quoted word never matches, so "wait" in quotes is an unknown command.
    for (const Syntax& s : kSyntax)
        if (!tokens[0].quoted && tokens[0].text == s.name)
            syntax = &s;
    if (!syntax)
        throw ScriptError("unknown command " + excerpt(tokens[0].text));
    const std::vector<Token> args(tokens.begin() + 1, tokens.end());
    // This check lets the cases below index args up to min_args without testing the size.
    // Arguments past that are optional and need their own test.
    if (args.size() < syntax->min_args || args.size() > syntax->max_args)
        throw ScriptError(std::string("usage: ") + syntax->usage);

    Command c;
    c.op = syntax->op;
    // Leaves c.ms untouched when the argument is absent, so a default must be set before the call.
    // Touch sets none, and its empty value means the pen stays down.
    auto optional_ms = [&](size_t index, const char* what) {
        if (args.size() > index)
            c.ms = number(args[index], what, MAX_MS);
    };
    // A key's or button's hold time, or down or up alone.
    auto press_or_ms = [&](size_t index) {
        if (args.size() > index && !args[index].quoted &&
            (args[index].text == "down" || args[index].text == "up")) {
            c.press = args[index].text == "down";
            // Clears the default hold time, so a command never carries both press and ms.
            c.ms.reset();
        } else {
            optional_ms(index, "the hold time");
        }
    };
    switch (c.op) {
    case Command::Op::Touch:
        c.x = static_cast<int>(number(args[0], "X", LCD_WIDTH - 1));
        c.y = static_cast<int>(number(args[1], "Y", LCD_HEIGHT - 1));
        optional_ms(2, "the hold time");
        break;
    case Command::Op::Key:
        c.key = key_code(args[0]);
        c.ms = DEFAULT_PRESS_MS;
        press_or_ms(1);
        break;
    case Command::Op::Button:
        if (args[0].quoted || (args[0].text != "left" && args[0].text != "right"))
            throw ScriptError("the button is left or right, not " + excerpt(args[0].text));
        c.button = args[0].text == "left" ? Button::Left : Button::Right;
        c.ms = DEFAULT_PRESS_MS;
        press_or_ms(1);
        break;
    case Command::Op::Type:
        c.text = string_argument(args[0], "the text");
        break;
    case Command::Op::Wait:
        c.ms = number(args[0], "the time", MAX_MS);
        break;
    case Command::Op::WaitConsole:
    case Command::Op::WaitScreen:
        c.text = string_argument(args[0], "the text");
        if (c.text.empty())
            throw ScriptError("the text to wait for is empty");
        c.ms = DEFAULT_TIMEOUT_MS;
        optional_ms(1, "the time-out");
        break;
    case Command::Op::ExpectScreen:
        c.text = string_argument(args[0], "the text");
        if (c.text.empty())
            throw ScriptError("the text to look for is empty");
        // The table can only give a range of 1 to 3, so a lone X without its Y has to be caught
        // here.
        if (args.size() == 2)
            throw ScriptError(std::string("usage: ") + syntax->usage);
        if (args.size() == 3) {
            c.at = true;
            c.x = static_cast<int>(number(args[1], "X", LCD_WIDTH - 1));
            c.y = static_cast<int>(number(args[2], "Y", LCD_HEIGHT - 1));
        }
        break;
    case Command::Op::ExpectConsole:
    case Command::Op::ExpectNoConsole:
        c.text = string_argument(args[0], "the text");
        if (c.text.empty())
            throw ScriptError("the text to look for is empty");
        if (args.size() == 2) {
            if (args[1].quoted || args[1].text != "last-line")
                throw ScriptError("after the text only last-line may follow, not '" +
                                  args[1].text + "'");
            c.last_line = true;
        }
        break;
    case Command::Op::ExpectLed:
        // either() is true for its second word, so the order of the words matters: right gives 1
        // here, and on gives true below.
        c.led = either(args[0], "left", "right", "the LED") ? 1 : 0;
        c.on = either(args[1], "off", "on", "the state");
        break;
    case Command::Op::ExpectSegments:
        c.level = byte_value(args[0], "the value");
        break;
    case Command::Op::ExpectPixel:
        c.x = static_cast<int>(number(args[0], "X", LCD_WIDTH - 1));
        c.y = static_cast<int>(number(args[1], "Y", LCD_HEIGHT - 1));
        c.level = static_cast<int>(number(args[2], "the level", 15));
        break;
    case Command::Op::WaitPixel:
        c.x = static_cast<int>(number(args[0], "X", LCD_WIDTH - 1));
        c.y = static_cast<int>(number(args[1], "Y", LCD_HEIGHT - 1));
        c.level = static_cast<int>(number(args[2], "the level", 15));
        c.ms = DEFAULT_TIMEOUT_MS;
        optional_ms(3, "the time-out");
        break;
    case Command::Op::Screenshot:
        // Quotes are optional for a file name and needed only when it holds a blank or a '#'.
        c.text = args[0].text;
        if (c.text.empty())
            throw ScriptError("the file name is empty");
        break;
    case Command::Op::Peek:
        // Only the form is checked here. Whether the word is an address or a known name is left to
        // whoever runs the command.
        if (args[0].quoted || args[0].text.empty())
            throw ScriptError("peek wants an address or a name, not " + excerpt(args[0].text));
        c.text = args[0].text;
        break;
    case Command::Op::Step:
        c.count = number(args[0], "the instruction count", MAX_STEPS);
        break;
    case Command::Op::Rtc: {
        // The date must be quoted because the blank before the time would otherwise split it into
        // two arguments.
        const auto date = parse_date_time(string_argument(args[0], "the date and time"));
        if (!date)
            throw ScriptError("the date and time must be of 2000-2099, as \"YYYY-MM-DD HH:MM:SS\"");
        c.date = *date;
        break;
    }
    case Command::Op::SaveState:
    case Command::Op::LoadState:
        c.text = args[0].text;
        if (c.text.empty())
            throw ScriptError("the file name is empty");
        break;
    // These are listed instead of using a default, so a compiler that checks switches over enums
    // can point out an op without a case.
    case Command::Op::Release:
    case Command::Op::Leds:
    case Command::Op::Segments:
    case Command::Op::Stats:
    case Command::Op::Mark:
    case Command::Op::Screen:
    case Command::Op::State:
    case Command::Op::Regs:
    case Command::Op::Pause:
    case Command::Op::Resume:
    case Command::Op::Reset:
    case Command::Op::Quit:
        break;
    }
    return c;
}

} // namespace

// An error in one line does not stop the reading: its message is kept and the next line is parsed,
// so one throw reports them all. Commands are returned only if no line failed.
std::vector<Command> parse_script(std::istream& in, const std::string& name)
{
    std::vector<Command> out;
    std::string errors;
    std::string line;
    // Blank and comment lines give no command but are still counted, so the numbers match the
    // script's text.
    for (int number = 1; std::getline(in, line); ++number) {
        try {
            if (auto c = parse_command(line)) {
                c->line = number;
                out.push_back(std::move(*c));
            }
        } catch (const ScriptError& e) {
            errors += name + ":" + std::to_string(number) + ": " + e.what() + "\n";
        }
    }
    // getline stops both at the end and on a failed read, and bad() tells the two apart. It comes
    // first, so a broken read is reported instead of the errors found up to then.
    if (in.bad())
        throw ScriptError(name + ": cannot be read");
    if (!errors.empty()) {
        // Drops the line break after the last message.
        errors.pop_back();
        throw ScriptError(errors);
    }
    return out;
}

// Defaults are written out, since the parser has already stored them: key 5 comes back as key 5
// 100.
std::string to_string(const Command& c)
{
    std::string out = c.when ? "at " + format_time(*c.when) + " " : "";
    out += syntax_of(c.op).name;
    auto add = [&](const std::string& word) { out += " " + word; };
    switch (c.op) {
    case Command::Op::Touch:
        add(std::to_string(c.x));
        add(std::to_string(c.y));
        break;
    case Command::Op::Key:
        add(std::to_string(c.key));
        break;
    case Command::Op::Rtc:
        add(quoted(format_date_time(c.date)));
        break;
    case Command::Op::SaveState:
    case Command::Op::LoadState:
        add(c.text);
        break;
    case Command::Op::Button:
        add(c.button == Button::Left ? "left" : "right");
        break;
    case Command::Op::Type:
    case Command::Op::WaitConsole:
    case Command::Op::WaitScreen:
    case Command::Op::ExpectNoConsole:
        add(quoted(c.text));
        break;
    case Command::Op::ExpectScreen:
        add(quoted(c.text));
        if (c.at) {
            add(std::to_string(c.x));
            add(std::to_string(c.y));
        }
        break;
    case Command::Op::ExpectConsole:
        add(quoted(c.text));
        if (c.last_line)
            add("last-line");
        break;
    case Command::Op::ExpectLed:
        add(c.led ? "right" : "left");
        add(c.on ? "on" : "off");
        break;
    case Command::Op::ExpectSegments: {
        char hex[8];
        // Two digits at least, so 7 is written as 0x07, which byte_value reads back as 7.
        std::snprintf(hex, sizeof hex, "0x%02x", c.level);
        add(hex);
        break;
    }
    case Command::Op::WaitPixel:
    case Command::Op::ExpectPixel:
        add(std::to_string(c.x));
        add(std::to_string(c.y));
        add(std::to_string(c.level));
        break;
    case Command::Op::Screenshot:
        add(plain_word(c.text) ? c.text : quoted(c.text));
        break;
    case Command::Op::Peek:
        add(c.text);
        break;
    case Command::Op::Step:
        add(std::to_string(c.count));
        break;
    // Commands without arguments end up here, and so does wait, whose only argument is the time
    // added below.
    default:
        break;
    }
    // The hold, wait or time-out is the last argument of each command that has one, so one place
    // serves them all.
    if (c.press)
        add(*c.press ? "down" : "up");
    else if (c.ms)
        add(std::to_string(*c.ms));
    return out;
}

std::string format_time(Cycle when)
{
    const uint64_t cycles_per_ms = MCLK_HZ / 1000;
    std::string out = std::to_string(when / cycles_per_ms);
    // A cycle is 1,000,000,000 / 64,000 = 15,625 billionths of a millisecond with no remainder, so
    // parse_time gets back the same cycle. For 96,000 cycles the rest is 32,000, which gives
    // 500,000,000 and the text 1.5.
    const uint64_t nanos = when % cycles_per_ms * (1'000'000'000 / cycles_per_ms);
    if (nanos) {
        char decimals[16];
        std::snprintf(decimals, sizeof decimals, ".%09llu", static_cast<unsigned long long>(nanos));
        std::string d = decimals;
        // nanos is not zero here, so a digit other than 0 is found and the dot is never left bare.
        d.erase(d.find_last_not_of('0') + 1);
        out += d;
    }
    return out;
}

std::optional<std::tm> parse_date_time(const std::string& text)
{
    std::tm t{};
    char end = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.tm_year, &t.tm_mon,
                              &t.tm_mday, &t.tm_hour, &t.tm_min, &t.tm_sec, &end);
    // The final %c matches only if something follows the seconds, which makes the count 7. Fewer
    // than 6 means a field is missing.
    if (n != 6)
        return std::nullopt;
    // Kept as typed, with the full year and months from 1, for the comparison after t is shifted
    // to the ranges of std::tm.
    const std::tm asked = t;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    std::tm normal = t;
    // timegm carries fields that are out of range into the next ones: 2023-02-30 becomes 2 March,
    // whose day differs from the 30 asked for, and so it is refused. It works in UTC, so no hour
    // is lost to a change to summer time.
    const time_t when = timegm(&normal); // also fills in the day of the week
    if (when == -1 || normal.tm_mday != asked.tm_mday || normal.tm_mon != asked.tm_mon - 1 ||
        normal.tm_hour != asked.tm_hour || normal.tm_min != asked.tm_min ||
        normal.tm_sec != asked.tm_sec || asked.tm_year < 2000 || asked.tm_year > 2099)
        return std::nullopt;
    // normal is returned instead of t because only normal has the day of the week.
    return normal;
}

std::string format_date_time(const std::tm& when)
{
    // Six ints of up to 11 characters, five separators and the closing zero come to 72, so fields
    // outside their usual ranges fit too.
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return text;
}

} // namespace sim
