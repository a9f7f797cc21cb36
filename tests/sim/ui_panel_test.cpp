// The board's face as the window draws it: the LCD's grey levels at each scale, what lies
// under the mouse, the seven-segment latch, keys held down and the help overlay.

#include <gtest/gtest.h>

#include "ui/panel.h"

namespace sim {
namespace {

// The cases fit one formula for each channel, 255 - 17 * level: level 0x5 gives 255 - 85 = 170,
// which is 0xaa.
TEST(PanelColours, GreyLevelsRunFromWhiteToBlack)
{
    struct Case {
        uint8_t level;
        uint32_t colour;
    };
    constexpr Case cases[] = {
        {0x0, 0xffffff}, {0x5, 0xaaaaaa}, {0xa, 0x555555}, {0xf, 0x000000}, {0x1, 0xeeeeee},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lcd_colour(c.level), c.colour) << int(c.level);
    // Starts at 1 because each level is compared with the one below it. The comparison is strict,
    // so no two levels may share a grey.
    for (uint8_t level = 1; level < 16; ++level)
        EXPECT_LT(lcd_colour(level) & 0xff, lcd_colour(level - 1) & 0xff);
}

TEST(PanelDrawing, EachLcdPixelFillsAScaleSquare)
{
    for (int scale : {1, 2, 3}) {
        Panel panel(scale);
        RgbImage image(panel.width(), panel.height());
        FaceState face;
        // Index is row * LCD_WIDTH + column, so this is the last pixel of the last row, where an
        // off-by-one in the scaling would run past the LCD's box.
        face.lcd[239 * LCD_WIDTH + 319] = 0xf; // bottom right corner
        face.lcd[10 * LCD_WIDTH + 20] = 0x5;
        panel.draw(face, image);
        const Panel::Box lcd = panel.lcd_box();
        EXPECT_EQ(lcd.w, 320 * scale);
        // Steps along the diagonal of the corner pixel's square and along the top row of the other
        // one. At scale 3 the corner's columns are lcd.x + 957 to lcd.x + 959.
        for (int d = 0; d < scale; ++d) {
            EXPECT_EQ(image.at(lcd.x + 319 * scale + d, lcd.y + 239 * scale + d), 0x000000u);
            EXPECT_EQ(image.at(lcd.x + 20 * scale + d, lcd.y + 10 * scale), 0xaaaaaau);
        }
        // The neighbours stay white: one on the left of the corner's square, one on the right of
        // the other, so neither square spills sideways.
        EXPECT_EQ(image.at(lcd.x + 318 * scale, lcd.y + 239 * scale), 0xffffffu) << scale;
        EXPECT_EQ(image.at(lcd.x + 21 * scale, lcd.y + 10 * scale), 0xffffffu) << scale;
        EXPECT_EQ(image.at(lcd.x, lcd.y), 0xffffffu);
    }
}

// draw_lcd repaints only the LCD, so the result equals a full draw only when everything outside
// the LCD is the same in both states. Here the two faces differ in nothing but LCD pixels.
TEST(PanelDrawing, TheLcdDrawnAloneOverAnOlderFaceMatchesTheWholeDrawing)
{
    for (int scale : {1, 2, 3}) {
        Panel panel(scale);
        FaceState before;
        // A held key that draw_lcd must leave as the earlier full draw painted it.
        before.keys[5] = true;
        before.lcd[0] = 0xf;
        before.lcd[120 * LCD_WIDTH + 160] = 0x7;
        FaceState after = before;
        // Goes from black to white, so a draw_lcd that painted only the inked pixels would leave
        // the old black behind.
        after.lcd[0] = 0x0;
        after.lcd[239 * LCD_WIDTH + 319] = 0x3;
        after.lcd[120 * LCD_WIDTH + 161] = 0xa;
        RgbImage image(panel.width(), panel.height()), expected(panel.width(), panel.height());
        panel.draw(before, image);
        panel.draw_lcd(after.lcd, image);
        panel.draw(after, expected);
        EXPECT_EQ(image.pixels, expected.pixels) << scale;
    }
}

TEST(PanelLayout, ControlsFitBesideTheLcdWithoutOverlapping)
{
    for (int scale : {1, 2, 4}) {
        Panel panel(scale);
        // The order gives the numbers in the failure messages: 0 is the LCD, 1 the digit, 2 and 3
        // the buttons, 4 and 5 the LEDs, and 6 + code a key, so box 11 is key 5.
        std::vector<Panel::Box> boxes = {panel.lcd_box(),
                                         panel.segments_box(),
                                         panel.button_box(Button::Left),
                                         panel.button_box(Button::Right),
                                         panel.led_box(0),
                                         panel.led_box(1)};
        for (int code = 0; code < 16; ++code)
            boxes.push_back(panel.key_box(code));
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Panel::Box& a = boxes[i];
            EXPECT_GE(a.x, 0);
            EXPECT_GE(a.y, 0);
            EXPECT_LE(a.x + a.w, panel.width()) << i;
            EXPECT_LE(a.y + a.h, panel.height()) << i;
            // Starting at i + 1 tests each pair once and never a box against itself: 22 boxes make
            // 231 pairs.
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const Panel::Box& b = boxes[j];
                // Two boxes are apart if one ends before the other begins on either axis. x + w is
                // the first column past a box, so boxes that merely touch count as apart.
                const bool apart =
                    a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
                EXPECT_TRUE(apart) << "scale " << scale << ": boxes " << i << " and " << j;
            }
        }
    }
}

