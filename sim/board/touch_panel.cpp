/*
 * Keeps the pen's last pixel and converts it to a converter count when the drive and the channel
 * match, with optional repeatable noise.
 */
#include "board/touch_panel.h"

#include <algorithm>

namespace sim {

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kLeft = 100, kRight = 900, kTop = 880, kBottom = 120;

} // namespace

void TouchPanel::touch(int x, int y)
{
    touched_ = true;
    // Clamped so that a point outside the screen reads as its nearest edge.
    x_ = std::clamp(x, 0, kWidth - 1);
    y_ = std::clamp(y, 0, kHeight - 1);
}

unsigned TouchPanel::raw_x(int x)
{
    // Adding half the divisor rounds to the nearest count: x = 160 gives 100 + 128159 / 319 = 501.
    return unsigned(kLeft + ((kRight - kLeft) * x + (kWidth - 1) / 2) / (kWidth - 1));
}

unsigned TouchPanel::raw_y(int y)
{
    return unsigned(kTop - ((kTop - kBottom) * y + (kHeight - 1) / 2) / (kHeight - 1));
}

unsigned TouchPanel::sample(unsigned channel, unsigned drive)
{
    int value;
    if (touched_ && channel == 1 && drive == 0x6)
        value = int(raw_x(x_));
    else if (touched_ && channel == 0 && drive == 0x9)
        value = int(raw_y(y_));
    else
        return 0;
    if (noise_) {
        // xorshift32: the same noise in every run
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        // With noise_ at 3 the remainder is 0 to 6, so the error runs from -3 to +3.
        value += int(seed_ % (2 * noise_ + 1)) - int(noise_);
    }
    // Large noise can carry the value past either end of the range.
    return unsigned(std::clamp(value, 0, 1023));
}

void TouchPanel::state(StateIo& io)
{
    io.part("touch panel", 1, [&](StateIo& io) {
        io.field("touched", touched_);
        io.below("a touch column", x_, kWidth);
        io.below("a touch row", y_, kHeight);
        io.below("a noise amplitude", noise_, 1024);
        io.field("noise seed", seed_);
    });
}

} // namespace sim
