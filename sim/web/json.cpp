/*
 * Reads a JSON text into a tree of values by recursive descent, and writes strings as JSON in the
 * other direction. parse_json() runs a Parser once over the text; value() picks a method by the
 * next character, and object() and array() call value() again one level deeper. A false return
 * passes up through all of them, with the first error kept. The writers share escape_into() for
 * what needs escaping, and latin1_from_utf8() turns UTF-8 back into single bytes.
 */
#include "web/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// One parser serves one text: pos_ only moves forward, and a method that succeeds leaves it just
// past the last character it took. It keeps a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<Json> document(std::string& error)
    {
        Json v;
        // The comma operator skips trailing blanks before the end is tested. If error_ is still
        // empty, the value was good and something followed it, as in "1 2", reported at byte 2.
        if (!value(v, 0) || (blanks(), pos_ != s_.size())) {
            error = error_.empty() ? "text after the value at byte " + std::to_string(pos_)
                                   : error_;
            return std::nullopt;
        }
        return v;
    }

private:
    bool fail(const std::string& why)
    {
        // Callers up the chain may call fail() again; the innermost message, with its position, is
        // the one that stays.
        if (error_.empty())
            error_ = why + " at byte " + std::to_string(pos_);
        return false;
    }
    void blanks()
    {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool literal(std::string_view word)
    {
        if (s_.substr(pos_, word.size()) != word)
            return fail("not a JSON value");
        pos_ += word.size();
        return true;
    }
    bool value(Json& v, int depth)
    {
        // The outermost value has depth 0, so eight arrays may enclose a value and nine may not.
        // The limit also bounds the recursion on the stack.
        if (depth > MAX_JSON_DEPTH)
            return fail("nested too deep");
        blanks();
        if (pos_ >= s_.size())
            return fail("a value missing");
        switch (s_[pos_]) {
        case '{':
            return object(v, depth);
        case '[':
            return array(v, depth);
        case '"':
            v.type = Json::Type::String;
            return string(v.string);
        case 't':
            v.type = Json::Type::Bool;
            v.boolean = true;
            return literal("true");
        case 'f':
            v.type = Json::Type::Bool;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(v);
        }
    }
    bool object(Json& v, int depth)
    {
        v.type = Json::Type::Object;
        ++pos_;
        blanks();
        if (pos_ < s_.size() && s_[pos_] == '}')
            return ++pos_, true;
        for (;;) {
            blanks();
            std::string key;
            // string() has set its own error when it fails, and fail() keeps that one, so this
            // message shows just for a missing quote.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(key))
                return fail("a member's name missing");
            blanks();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return fail("':' missing");
            ++pos_;
            Json member;
            if (!value(member, depth + 1))
                return false;
            // A repeated name is stored again, not replaced; get() then finds the first.
            v.members.emplace_back(std::move(key), std::move(member));
            blanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}')
                return ++pos_, true;
            return fail("',' or '}' missing");
        }
    }
    bool array(Json& v, int depth)
    {
        v.type = Json::Type::Array;
        ++pos_;
        blanks();
        if (pos_ < s_.size() && s_[pos_] == ']')
            return ++pos_, true;
        for (;;) {
            // No test for ']' here: after a comma a value must follow, so "[1,]" is refused.
            Json item;
            if (!value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            blanks();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']')
                return ++pos_, true;
            return fail("',' or ']' missing");
        }
    }
    bool hex4(uint32_t& out)
    {
        if (pos_ + 4 > s_.size())
            return fail("a \\u escape cut short");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return fail("a \\u escape that is not hexadecimal");
            out = out * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }
    // cp is at most 0x10ffff, the highest a surrogate pair gives. U+00E9 takes the second branch:
    // 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
    static void put_utf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    bool string(std::string& out)
    {
        ++pos_; // the opening quote
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"')
                return true;
            // Without the cast, bytes from 0x80 on would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                break;
            const char e = s_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xdc00 && cp <= 0xdfff)
                    return fail("a lone low surrogate");
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    uint32_t low = 0;
                    if (s_.substr(pos_, 2) != "\\u")
                        return fail("a high surrogate without its low one");
                    pos_ += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xdc00 || low > 0xdfff)
                        return fail("a high surrogate without its low one");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                put_utf8(out, cp);
                break;
            }
            default:
                return fail("an unknown escape");
            }
        }
        return fail("a string not closed");
    }
    bool number(Json& v)
    {
        // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = pos_;
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
                ++pos_;
            return pos_ > from;
        };
        if (pos_ < s_.size() && s_[pos_] == '-')
            ++pos_;
        // A leading 0 stands alone: of "012" only the 0 is taken, and the caller refuses the "12"
        // left over.
        if (pos_ < s_.size() && s_[pos_] == '0')
            ++pos_;
        else if (!digits())
            return fail("not a JSON value");
        if (pos_ < s_.size() && s_[pos_] == '.' && (++pos_, !digits()))
            return fail("a number without digits after its point");
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            if (!digits())
                return fail("a number without digits in its exponent");
        }
        v.type = Json::Type::Number;
        v.number = std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
        // A number such as 1e999 overflows to infinity, which the grammar alone lets through.
        if (!std::isfinite(v.number))
            return fail("a number out of range");
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
    std::string error_;
};

// cp is at most 0xff: json_latin1() passes any byte, json_text() just ASCII, so two bytes of UTF-8
// suffice in the last branch.
void escape_into(std::string& out, uint32_t cp)
{
    switch (cp) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (cp < 0x20 || cp == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", cp);
        out += hex;
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else { // a Latin-1 byte as its two bytes of UTF-8
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

} // namespace

const Json* Json::get(std::string_view key) const
{
    // The list stays empty in a parsed value that is no object, so such a value gives nullptr
    // without a test of its type.
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

std::optional<Json> parse_json(std::string_view text, std::string& error)
{
    // The result holds copies of its strings, so it may outlive the text and the parser; error is
    // left alone on success.
    return Parser(text).document(error);
}

std::string json_latin1(std::string_view bytes)
{
    std::string out = "\"";
    // The cast comes before widening to 32 bits: a signed char 0xe9 would otherwise become
    // 0xffffffe9.
    for (const char c : bytes)
        escape_into(out, static_cast<uint8_t>(c));
    return out + "\"";
}

std::string json_text(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        const auto u = static_cast<uint8_t>(c);
        // Bytes of a multi-byte character must miss escape_into(), which would take each for a
        // Latin-1 character and encode it a second time.
        if (u >= 0x80)
            out += c; // UTF-8 as it is
        else
            escape_into(out, u);
    }
    return out + "\"";
}

// Lead bytes go up to 0xc3, as 0xc3 0xbf is U+00FF and 0xc4 starts at U+0100. For 0xc3 0xa9 the
// result is (3 << 6) | 0x29 = 0xe9. One character that does not fit discards the whole result.
std::optional<std::string> latin1_from_utf8(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xe0) == 0xc0 && c <= 0xc3 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x1f) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3f));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace sim
