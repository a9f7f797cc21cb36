// The face of the board as the window shows it: the LCD at an integer scale, and beside it
// the two LEDs, the seven-segment display, the 4 x 4 keypad and the two push buttons, drawn
// plainly into an RgbImage. It also says what lies under a point of the window, so that the
// mouse can touch the LCD and press keys and buttons. No SDL here: the drawing is testable
// on its own and is what a window screenshot saves.

#ifndef SIM_UI_PANEL_H
#define SIM_UI_PANEL_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "ui/rgb_image.h"

namespace sim {

// What the face shows: the board's outputs, and the inputs the window holds down.
struct FaceState {
    LcdFrame lcd{};
    uint8_t segments = 0xff;
    std::array<bool, 2> leds{};    // left (PB9), right (PB10)
    std::array<bool, 16> keys{};   // keypad codes 0x0-0xf held down
    std::array<bool, 2> buttons{}; // left, right held down
};

// The panel's grey level 0 (white) ... 15 (black) in host colour.
uint32_t lcd_colour(uint8_t level);

// The seven-segment latch drives segment a from bit 0 up to g from bit 6 and the decimal
// point from bit 7; a segment lights while its bit is 0, so the latch's idle 0xff is dark.
bool segment_lit(uint8_t latch, int segment);

class Panel {
public:
    explicit Panel(int scale);

    int scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

    struct Target {
        enum class Kind { None, Lcd, Key, Button };
        Kind kind = Kind::None;
        int x = 0, y = 0; // LCD pixel
        int key = 0;      // keypad code
        Button button = Button::Left;
    };
    Target at(int x, int y) const;
    // The LCD pixel nearest to a window point: a drag that leaves the screen stays on its edge.
    void lcd_pixel(int x, int y, int& px, int& py) const;

    void draw(const FaceState& state, RgbImage& out) const;
    // Only the LCD, over a face drawn before: what draw() would give when nothing else changed.
    void draw_lcd(const LcdFrame& lcd, RgbImage& out) const;
    // A box of text lines over the middle of the face, the rest dimmed.
    void draw_overlay(const std::vector<std::string>& lines, RgbImage& out) const;

    // Where things are, for tests and for the drawing.
    struct Box {
        int x, y, w, h;
        bool contains(int px, int py) const
        {
            return px >= x && px < x + w && py >= y && py < y + h;
        }
        int centre_x() const { return x + w / 2; }
        int centre_y() const { return y + h / 2; }
    };
    Box lcd_box() const { return {lcd_x_, lcd_y_, LCD_WIDTH * scale_, LCD_HEIGHT * scale_}; }
    Box key_box(int code) const;
    Box button_box(Button which) const;
    Box led_box(int n) const;
    Box segments_box() const;

private:
    void draw_segments(uint8_t latch, RgbImage& out) const;
    static void draw_key(const Box& box, const std::string& label, bool down, RgbImage& out);

    int scale_;
    int lcd_x_, lcd_y_;
    int column_x_; // the controls' column, right of the LCD
    int width_, height_;
};

} // namespace sim

#endif