TEST(PanelTargets, PointsNameTheLcdPixelKeyOrButtonUnderThem)
{
    Panel panel(2);
    const Panel::Box lcd = panel.lcd_box();
    Panel::Target t = panel.at(lcd.x, lcd.y);
    EXPECT_EQ(t.kind, Panel::Target::Kind::Lcd);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    // The last window pixel still inside: at scale 2 the LCD is 640 wide, and offset 639 / 2
    // rounds down to 319.
    t = panel.at(lcd.x + lcd.w - 1, lcd.y + lcd.h - 1);
    EXPECT_EQ(t.kind, Panel::Target::Kind::Lcd);
    EXPECT_EQ(t.x, 319);
    EXPECT_EQ(t.y, 239);
    // Odd offsets hit the second window pixel of a square and must round down: 201 / 2 is 100 and
    // 101 / 2 is 50.
    t = panel.at(lcd.x + 2 * 100 + 1, lcd.y + 2 * 50 + 1);
    EXPECT_EQ(t.x, 100);
    EXPECT_EQ(t.y, 50);

    for (int code = 0; code < 16; ++code) {
        const Panel::Box k = panel.key_box(code);
        t = panel.at(k.centre_x(), k.centre_y());
        EXPECT_EQ(t.kind, Panel::Target::Kind::Key);
        EXPECT_EQ(t.key, code);
        // The keypad's rows run 0-3, 4-7, 8-B, C-F from the top, as its scan codes do.
        const int row_pitch = panel.key_box(4).y - panel.key_box(0).y;
        // The pitches are measured from keys 0, 1 and 4, and the other keys must fall on that
        // grid: key 0xB has 11 / 4 = 2 and 11 % 4 = 3, the third row and fourth column.
        const int column_pitch = panel.key_box(1).x - panel.key_box(0).x;
        EXPECT_EQ(k.y, panel.key_box(0).y + code / 4 * row_pitch);
        EXPECT_EQ(k.x, panel.key_box(0).x + code % 4 * column_pitch);
    }
    for (Button b : {Button::Left, Button::Right}) {
        const Panel::Box box = panel.button_box(b);
        t = panel.at(box.centre_x(), box.centre_y());
        EXPECT_EQ(t.kind, Panel::Target::Kind::Button);
        EXPECT_EQ(t.button, b);
    }
    EXPECT_LT(panel.button_box(Button::Left).x, panel.button_box(Button::Right).x);

    const Panel::Box k0 = panel.key_box(0);
    // x + w is already outside the key, so a box does not include its right edge.
    EXPECT_EQ(panel.at(k0.x + k0.w, k0.centre_y()).kind, Panel::Target::Kind::None); // the gap
    EXPECT_EQ(panel.at(0, 0).kind, Panel::Target::Kind::None);                       // the margin
}

