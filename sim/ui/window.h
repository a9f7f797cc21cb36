// The SDL2 window of the virtual board: the face of Panel, drawn into a streaming texture
// (the LCD alone when only it changed) and shown with vertical sync, so a frame never tears;
// an idle board's face is not drawn again until something on it changes. The invisible window of SDL's offscreen and
// dummy drivers is drawn by SDL's software renderer, without a GL driver.
// The mouse touches the LCD (press, drag, release) and presses keys and buttons for as long
// as it is held; the keyboard shortcuts of shortcuts.h do the same; F1 shows the help.
// A key or a touch is held at least the shortest press the firmware reads (board.h), in
// virtual time: a release that comes sooner is owed until then, and the owner, which runs
// the board between calls, lets it go at that cycle (next_release, release_due). The owner
// also gives the title its status line.

#ifndef SIM_UI_WINDOW_H
#define SIM_UI_WINDOW_H

#include <array>
#include <memory>
#include <string>

#include "board/board.h"
#include "ui/panel.h"
#include "ui/rgb_image.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace sim {

class Window {
public:
    // nullptr and `error` set when there is no display to open a window on. SDL_VIDEODRIVER
    // set to offscreen or dummy opens an invisible one (tests, screenshots).
    static std::unique_ptr<Window> open(Board& board, int scale, const std::string& name,
                                        std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles what the user did since the last call, at virtual time now. false once the
    // window was closed.
    bool handle_events(Cycle now);
    void handle(const SDL_Event& event, Cycle now);
    bool closed() const { return closed_; }

    // Reads the board's outputs, draws the face (and the help if it is up) and shows it;
    // with vertical sync this waits for the display's next refresh.
    void present();
    // The same, only when the face or the help differs from the one shown or the window
    // was exposed; true if it showed.
    bool present_changes();
    // present() waits for the display's refresh.
    bool vsync() const { return vsync_; }
    // "name - status" in the title bar.
    void set_status(const std::string& status);

    // The face as last drawn, for screenshots.
    const RgbImage& image() const { return image_; }
    const Panel& panel() const { return panel_; }
    bool help_shown() const { return help_; }
    // F12 asked for a screenshot since the last call.
    bool take_screenshot_request();

    // Releases every key, button and touch the window holds (focus lost, or closing); a key
    // or touch as late as its shortest press allows.
    void release_all(Cycle now);
    // The earliest release owed to a key or the touch (NEVER: none), and those owed by now
    // given to the board.
    Cycle next_release() const;
    void release_due(Cycle now);

private:
    Window(Board& board, int scale, const std::string& name);
    enum Holder : unsigned { MOUSE = 1, KEYBOARD = 2 };
    // A press of a key or of the touch as the board has it.
    class Press {
    public:
        // Down at now; false when the board still has it down (its release was owed).
        bool down(Cycle now);
        // Let go at now; false when that is sooner than `shortest` after the press: the
        // release is owed until then.
        bool up(Cycle now, Cycle shortest);
        Cycle owed() const { return owed_; }
        // The owed release, once, when it is due by now.
        bool due(Cycle now);

    private:
        Cycle since_ = 0;
        Cycle owed_ = NEVER;
    };
    void hold_key(int code, Holder by, bool down, Cycle now);
    void hold_button(Button which, Holder by, bool down);
    void mouse_down(int x, int y, Cycle now);
    void mouse_moved(int x, int y);
    void mouse_up(Cycle now);
    // Reads the board's outputs and what the window holds into face_; true if any changed.
    bool read_face();
    // Draws face_ and shows it: only the LCD when only it changed since the last show.
    void show();

    Board& board_;
    Panel panel_;
    RgbImage image_;
    FaceState face_;
    uint64_t face_generation_ = 0; // the LCD generation of face_.lcd (0: none read)
    bool lcd_changed_ = false;     // since the last show
    bool rest_changed_ = true;     // anything else of the face, since the last show
    bool shown_help_ = false;
    bool exposed_ = false;
    std::string name_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool closed_ = false;
    bool vsync_ = false;
    bool help_ = false;
    bool screenshot_requested_ = false;

    // Who holds each key and button down (a key held by both stays down until both let go).
    std::array<unsigned, 16> key_holders_{};
    std::array<Press, 16> key_presses_{};
    Press touch_press_;
    std::array<unsigned, 2> button_holders_{};
    enum class MouseHold { None, Touch, Key, Button };
    MouseHold mouse_ = MouseHold::None;
    int mouse_key_ = 0;
    Button mouse_button_ = Button::Left;
    int touch_x_ = -1, touch_y_ = -1;
};

} // namespace sim

#endif
