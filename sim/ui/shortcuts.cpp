/*
 * Turns an SDL key code into the action the window carries out, and holds the text of the help
 * overlay. The bindings and the text are two separate lists, so a changed key must be edited in
 * both.
 */
#include "ui/shortcuts.h"

namespace sim {

Shortcut shortcut_for(SDL_Keycode key)
{
    using Action = Shortcut::Action;
    if (key >= SDLK_0 && key <= SDLK_9)
        return {Action::Key, static_cast<int>(key - SDLK_0)};
    // SDL's key codes ignore Shift, so the lower-case range also covers capitals: SDLK_c gives 2 +
    // 0xa = 12.
    if (key >= SDLK_a && key <= SDLK_f)
        return {Action::Key, static_cast<int>(key - SDLK_a + 0xa)};
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) // SDL numbers the keypad 1-9, then 0
        return {Action::Key, static_cast<int>(key - SDLK_KP_1 + 1)};
    switch (key) {
    // The number pad's 0 follows its 9, so the subtraction above would make it 10.
    case SDLK_KP_0:
        return {Action::Key, 0};
    case SDLK_LEFT:
        return {Action::Button, 0, Button::Left};
    case SDLK_RIGHT:
        return {Action::Button, 0, Button::Right};
    case SDLK_F1:
        return {Action::Help};
    case SDLK_ESCAPE:
        return {Action::CloseHelp};
    case SDLK_F12:
        return {Action::Screenshot};
    // Action::None: the window ignores the key.
    default:
        return {};
    }
}

std::vector<std::string> help_lines()
{
    return {
        "Keypad keys 0-F     keys 0-9 and A-F, or the number pad",
        "Left push button    Left arrow",
        "Right push button   Right arrow",
        "                    (a key holds for as long as it is held)",
        "Touch screen        mouse press, drag and release on the LCD",
        "Keypad, buttons     click them; held while the mouse is",
        "F1                  this help (F1 or Esc closes it)",
        "F12                 save a screenshot (PNG, current directory)",
        "Serial console      in the terminal; Ctrl-] there quits",
        "Close the window    ends the run",
    };
}

} // namespace sim
