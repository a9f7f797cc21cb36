// The window's keyboard: a key for each of the sixteen keypad keys and for both push
// buttons, held for as long as the key is; F1 shows the help, F12 saves a screenshot. The
// help overlay and the README list this same table.

#ifndef SIM_UI_SHORTCUTS_H
#define SIM_UI_SHORTCUTS_H

#include <SDL2/SDL_keycode.h>
#include <string>
#include <vector>

#include "board/board.h"

namespace sim {

struct Shortcut {
    enum class Action { None, Key, Button, Help, Screenshot, CloseHelp };
    Action action = Action::None;
    int key = 0; // keypad code
    Button button = Button::Left;
};

Shortcut shortcut_for(SDL_Keycode key);

// The help overlay's text, one line each.
std::vector<std::string> help_lines();

} // namespace sim

#endif
