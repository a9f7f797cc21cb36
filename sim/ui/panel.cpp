/*
 * Lays out the board's face once, from the scale given to the constructor, and uses the same boxes
 * both to draw it and to find what lies under a point. draw() paints back to front: background,
 * bezel and LCD, then the digit, LEDs, keys and buttons. draw_lcd() can repaint the screen alone
 * on a face already drawn. draw_overlay() dims what the image holds at that moment, so it has to
 * come after them. Nothing about the last drawing is kept between calls.
 */
#include "ui/panel.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr int MARGIN = 16;
constexpr int BEZEL = 6;
constexpr int KEY_SIZE = 48;
constexpr int KEY_GAP = 8;
constexpr int COLUMN_WIDTH = 4 * KEY_SIZE + 3 * KEY_GAP;
constexpr int DIGIT_WIDTH = 40, DIGIT_HEIGHT = 72, SEGMENT_THICKNESS = 6;
constexpr int LED_SIZE = 20;
constexpr int LED_X = 130; // from the column's left edge
constexpr int KEYPAD_Y = MARGIN + DIGIT_HEIGHT + 24;
// The keypad is square, so COLUMN_WIDTH (4 * 48 + 3 * 8 = 216) serves as its height too: the
// buttons start at 112 + 216 + 16 = 344.
constexpr int BUTTONS_Y = KEYPAD_Y + COLUMN_WIDTH + 16;
constexpr int BUTTON_HEIGHT = 40;
constexpr int HINT_Y = BUTTONS_Y + BUTTON_HEIGHT + 12;

constexpr uint32_t BACKGROUND = 0x2e3236;
constexpr uint32_t BEZEL_COLOUR = 0x101010;
constexpr uint32_t LABEL = 0xe0e0e0;
constexpr uint32_t KEY_FACE = 0xd8d8d8, KEY_FACE_DOWN = 0x5a5a5a;
constexpr uint32_t KEY_INK = 0x202020, KEY_INK_DOWN = 0xffffff;
constexpr uint32_t KEY_EDGE = 0x8a8a8a;
constexpr uint32_t DIGIT_BACK = 0x141010;
constexpr uint32_t SEGMENT_ON = 0xff3a20, SEGMENT_OFF = 0x3a2020;
constexpr uint32_t LED_ON = 0x50ff50, LED_OFF = 0x1e3a1e;

const char* const BUTTON_LABEL[2] = {"LEFT", "RIGHT"};

} // namespace

uint32_t lcd_colour(uint8_t level)
{
    // The 16 levels spread evenly over 0-255, as 15 * 17 = 255: level 0 gives 255, level 5 gives
    // 170, level 15 gives 0. The mask keeps a level above 15 from wrapping the unsigned
    // subtraction.
    const uint32_t v = 255u - 17u * (level & 0xfu);
    return v << 16 | v << 8 | v;
}

bool segment_lit(uint8_t latch, int segment)
{
    return (latch & (1u << segment)) == 0;
}

// Each initialiser builds on the ones before it, and members are initialised in the order the
// class declares them, so that order must stay. The height is that of the taller side: at a small
// scale the controls' column decides, with 396 + 16 + 16 = 428.
Panel::Panel(int scale)
    : scale_(scale), lcd_x_(MARGIN + BEZEL), lcd_y_(MARGIN + BEZEL),
      column_x_(lcd_x_ + LCD_WIDTH * scale + BEZEL + 24), width_(column_x_ + COLUMN_WIDTH + MARGIN),
      height_(std::max(lcd_y_ + LCD_HEIGHT * scale + BEZEL + MARGIN,
                       HINT_Y + TEXT_CELL_HEIGHT + MARGIN))
{
}

// Codes run row by row from the top left: code 6 is row 1, column 2, so its box starts 112 right
// of the column's edge and at y 112 + 56 = 168.
Panel::Box Panel::key_box(int code) const
{
    const int row = code / 4, col = code % 4;
    return {column_x_ + col * (KEY_SIZE + KEY_GAP), KEYPAD_Y + row * (KEY_SIZE + KEY_GAP), KEY_SIZE,
            KEY_SIZE};
}

