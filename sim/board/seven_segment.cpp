#include "board/seven_segment.h"

namespace sim {

uint32_t SevenSegment::read(uint32_t, unsigned)
{
    error_("seven-segment latch: read (the latch is write-only)");
    return 0xff;
}

void SevenSegment::write(uint32_t, uint32_t value, unsigned)
{
    value_ = uint8_t(value);
    if (on_write)
        on_write(value_);
}

void SevenSegment::save(StateWriter& out) const
{
    out.begin_part("seven-segment latch", 1);
    out.u8(value_);
    out.end_part();
}

void SevenSegment::restore(StateReader& outer)
{
    StateReader in = outer.part("seven-segment latch", 1);
    value_ = in.u8();
    in.finish();
}

} // namespace sim
