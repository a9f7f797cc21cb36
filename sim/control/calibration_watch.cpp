#include "control/calibration_watch.h"

#include <cstring>

namespace sim {
namespace {

constexpr Cycle LOOK_EVERY = cycles_from_ms(20);

// The marks as the firmware draws them: "Pulse" with its first cell at (text_x, text_y), and
// a square from (left, top) to (right, bottom) in lines of MARK_WIDTH pixels.
struct MarkLayout {
    int text_x, text_y;
    int left, top, right, bottom;
};
constexpr MarkLayout MARKS[] = {
    {0, 20, 0, 0, 5, 5},            // top left
    {280, 198, 314, 234, 319, 239}, // bottom right
    {140, 135, 158, 118, 162, 122}, // centre
};
constexpr char MARK_TEXT[] = "Pulse";
constexpr int MARK_TEXT_CELLS = sizeof MARK_TEXT - 1;
constexpr int MARK_WIDTH = 5;

// Whether (x, y) lies where a mark may put ink.
bool on_a_mark(int x, int y)
{
    for (const MarkLayout& m : MARKS) {
        const bool text = x >= m.text_x &&
                          x < m.text_x + MARK_TEXT_CELLS * cell_width(TextSize::Normal) &&
                          y >= m.text_y && y < m.text_y + cell_height(TextSize::Normal);
        // The square is widened by a line width on each side, so the centre one accepts x from 153
        // to 167.
        const bool square = x >= m.left - MARK_WIDTH && x <= m.right + MARK_WIDTH &&
                            y >= m.top - MARK_WIDTH && y <= m.bottom + MARK_WIDTH;
        if (text || square)
            return true;
    }
    return false;
}

} // namespace

CalibrationWatch::CalibrationWatch(const Machine& machine, const FontTable& font)
    : machine_(machine), font_(font)
{
}

CalibrationWatch::Mark CalibrationWatch::shown(bool& other) const
{
    other = false;
    bool ink = false;
    // Eight pixels at a time: most of the screen is white.
    static_assert(LCD_WIDTH % 8 == 0);
    for (int at = 0; at < LCD_WIDTH * LCD_HEIGHT; at += 8) {
        uint64_t eight;
        std::memcpy(&eight, &frame_[at], sizeof eight);
        if (eight == 0)
            continue;
        for (int i = at; i < at + 8; ++i) {
            if (frame_[i] == 0)
                continue;
            if (!on_a_mark(i % LCD_WIDTH, i / LCD_WIDTH)) {
                other = true;
                return Mark::None;
            }
            ink = true;
        }
    }
    if (!ink)
        return Mark::None;
    const ScreenText text(font_, frame_);
    const Mark marks[] = {Mark::TopLeft, Mark::BottomRight, Mark::Centre};
    for (int n = 0; n < 3; ++n)
        if (text.shows(MARK_TEXT, MARKS[n].text_x, MARKS[n].text_y, TextSize::Normal))
            return marks[n];
    return Mark::None;
}

bool CalibrationWatch::look()
{
    const Cycle now = machine_.now();
    // The first test lets a look through when the clock has gone back below looked_at_, instead of
    // waiting for it to catch up.
    if (now >= looked_at_ && now < looked_at_ + LOOK_EVERY)
        return false;
    looked_at_ = now;
    const uint64_t generation = machine_.board().lcd_generation();
    if (generation == generation_)
        return false;
    generation_ = generation;
    machine_.board().lcd_frame(frame_);
    bool other = false;
    const Mark mark = shown(other);
    if (other)
        last_ = Mark::None;
    if (mark == Mark::None)
        return false;
    const bool again = mark == Mark::TopLeft && last_ == Mark::Centre;
    // Moving last_ to TopLeft here is what makes a restart count once.
    last_ = mark;
    return again;
}

} // namespace sim
