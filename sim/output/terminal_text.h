// Text for the host's terminal. The firmware speaks Latin-1; a terminal whose locale is UTF-8
// shows its upper half right only as UTF-8.

#ifndef SIM_OUTPUT_TERMINAL_TEXT_H
#define SIM_OUTPUT_TERMINAL_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// LC_ALL, LC_CTYPE or LANG (the first set) names UTF-8.
bool locale_is_utf8();
// One Latin-1 byte as UTF-8.
std::string latin1_to_utf8(uint8_t byte);
// Latin-1 text as the host's locale shows it: as UTF-8 under a UTF-8 locale, else unchanged.
std::string for_locale(std::string_view latin1);

} // namespace sim

#endif