Panel::Box Panel::button_box(Button which) const
{
    // The two buttons share the keypad's width: (216 - 8) / 2 = 104 each, the right one starting
    // at 112 and ending flush at 216.
    const int w = (COLUMN_WIDTH - KEY_GAP) / 2;
    const int x = column_x_ + (which == Button::Left ? 0 : w + KEY_GAP);
    return {x, BUTTONS_Y, w, BUTTON_HEIGHT};
}

Panel::Box Panel::led_box(int n) const
{
    return {column_x_ + LED_X, MARGIN + 8 + n * 32, LED_SIZE, LED_SIZE};
}

Panel::Box Panel::segments_box() const
{
    return {column_x_, MARGIN, DIGIT_WIDTH, DIGIT_HEIGHT};
}

// A point in a gap between controls, on an LED or on the digit gives Kind::None. Only the fields
// that belong to the returned kind are set; the others keep their defaults.
Panel::Target Panel::at(int x, int y) const
{
    Target t;
    if (lcd_box().contains(x, y)) {
        t.kind = Target::Kind::Lcd;
        lcd_pixel(x, y, t.x, t.y);
        return t;
    }
    for (int code = 0; code < 16; ++code)
        if (key_box(code).contains(x, y)) {
            t.kind = Target::Kind::Key;
            t.key = code;
            return t;
        }
    for (Button b : {Button::Left, Button::Right})
        if (button_box(b).contains(x, y)) {
            t.kind = Target::Kind::Button;
            t.button = b;
            return t;
        }
    return t;
}

void Panel::lcd_pixel(int x, int y, int& px, int& py) const
{
    // The division maps a block of scale_ window pixels to one LCD pixel: at scale 2, offsets 4
    // and 5 both give 2. The clamp then pulls points outside the screen to its edge.
    px = std::clamp((x - lcd_x_) / scale_, 0, LCD_WIDTH - 1);
    py = std::clamp((y - lcd_y_) / scale_, 0, LCD_HEIGHT - 1);
}

void Panel::draw(const FaceState& state, RgbImage& out) const
{
    out.fill(0, 0, out.width, out.height, BACKGROUND);

    const Box lcd = lcd_box();
    out.fill(lcd.x - BEZEL, lcd.y - BEZEL, lcd.w + 2 * BEZEL, lcd.h + 2 * BEZEL, BEZEL_COLOUR);
    draw_lcd(state.lcd, out);

    draw_segments(state.segments, out);
    char latch[8];
    std::snprintf(latch, sizeof latch, "0x%02x", state.segments);
    out.text(column_x_ + DIGIT_WIDTH + 20, MARGIN + DIGIT_HEIGHT - TEXT_CELL_HEIGHT, latch, LABEL);

    for (int n = 0; n < 2; ++n) {
        const Box led = led_box(n);
        out.fill(led.x, led.y, led.w, led.h, state.leds[n] ? LED_ON : LED_OFF);
        out.text(led.x + led.w + 6, led.y + (led.h - TEXT_CELL_HEIGHT) / 2, BUTTON_LABEL[n], LABEL);
    }

    for (int code = 0; code < 16; ++code) {
        const char label[2] = {"0123456789ABCDEF"[code], '\0'};
        draw_key(key_box(code), label, state.keys[code], out);
    }
    for (Button b : {Button::Left, Button::Right}) {
        const int n = b == Button::Left ? 0 : 1;
        draw_key(button_box(b), BUTTON_LABEL[n], state.buttons[n], out);
    }

    out.text(column_x_, HINT_Y, "F1: keys and help", LABEL);
}

