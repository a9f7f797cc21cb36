// The SDL window on the real board model, with SDL's offscreen video driver (no display
// needed): it shows the board's outputs, and the mouse and the keyboard shortcuts press the
// keypad, the push buttons and the touch panel for as long as they are held, a key or a
// touch at least as long as the firmware needs to read it.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <functional>

#include "ui/shortcuts.h"
#include "ui/window.h"
// The firmware's register names last: they are macros, and the board's register maps use the
// same names.
#include "s3c44b0x.h"

namespace sim {
namespace {

// The board latches (named in s3cev40.h, whose memory map clashes with the core's).
constexpr uint32_t KEYPAD_LATCH = 0x06000000;
constexpr uint32_t SEGMENTS = 0x02140000;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string error;
        window = Window::open(board, 2, "test", error);
        ASSERT_NE(window, nullptr) << error;
        // The touch panel's drive lines as the firmware leaves them while it waits for a
        // touch: PE7-4 outputs at 0xB, so that a touch pulls the pen-down line low.
        ASSERT_TRUE(board.write(PCONE.address(), 0x5500, 4));
        ASSERT_TRUE(board.write(PDATE.address(), 0xb0, 4));
    }

    uint32_t read(uint32_t addr, unsigned size = 4)
    {
        uint32_t v = 0;
        EXPECT_TRUE(board.read(addr, size, v));
        return v;
    }
    // Key k shows as a 0 in its row's column bits when the latch is read at that row.
    bool key_down(int k)
    {
        static constexpr uint32_t ROW_OFFSET[4] = {0x1c, 0x1a, 0x16, 0x0e};
        return (read(KEYPAD_LATCH + ROW_OFFSET[k / 4], 1) & (1u << (3 - k % 4))) == 0;
    }
    bool line_low(int pin) { return (read(PDATG.address()) & (1u << pin)) == 0; }
    bool pen_down() { return line_low(2); }
    bool key_line_down() { return line_low(1); }
    bool button_down(Button b) { return line_low(b == Button::Left ? 6 : 7); }

    void mouse(Uint32 type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        handle(e);
    }
    void key(SDL_Keycode sym, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat;
        handle(e);
    }
    // Events come `gap` apart in virtual time: 100 ms, as a person's do, unless a test wants
    // them quicker.
    void handle(const SDL_Event& e)
    {
        now += gap;
        window->handle(e, now);
    }

    Cycle now = 0;
    Cycle gap = cycles_from_ms(100);

    Scheduler scheduler;
    Board board{scheduler, [](uint32_t, uint32_t) -> const uint8_t* { return nullptr; }};
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, ShowsTheBoardsOutputsAsThePanelDrawsThem)
{
    ASSERT_TRUE(board.write(SEGMENTS, 0x75, 1));
    window->present();
    FaceState face; // the LCD is off: white
    face.segments = 0x75;
    RgbImage expected(window->panel().width(), window->panel().height());
    window->panel().draw(face, expected);
    EXPECT_EQ(window->image().pixels, expected.pixels);
    EXPECT_EQ(window->image().width, 22 + 640 + 6 + 24 + 216 + 16);
}

TEST_F(WindowTest, MousePressesTheKeypadAndButtonsWhileHeld)
{
    const Panel& panel = window->panel();
    const Panel::Box key5 = panel.key_box(0x5);
    mouse(SDL_MOUSEBUTTONDOWN, key5.centre_x(), key5.centre_y());
    EXPECT_TRUE(key_down(0x5));
    EXPECT_TRUE(key_line_down());
    EXPECT_FALSE(key_down(0x6));
    mouse(SDL_MOUSEMOTION, 0, 0); // held while the mouse wanders off
    EXPECT_TRUE(key_down(0x5));
    mouse(SDL_MOUSEBUTTONUP, 0, 0);
    EXPECT_FALSE(key_down(0x5));
    EXPECT_FALSE(key_line_down());

    const Panel::Box right = panel.button_box(Button::Right);
    mouse(SDL_MOUSEBUTTONDOWN, right.centre_x(), right.centre_y());
    EXPECT_TRUE(button_down(Button::Right));
    EXPECT_FALSE(button_down(Button::Left));
    window->present();
    EXPECT_NE(window->image().at(right.x + 2, right.y + 2),
              window->image().at(panel.button_box(Button::Left).x + 2, right.y + 2));
    mouse(SDL_MOUSEBUTTONUP, right.centre_x(), right.centre_y());
    EXPECT_FALSE(button_down(Button::Right));
}

