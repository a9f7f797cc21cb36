// The little JSON the protocol of the board's page needs: a message read into a value (at
// most a few levels deep), and text written for the events. Strings are kept as UTF-8; the
// board's bytes are Latin-1, which JSON carries as the characters U+0000-U+00FF.

#ifndef SIM_WEB_JSON_H
#define SIM_WEB_JSON_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;                              // UTF-8
    std::vector<Json> items;                         // Array
    std::vector<std::pair<std::string, Json>> members; // Object, in the order read

    // The member named key of an object, or nullptr.
    const Json* get(std::string_view key) const;
};

// The value of text (UTF-8, one value and blanks around it); nothing, with error set, when
// it is no such value or nests deeper than MAX_DEPTH.
constexpr int MAX_JSON_DEPTH = 8;
std::optional<Json> parse_json(std::string_view text, std::string& error);

// Bytes as a JSON string, each byte the character of its Latin-1 value.
std::string json_latin1(std::string_view bytes);
// UTF-8 text as a JSON string.
std::string json_text(std::string_view utf8);
// UTF-8 text's characters as Latin-1 bytes; nothing when one is past U+00FF.
std::optional<std::string> latin1_from_utf8(std::string_view utf8);

} // namespace sim

#endif
