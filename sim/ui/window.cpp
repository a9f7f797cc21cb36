/*
 * Turns SDL events into holds on keys, buttons and the touch, and the board's outputs into a
 * picture. Holds are kept per holder, and the board hears of a key or button only when it changes
 * between held and free; early releases of keys and touch wait in Press. The caller passes in
 * virtual time, runs the board up to next_release and then calls release_due. read_face gathers
 * changes into flags, which show uses to draw as little as possible and then clears.
 */
#include "ui/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "ui/shortcuts.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace sim {

namespace {

int button_index(Button b)
{
    return b == Button::Left ? 0 : 1;
}

constexpr Cycle SHORTEST_KEY = cycles_from_ms(MIN_KEY_HOLD_MS);
constexpr Cycle SHORTEST_TOUCH = cycles_from_ms(MIN_TOUCH_HOLD_MS);

// SDL's video drivers (EGL and Mesa's GL drivers, which SDL loads and unloads itself) keep
// allocations they never free. In a build with LeakSanitizer, which cannot name a library
// once it is unloaded, what they allocate while the window opens is not counted as a leak.
#if defined(__SANITIZE_ADDRESS__)
using WindowSystemAllocations = __lsan::ScopedDisabler;
#else
struct WindowSystemAllocations {};
#endif

} // namespace

std::unique_ptr<Window> Window::open(Board& board, int scale, const std::string& name,
                                     std::string& error)
{
    // SDL falls back on its invisible offscreen driver when it finds no display: a window
    // nobody sees is no window, unless that driver was asked for (tests, screenshots).
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driver_asked = asked != nullptr && *asked != '\0';
    if (!driver_asked && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    [[maybe_unused]] const WindowSystemAllocations not_counted;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (!driver_asked && (driver == "offscreen" || driver == "dummy")) {
        // No Window exists yet whose destructor would undo the initialisation, so it is undone
        // here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = "SDL found no display, only its " + driver + " driver";
        return nullptr;
    }
    if (driver == "offscreen" || driver == "dummy") {
        // Nobody sees this window: SDL draws it into memory itself, without loading a GL
        // driver (Mesa's software one costs more than all the board's own drawing).
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // From here the destructor cleans up: an early return destroys what was created and quits the
    // video subsystem.
    std::unique_ptr<Window> w(new Window(board, scale, name));
    w->window_ = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  w->panel_.width(), w->panel_.height(), 0);
    if (w->window_ != nullptr)
        w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (w->renderer_ == nullptr && w->window_ != nullptr) // no accelerated renderer
        w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (w->renderer_ != nullptr)
        w->texture_ =
            SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              w->panel_.width(), w->panel_.height());
    // A failed window or renderer leaves the texture null too, so one test covers all three steps.
    // The message is copied before the return destroys w.
    if (w->texture_ == nullptr) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info;
    // Asking for vertical sync does not guarantee it, and the software fallback does not ask, so
    // the renderer itself is queried.
    w->vsync_ = SDL_GetRendererInfo(w->renderer_, &info) == 0 &&
                (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    w->present();
    return w;
}

Window::Window(Board& board, int scale, const std::string& name)
    : board_(board), panel_(scale), image_(panel_.width(), panel_.height()), name_(name)
{
}

// The board is told to let go first, so it must outlive the window.
Window::~Window()
{
    release_all(NEVER); // at once: the run is over
    if (texture_ != nullptr)
        SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr)
        SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::handle_events(Cycle now)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event, now);
    return !closed_;
}