void Panel::draw_lcd(const LcdFrame& lcd, RgbImage& out) const
{
    // Rows go straight into the pixel array without the clipping of fill(), so the image must be
    // large enough to hold the whole LCD box.
    const Box box = lcd_box();
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        // One row of pixels scaled across, then copied down the scale's other rows.
        uint32_t* row = &out.pixels[(box.y + y * scale_) * out.width + box.x];
        for (int x = 0; x < LCD_WIDTH; ++x)
            std::fill_n(row + x * scale_, scale_, lcd_colour(lcd[y * LCD_WIDTH + x]));
        for (int dy = 1; dy < scale_; ++dy)
            std::copy_n(row, box.w, row + dy * out.width);
    }
}

void Panel::draw_key(const Box& box, const std::string& label, bool down, RgbImage& out)
{
    out.fill(box.x, box.y, box.w, box.h, down ? KEY_FACE_DOWN : KEY_FACE);
    out.outline(box.x, box.y, box.w, box.h, KEY_EDGE);
    // A single character is drawn at double size, 16 x 32 in a 48 x 48 key; longer labels stay at
    // 8 x 16 a character to fit the buttons.
    const int size = label.size() == 1 ? 2 : 1;
    const int w = static_cast<int>(label.size()) * TEXT_CELL_WIDTH * size;
    out.text(box.x + (box.w - w) / 2 + size, box.y + (box.h - TEXT_CELL_HEIGHT * size) / 2, label,
             down ? KEY_INK_DOWN : KEY_INK, size);
}

void Panel::draw_segments(uint8_t latch, RgbImage& out) const
{
    const Box d = segments_box();
    const int t = SEGMENT_THICKNESS;
    const int half = d.h / 2;
    // The index of a bar is its bit in the latch, so the order matters. With a 40 x 72 digit and
    // bars 6 thick, half is 36 and an upright is 27 long: b covers y 6-32, g 33-38 and c 39-65, so
    // they meet without overlapping.
    const Box bars[7] = {
        {d.x + t, d.y, d.w - 2 * t, t},                           // a: top
        {d.x + d.w - t, d.y + t, t, half - t - t / 2},            // b: upper right
        {d.x + d.w - t, d.y + half + t / 2, t, half - t - t / 2}, // c: lower right
        {d.x + t, d.y + d.h - t, d.w - 2 * t, t},                 // d: bottom
        {d.x, d.y + half + t / 2, t, half - t - t / 2},           // e: lower left
        {d.x, d.y + t, t, half - t - t / 2},                      // f: upper left
        {d.x + t, d.y + half - t / 2, d.w - 2 * t, t},            // g: middle
    };
    // The backing reaches 4 beyond the digit on each side and 12 more on the right, which leaves
    // room for the decimal point at x offsets 44-49.
    out.fill(d.x - 4, d.y - 4, d.w + 8 + 2 * t, d.h + 8, DIGIT_BACK);
    for (int s = 0; s < 7; ++s)
        out.fill(bars[s].x, bars[s].y, bars[s].w, bars[s].h,
                 segment_lit(latch, s) ? SEGMENT_ON : SEGMENT_OFF);
    out.fill(d.x + d.w + t / 2 + 1, d.y + d.h - t, t, t,
             segment_lit(latch, 7) ? SEGMENT_ON : SEGMENT_OFF);
}

void Panel::draw_overlay(const std::vector<std::string>& lines, RgbImage& out) const
{
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    // The 32 is a margin of 16 on both sides, matching the text's offset below. Lines are measured
    // in bytes, which equals cells because the text is Latin-1.
    const int w = static_cast<int>(longest) * TEXT_CELL_WIDTH + 32;
    const int h = static_cast<int>(lines.size()) * (TEXT_CELL_HEIGHT + 2) + 32;
    const int x = std::max((out.width - w) / 2, 0), y = std::max((out.height - h) / 2, 0);
    out.dim(0, 0, out.width, out.height);
    out.fill(x, y, w, h, 0x101418);
    out.outline(x, y, w, h, LABEL);
    for (size_t i = 0; i < lines.size(); ++i)
        out.text(x + 16, y + 16 + static_cast<int>(i) * (TEXT_CELL_HEIGHT + 2), lines[i], LABEL);
}

} // namespace sim