TEST(PanelTargets, ADragOffTheLcdStaysOnItsEdge)
{
    Panel panel(2);
    const Panel::Box lcd = panel.lcd_box();
    struct Case {
        int x, y, px, py;
    };
    // Offsets are window pixels at scale 2, so +21 is pixel 10 and +41 is pixel 20. Each axis is
    // clamped by itself: a point off the left edge keeps its row.
    const Case cases[] = {
        {lcd.x - 1, lcd.y - 1, 0, 0},
        {lcd.x - 50, lcd.y + 21, 0, 10},
        {lcd.x + lcd.w + 30, lcd.y + lcd.h + 30, 319, 239},
        {lcd.x + 41, -5, 20, 0},
    };
    for (const Case& c : cases) {
        // No valid pixel is -1, so a call that left either output unwritten would fail.
        int px = -1, py = -1;
        panel.lcd_pixel(c.x, c.y, px, py);
        EXPECT_EQ(px, c.px) << c.x << "," << c.y;
        EXPECT_EQ(py, c.py) << c.x << "," << c.y;
    }
}

TEST(PanelDrawing, ShowsLatchSegmentsLedsAndHeldKeys)
{
    Panel panel(1);
    const Panel::Box digit = panel.segments_box();
    const int top_x = digit.centre_x(), top_y = digit.y + 2;            // segment a
    const int middle_x = digit.centre_x(), middle_y = digit.centre_y(); // segment g
    struct Case {
        uint8_t latch;
        bool a, g;
    };
    // The latch is active low: a 0 bit lights its segment. 0xfe clears bit 0 and lights only a,
    // 0xbf clears bit 6 and lights only g.
    constexpr Case cases[] = {
        {0xff, false, false}, {0x00, true, true}, {0xfe, true, false}, {0xbf, false, true}};
    uint32_t lit = 0, dark = 0;
    // The first pass learns the two colours from the drawing itself, with all segments lit and
    // then with none, so the test depends on no particular colour values.
    for (const Case& c : cases) {
        FaceState face;
        face.segments = c.latch;
        RgbImage image(panel.width(), panel.height());
        panel.draw(face, image);
        if (c.latch == 0x00)
            lit = image.at(top_x, top_y);
        if (c.latch == 0xff)
            dark = image.at(top_x, top_y);
    }
    // If both colours were equal, the comparisons below would pass whatever was drawn.
    ASSERT_NE(lit, dark);
    for (const Case& c : cases) {
        FaceState face;
        face.segments = c.latch;
        RgbImage image(panel.width(), panel.height());
        panel.draw(face, image);
        EXPECT_EQ(image.at(top_x, top_y), c.a ? lit : dark) << int(c.latch);
        EXPECT_EQ(image.at(middle_x, middle_y), c.g ? lit : dark) << int(c.latch);
        EXPECT_EQ(segment_lit(c.latch, 0), c.a);
        EXPECT_EQ(segment_lit(c.latch, 6), c.g);
    }

    FaceState face;
    RgbImage before(panel.width(), panel.height()), after(panel.width(), panel.height());
    panel.draw(face, before);
    // One of each kind of control is turned on. Its sibling stays off and must look the same in
    // both images, which catches an index that reaches the wrong control.
    face.leds[1] = true;
    face.keys[0x9] = true;
    face.buttons[0] = true;
    panel.draw(face, after);
    const auto corner = [](const Panel::Box& b) { return std::pair{b.x + 2, b.y + 2}; };
    for (const Panel::Box& b :
         {panel.led_box(1), panel.key_box(0x9), panel.button_box(Button::Left)}) {
        const auto [x, y] = corner(b);
        EXPECT_NE(before.at(x, y), after.at(x, y));
    }
    for (const Panel::Box& b :
         {panel.led_box(0), panel.key_box(0x8), panel.button_box(Button::Right)}) {
        const auto [x, y] = corner(b);
        EXPECT_EQ(before.at(x, y), after.at(x, y));
    }
}

TEST(PanelDrawing, OverlayDimsTheFaceAndWritesItsLines)
{
    Panel panel(2);
    FaceState face;
    RgbImage image(panel.width(), panel.height());
    panel.draw(face, image);
    const Panel::Box lcd = panel.lcd_box();
    panel.draw_overlay({"F1  help", "Esc close"}, image);
    // Each channel is halved: 0xff / 2 rounds down to 0x7f.
    EXPECT_EQ(image.at(lcd.x, lcd.y), 0x7f7f7fu); // white dimmed
    int ink = 0;
    // The comparison yields 0 or 1, so the sum counts the pixels of exactly the overlay's ink
    // colour.
    for (uint32_t p : image.pixels)
        ink += p == 0xe0e0e0;
    EXPECT_GT(ink, 100); // the text's pixels and the box's outline
}

} // namespace
} // namespace sim