TEST_F(WindowTest, MouseOnTheLcdTouchesUntilReleased)
{
    const Panel::Box lcd = window->panel().lcd_box();
    EXPECT_FALSE(pen_down());
    mouse(SDL_MOUSEBUTTONDOWN, lcd.x + 20, lcd.y + 30);
    EXPECT_TRUE(pen_down());
    mouse(SDL_MOUSEMOTION, lcd.x + lcd.w + 100, lcd.y + 40); // dragged off the edge
    EXPECT_TRUE(pen_down());
    mouse(SDL_MOUSEBUTTONUP, lcd.x + lcd.w + 100, lcd.y + 40);
    EXPECT_FALSE(pen_down());
    mouse(SDL_MOUSEBUTTONDOWN, 2, 2); // the margin: nothing
    EXPECT_FALSE(pen_down());
    mouse(SDL_MOUSEBUTTONUP, 2, 2);
}

// A click or a key tap quicker than the firmware reads is held down until the shortest press
// it reads has passed in virtual time, and let go at that cycle; a press again before then
// goes on from the first. The push buttons latch an edge and are let go at once.
TEST_F(WindowTest, AShortPressIsHeldUntilTheFirmwareCanReadIt)
{
    gap = 0;
    const Panel& panel = window->panel();
    const Panel::Box lcd = panel.lcd_box();
    const Panel::Box key5 = panel.key_box(0x5);
    const Panel::Box left = panel.button_box(Button::Left);
    const auto click = [&](int x, int y) {
        mouse(SDL_MOUSEBUTTONDOWN, x, y);
        mouse(SDL_MOUSEBUTTONUP, x, y);
    };
    struct Case {
        const char* what;
        std::function<void()> tap;
        std::function<bool()> down;
        Cycle shortest;
    };
    const Case cases[] = {
        {"a click on the LCD", [&] { click(lcd.x + 20, lcd.y + 30); }, [&] { return pen_down(); },
         cycles_from_ms(MIN_TOUCH_HOLD_MS)},
        {"a click on a key", [&] { click(key5.centre_x(), key5.centre_y()); },
         [&] { return key_down(0x5); }, cycles_from_ms(MIN_KEY_HOLD_MS)},
        {"a key's shortcut tapped",
         [&] {
             key(SDLK_5, true);
             key(SDLK_5, false);
         },
         [&] { return key_down(0x5); }, cycles_from_ms(MIN_KEY_HOLD_MS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Cycle pressed = now += cycles_from_ms(500);
        c.tap();
        EXPECT_TRUE(c.down());
        EXPECT_EQ(window->next_release(), pressed + c.shortest);
        window->release_due(pressed + c.shortest - 1);
        EXPECT_TRUE(c.down());
        now = pressed + c.shortest / 2; // pressed again while still held: held on from here
        c.tap();
        EXPECT_EQ(window->next_release(), now + c.shortest);
        window->release_due(pressed + c.shortest);
        EXPECT_TRUE(c.down());
        window->release_due(now + c.shortest);
        EXPECT_FALSE(c.down());
        EXPECT_EQ(window->next_release(), NEVER);
    }

    // A press held longer is let go when the user lets go.
    mouse(SDL_MOUSEBUTTONDOWN, lcd.x + 20, lcd.y + 30);
    now += cycles_from_ms(MIN_TOUCH_HOLD_MS);
    mouse(SDL_MOUSEBUTTONUP, lcd.x + 20, lcd.y + 30);
    EXPECT_FALSE(pen_down());
    EXPECT_EQ(window->next_release(), NEVER);

    click(left.centre_x(), left.centre_y());
    EXPECT_FALSE(button_down(Button::Left));

    // The window closing lets go of an owed release at once.
    click(key5.centre_x(), key5.centre_y());
    EXPECT_TRUE(key_down(0x5));
    window.reset();
    EXPECT_FALSE(key_down(0x5));
}

TEST_F(WindowTest, EveryKeyAndButtonHasAShortcutHeldAsLongAsItsKey)
{
    struct Case {
        SDL_Keycode sym;
        int key;
    };
    const Case keys[] = {{SDLK_0, 0x0}, {SDLK_7, 0x7},    {SDLK_9, 0x9},    {SDLK_a, 0xa},
                         {SDLK_f, 0xf}, {SDLK_KP_0, 0x0}, {SDLK_KP_1, 0x1}, {SDLK_KP_9, 0x9}};
    for (const Case& c : keys) {
        key(c.sym, true);
        EXPECT_TRUE(key_down(c.key)) << c.sym;
        key(c.sym, true, true); // auto-repeat changes nothing
        key(c.sym, false);
        EXPECT_FALSE(key_down(c.key)) << c.sym;
    }
    for (int code = 0; code < 16; ++code) {
        const SDL_Keycode sym = code < 10 ? SDLK_0 + code : SDLK_a + code - 10;
        EXPECT_EQ(shortcut_for(sym).action, Shortcut::Action::Key);
        EXPECT_EQ(shortcut_for(sym).key, code);
    }

    key(SDLK_LEFT, true);
    EXPECT_TRUE(button_down(Button::Left));
    key(SDLK_RIGHT, true);
    EXPECT_TRUE(button_down(Button::Right));
    key(SDLK_LEFT, false);
    key(SDLK_RIGHT, false);
    EXPECT_FALSE(button_down(Button::Left));
    EXPECT_FALSE(button_down(Button::Right));
}

TEST_F(WindowTest, AKeyHeldByMouseAndKeyboardStaysDownUntilBothLetGo)
{
    const Panel::Box keyc = window->panel().key_box(0xc);
    key(SDLK_c, true);
    mouse(SDL_MOUSEBUTTONDOWN, keyc.centre_x(), keyc.centre_y());
    key(SDLK_c, false);
    EXPECT_TRUE(key_down(0xc));
    mouse(SDL_MOUSEBUTTONUP, keyc.centre_x(), keyc.centre_y());
    EXPECT_FALSE(key_down(0xc));

    // Keys held when the window loses the focus would never see their release.
    key(SDLK_3, true);
    key(SDLK_RIGHT, true);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    handle(e);
    EXPECT_FALSE(key_down(0x3));
    EXPECT_FALSE(button_down(Button::Right));
}

TEST_F(WindowTest, F1ShowsTheHelpAndF12AsksForAScreenshot)
{
    EXPECT_FALSE(window->help_shown());
    key(SDLK_F1, true);
    key(SDLK_F1, false);
    EXPECT_TRUE(window->help_shown());
    window->present();
    const Panel::Box lcd = window->panel().lcd_box();
    EXPECT_EQ(window->image().at(lcd.x, lcd.y), 0x7f7f7fu); // dimmed under the help
    key(SDLK_F1, true);
    EXPECT_FALSE(window->help_shown());
    key(SDLK_F1, true);
    key(SDLK_ESCAPE, true);
    EXPECT_FALSE(window->help_shown());

    EXPECT_FALSE(window->take_screenshot_request());
    key(SDLK_F12, true);
    EXPECT_TRUE(window->take_screenshot_request());
    EXPECT_FALSE(window->take_screenshot_request());
}

TEST_F(WindowTest, AHeldKeyAndTheHelpClosingRedrawTheWholeFace)
{
    const auto expect_face = [&](const FaceState& face) {
        RgbImage expected(window->panel().width(), window->panel().height());
        window->panel().draw(face, expected);
        EXPECT_EQ(window->image().pixels, expected.pixels);
    };
    FaceState face;
    key(SDLK_F1, true);
    EXPECT_TRUE(window->present_changes());
    key(SDLK_F1, true);
    EXPECT_TRUE(window->present_changes());
    expect_face(face);
    EXPECT_FALSE(window->present_changes());

    const Shortcut five = shortcut_for(SDLK_5);
    ASSERT_EQ(five.action, Shortcut::Action::Key);
    key(SDLK_5, true);
    EXPECT_TRUE(window->present_changes());
    face.keys[five.key] = true;
    expect_face(face);
}

TEST_F(WindowTest, ClosingTheWindowEndsItsLoop)
{
    EXPECT_TRUE(window->handle_events(now));
    key(SDLK_5, true);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_FALSE(window->handle_events(now));
    EXPECT_TRUE(window->closed());
    window.reset(); // what it held is let go
    EXPECT_FALSE(key_down(0x5));
}

} // namespace
} // namespace sim