void Window::handle(const SDL_Event& event, Cycle now)
{
    switch (event.type) {
    case SDL_QUIT:
        closed_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            closed_ = true;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            release_all(now);
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            exposed_ = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            mouse_down(event.button.x, event.button.y, now);
        break;
    case SDL_MOUSEMOTION:
        mouse_moved(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT)
            mouse_up(now);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = event.type == SDL_KEYDOWN;
        // Auto-repeat would flip the help on and off while F1 is held.
        if (down && event.key.repeat != 0)
            break;
        const Shortcut s = shortcut_for(event.key.keysym.sym);
        switch (s.action) {
        case Shortcut::Action::Key:
            hold_key(s.key, KEYBOARD, down, now);
            break;
        case Shortcut::Action::Button:
            hold_button(s.button, KEYBOARD, down);
            break;
        case Shortcut::Action::Help:
            if (down)
                help_ = !help_;
            break;
        case Shortcut::Action::CloseHelp:
            if (down)
                help_ = false;
            break;
        case Shortcut::Action::Screenshot:
            if (down)
                screenshot_requested_ = true;
            break;
        case Shortcut::Action::None:
            break;
        }
        break;
    }
    default:
        break;
    }
}

// A press that comes while a release is owed cancels that release and restarts the minimum time.
// With a shortest hold of 100: down at 0 and up at 30 owes a release at 100; down at 50 returns
// false, and up at 60 then owes it at 150.
bool Window::Press::down(Cycle now)
{
    const bool owed = owed_ != NEVER;
    owed_ = NEVER;
    since_ = now;
    return !owed;
}

bool Window::Press::up(Cycle now, Cycle shortest)
{
    if (now >= since_ + shortest)
        return true;
    owed_ = since_ + shortest;
    return false;
}

// With nothing owed, owed_ is NEVER, which is later than any time the board reaches.
bool Window::Press::due(Cycle now)
{
    if (owed_ > now)
        return false;
    owed_ = NEVER;
    return true;
}

// The board hears of a key only when its first holder comes or its last one goes, and then only if
// Press agrees; a release held back here reaches the board through release_due. The code indexes
// the arrays unchecked and must be 0 to 15.
void Window::hold_key(int code, Holder by, bool down, Cycle now)
{
    const bool was = key_holders_[code] != 0;
    // Mouse and keyboard together make 1 | 2 = 3; letting the mouse go leaves 2, so the key stays
    // down.
    key_holders_[code] = down ? key_holders_[code] | by : key_holders_[code] & ~by;
    const bool is = key_holders_[code] != 0;
    if (was == is)
        return;
    Press& press = key_presses_[code];
    if (is ? press.down(now) : press.up(now, SHORTEST_KEY))
        board_.key(code, is);
}

// Buttons have no minimum hold: each change goes to the board at once.
void Window::hold_button(Button which, Holder by, bool down)
{
    unsigned& holders = button_holders_[button_index(which)];
    const bool was = holders != 0;
    holders = down ? holders | by : holders & ~by;
    const bool is = holders != 0;
    if (was != is)
        board_.button(which, is);
}

void Window::mouse_down(int x, int y, Cycle now)
{
    mouse_up(now); // a second button's press while one is held: start over
    const Panel::Target t = panel_.at(x, y);
    switch (t.kind) {
    case Panel::Target::Kind::Lcd:
        mouse_ = MouseHold::Touch;
        touch_x_ = t.x;
        touch_y_ = t.y;
        // The result is not needed: the board gets the new position either way, and cancelling an
        // owed release keeps it from ending this touch.
        touch_press_.down(now); // where a touch still held moves to
        board_.touch(t.x, t.y);
        break;
    case Panel::Target::Kind::Key:
        mouse_ = MouseHold::Key;
        mouse_key_ = t.key;
        hold_key(t.key, MOUSE, true, now);
        break;
    case Panel::Target::Kind::Button:
        mouse_ = MouseHold::Button;
        mouse_button_ = t.button;
        hold_button(t.button, MOUSE, true);
        break;
    case Panel::Target::Kind::None:
        break;
    }
}

// Only a touch follows the pointer; a key or button stays held when the mouse slides off it.
// Movement within one LCD pixel is not passed on.
void Window::mouse_moved(int x, int y)
{
    if (mouse_ != MouseHold::Touch)
        return;
    int px = 0, py = 0;
    panel_.lcd_pixel(x, y, px, py);
    if (px == touch_x_ && py == touch_y_)
        return;
    touch_x_ = px;
    touch_y_ = py;
    board_.touch(px, py);
}

