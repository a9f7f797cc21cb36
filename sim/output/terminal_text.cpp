/*
 * Recodes Latin-1 text for the terminal when the environment names UTF-8, and otherwise passes it
 * through.
 */
#include "output/terminal_text.h"

#include <cstdlib>

namespace sim {

bool locale_is_utf8()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides alone: LC_ALL=C gives false even if
        // LANG names UTF-8.
        if (value != nullptr && *value != '\0') {
            const std::string_view v(value);
            for (const char* utf8 : {"UTF-8", "utf8", "utf-8", "UTF8"})
                if (v.find(utf8) != std::string_view::npos)
                    return true;
            return false;
        }
    }
    return false;
}

std::string latin1_to_utf8(uint8_t byte)
{
    if (byte < 0x80)
        return std::string(1, static_cast<char>(byte));
    // The top two bits go in the first byte, the low six in the second: 0xe9 becomes 0xc3 0xa9.
    return {static_cast<char>(0xc0 | byte >> 6), static_cast<char>(0x80 | (byte & 0x3f))};
}

std::string for_locale(std::string_view latin1)
{
    if (!locale_is_utf8())
        return std::string(latin1);
    std::string out;
    for (const char c : latin1)
        out += latin1_to_utf8(static_cast<uint8_t>(c));
    return out;
}

} // namespace sim
