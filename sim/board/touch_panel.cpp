/*
 * Turns a touched pixel into converter counts. touch() records a position clamped to the screen,
 * and sample() maps it to a count when channel and drive match, adding noise from a generator
 * whose state moves on with each noisy sample. That state is saved too, so a restored run draws
 * the same noise.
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
    x_ = std::clamp(x, 0, kWidth - 1);
    y_ = std::clamp(y, 0, kHeight - 1);
}

unsigned TouchPanel::raw_x(int x)
{
    // Half the divisor is added to round to nearest: x = 1 gives (800 + 159) / 319 = 3, so 103.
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
        // With noise_ = 3 the remainder is 0 to 6, so the error is -3 to 3.
        value += int(seed_ % (2 * noise_ + 1)) - int(noise_);
    }
    return unsigned(std::clamp(value, 0, 1023));
}

void TouchPanel::save(StateWriter& out) const
{
    out.begin_part("touch panel", 1);
    out.flag(touched_);
    out.u32(static_cast<uint32_t>(x_));
    out.u32(static_cast<uint32_t>(y_));
    out.u32(noise_);
    out.u32(seed_);
    out.end_part();
}

void TouchPanel::restore(StateReader& outer)
{
    // Fields are read in the order save() wrote them.
    StateReader in = outer.part("touch panel", 1);
    touched_ = in.flag();
    x_ = static_cast<int>(in.below(kWidth, "a touch column"));
    y_ = static_cast<int>(in.below(kHeight, "a touch row"));
    noise_ = in.below(1024, "a noise amplitude");
    seed_ = in.u32();
    in.finish();
}

} // namespace sim
