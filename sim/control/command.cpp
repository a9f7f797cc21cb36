#include "control/command.h"

#include <charconv>
#include <cstdio>

#include "core/hex.h"

namespace sim {
namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

// Words separated by blanks; "..." is one word with its escapes resolved; '#' outside quotes
// ends the line.
std::vector<Token> tokenize(std::string_view line)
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
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#' &&
                line[i] != '\r' && line[i] != '\n')
                throw ScriptError("a blank must follow a string");
            out.push_back(std::move(t));
        } else {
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

uint32_t number(const Token& t, const char* what, uint32_t max)
{
    uint32_t value = 0;
    const char* end = t.text.data() + t.text.size();
    const auto [ptr, ec] = std::from_chars(t.text.data(), end, value);
    if (t.quoted || t.text.empty() || ec != std::errc() || ptr != end)
        throw ScriptError(std::string(what) + " must be a number, not '" + t.text + "'");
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

int key_code(const Token& t)
{
    if (!t.quoted && t.text.size() == 1 && hex_value(t.text[0]) >= 10)
        return hex_value(t.text[0]);
    return static_cast<int>(number(t, "the key", 15));
}

struct Syntax {
    const char* name;
    Command::Op op;
    size_t min_args, max_args;
    const char* usage;
};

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
    {"quit", Command::Op::Quit, 0, 0, "quit"},
};

constexpr uint32_t MAX_MS = 24u * 3600 * 1000; // one virtual day

const Syntax& syntax_of(Command::Op op)
{
    for (const Syntax& s : kSyntax)
        if (s.op == op)
            return s;
    return kSyntax[0];
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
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
    return out + "\"";
}

} // namespace

std::optional<Command> parse_command(std::string_view line)
{
    const std::vector<Token> tokens = tokenize(line);
    if (tokens.empty())
        return std::nullopt;
    const Syntax* syntax = nullptr;
    for (const Syntax& s : kSyntax)
        if (!tokens[0].quoted && tokens[0].text == s.name)
            syntax = &s;
    if (!syntax)
        throw ScriptError("unknown command '" + tokens[0].text + "'");
    const std::vector<Token> args(tokens.begin() + 1, tokens.end());
    if (args.size() < syntax->min_args || args.size() > syntax->max_args)
        throw ScriptError(std::string("usage: ") + syntax->usage);

    Command c;
    c.op = syntax->op;
    auto optional_ms = [&](size_t index, const char* what) {
        if (args.size() > index)
            c.ms = number(args[index], what, MAX_MS);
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
        optional_ms(1, "the hold time");
        break;
    case Command::Op::Button:
        if (args[0].quoted || (args[0].text != "left" && args[0].text != "right"))
            throw ScriptError("the button is left or right, not '" + args[0].text + "'");
        c.button = args[0].text == "left" ? Button::Left : Button::Right;
        c.ms = DEFAULT_PRESS_MS;
        optional_ms(1, "the hold time");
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
    case Command::Op::WaitPixel:
        c.x = static_cast<int>(number(args[0], "X", LCD_WIDTH - 1));
        c.y = static_cast<int>(number(args[1], "Y", LCD_HEIGHT - 1));
        c.level = static_cast<int>(number(args[2], "the level", 15));
        c.ms = DEFAULT_TIMEOUT_MS;
        optional_ms(3, "the time-out");
        break;
    case Command::Op::Screenshot:
        c.text = args[0].text;
        if (c.text.empty())
            throw ScriptError("the file name is empty");
        break;
    case Command::Op::Release:
    case Command::Op::Leds:
    case Command::Op::Segments:
    case Command::Op::Stats:
    case Command::Op::Quit:
        break;
    }
    return c;
}

std::vector<Command> parse_script(std::istream& in, const std::string& name)
{
    std::vector<Command> out;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        try {
            if (auto c = parse_command(line)) {
                c->line = number;
                out.push_back(std::move(*c));
            }
        } catch (const ScriptError& e) {
            throw ScriptError(name + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    if (in.bad())
        throw ScriptError(name + ": cannot be read");
    return out;
}

std::string to_string(const Command& c)
{
    std::string out = syntax_of(c.op).name;
    auto add = [&](const std::string& word) { out += " " + word; };
    switch (c.op) {
    case Command::Op::Touch:
        add(std::to_string(c.x));
        add(std::to_string(c.y));
        break;
    case Command::Op::Key:
        add(std::to_string(c.key));
        break;
    case Command::Op::Button:
        add(c.button == Button::Left ? "left" : "right");
        break;
    case Command::Op::Type:
    case Command::Op::WaitConsole:
    case Command::Op::WaitScreen:
        add(quoted(c.text));
        break;
    case Command::Op::WaitPixel:
        add(std::to_string(c.x));
        add(std::to_string(c.y));
        add(std::to_string(c.level));
        break;
    case Command::Op::Screenshot:
        add(c.text);
        break;
    default:
        break;
    }
    if (c.ms)
        add(std::to_string(*c.ms));
    return out;
}

} // namespace sim
