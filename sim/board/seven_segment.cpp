/*
 * Keeps one write-only byte in a one-entry register map: a write goes through store() and the
 * latched byte is passed on, while a read only reports an error.
 */
#include "board/seven_segment.h"

namespace sim {

namespace {

constexpr RegisterDef kMap[] = {
    single(SevenSegment::SEGS, "SEGS", 0x00, Access::WriteOnly, 0xff, 0xff)
        .bytes()
        .latch_of(4)
        .kept_through_reset(), // a chip reset leaves the latch
};
static_assert(ids_in_order(kMap));

} // namespace

SevenSegment::SevenSegment(GuestErrorFn error)
    : MappedDevice("seven-segment latch", kMap, std::move(error))
{
}

uint32_t SevenSegment::read(uint32_t, unsigned)
{
    error_("seven-segment latch: read (the latch is write-only)");
    return 0xff; // the idle bus
}

void SevenSegment::write_register(unsigned id, unsigned n, uint32_t written)
{
    store(id, n, written);
    // value() is taken after store(), so the callback gets the latched byte.
    if (on_write)
        on_write(value());
}

} // namespace sim