void Window::mouse_up(Cycle now)
{
    switch (mouse_) {
    case MouseHold::Touch:
        if (touch_press_.up(now, SHORTEST_TOUCH))
            board_.release_touch();
        break;
    case MouseHold::Key:
        hold_key(mouse_key_, MOUSE, false, now);
        break;
    case MouseHold::Button:
        hold_button(mouse_button_, MOUSE, false);
        break;
    case MouseHold::None:
        break;
    }
    mouse_ = MouseHold::None;
}

// Clearing both holders' bits frees every key and button; early releases stay owed past now. With
// now at NEVER no release is too early, so nothing stays owed.
void Window::release_all(Cycle now)
{
    mouse_up(now);
    for (int code = 0; code < 16; ++code)
        hold_key(code, KEYBOARD, false, now);
    for (Button b : {Button::Left, Button::Right})
        hold_button(b, KEYBOARD, false);
    release_due(now);
}

Cycle Window::next_release() const
{
    Cycle next = touch_press_.owed();
    for (const Press& press : key_presses_)
        next = std::min(next, press.owed());
    return next;
}

void Window::release_due(Cycle now)
{
    if (touch_press_.due(now))
        board_.release_touch();
    for (int code = 0; code < 16; ++code)
        if (key_presses_[code].due(now))
            board_.key(code, false);
}

bool Window::read_face()
{
    bool changed = false;
    const auto take = [&changed](auto& field, auto value) {
        changed = changed || field != value;
        field = value;
    };
    // The generation stands for the LCD's content, so the frame is fetched only when it has moved
    // on.
    const uint64_t generation = board_.lcd_generation();
    if (generation != face_generation_) {
        board_.lcd_frame(face_.lcd);
        face_generation_ = generation;
        lcd_changed_ = true;
    }
    take(face_.segments, board_.segments());
    for (int n = 0; n < 2; ++n) {
        take(face_.leds[n], board_.led(n));
        take(face_.buttons[n], button_holders_[n] != 0);
    }
    // The face shows what the user holds, so a key with an owed release is drawn as free while the
    // board still has it down.
    for (int code = 0; code < 16; ++code)
        take(face_.keys[code], key_holders_[code] != 0);
    rest_changed_ = rest_changed_ || changed;
    return changed || lcd_changed_;
}

void Window::present()
{
    read_face();
    show();
}

bool Window::present_changes()
{
    const bool changed = read_face();
    if (!changed && help_ == shown_help_ && !exposed_)
        return false;
    show();
    return true;
}

void Window::show()
{
    const int pitch = image_.width * static_cast<int>(sizeof(uint32_t));
    // The overlay is drawn over the face in the same image, so help needs a full draw, and
    // shown_help_ adds one more to wipe it after closing. After a mere expose neither branch runs
    // and the old texture is shown again.
    if (rest_changed_ || help_ || shown_help_) {
        panel_.draw(face_, image_);
        if (help_)
            panel_.draw_overlay(help_lines(), image_);
        SDL_UpdateTexture(texture_, nullptr, image_.pixels.data(), pitch);
    } else if (lcd_changed_) {
        panel_.draw_lcd(face_.lcd, image_);
        const Panel::Box lcd = panel_.lcd_box();
        const SDL_Rect area{lcd.x, lcd.y, lcd.w, lcd.h};
        // Only the LCD's area is sent, but the pitch stays that of the full image its rows lie in.
        // For an image 400 wide and an LCD at (20, 10), the first pixel is 10 * 400 + 20 = 4020.
        SDL_UpdateTexture(texture_, &area, &image_.pixels[lcd.y * image_.width + lcd.x], pitch);
    }
    shown_help_ = help_;
    exposed_ = false;
    lcd_changed_ = rest_changed_ = false;

    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

void Window::set_status(const std::string& status)
{
    const std::string title = status.empty() ? name_ : name_ + " - " + status;
    SDL_SetWindowTitle(window_, title.c_str());
}

// Reading the request clears it, so several F12 presses between two calls give one screenshot.
bool Window::take_screenshot_request()
{
    const bool requested = screenshot_requested_;
    screenshot_requested_ = false;
    return requested;
}

} // namespace sim
