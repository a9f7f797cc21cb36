/*
 * Holds one bit per key that is down and works out the latch's byte afresh from that mask and the
 * address at each read.
 */
#include "board/keypad.h"

namespace sim {

namespace {

// Read-only: a write is reported.
constexpr RegisterDef kMap[] = {
    single(Keypad::KEYPAD, "KEYPAD", 0x00, Access::ReadOnly).bytes().latch_of(Keypad::kSize),
};
static_assert(ids_in_order(kMap));

} // namespace

Keypad::Keypad(GuestErrorFn error) : MappedDevice("keypad latch", kMap, std::move(error)) {}

void Keypad::set_key(int code, bool down)
{
    // Taken before the mask changes, so the callback runs when the first key goes down or the last
    // comes up, not when a second key joins a held one.
    const bool was_down = any_down();
    const uint16_t bit = uint16_t(1u << (code & 0xf));
    down_ = down ? down_ | bit : down_ & ~bit;
    if (any_down() != was_down && on_line_changed)
        on_line_changed();
}

uint8_t Keypad::read_byte(uint32_t offset) const
{
    unsigned columns = 0xf;
    for (int row = 0; row < 4; ++row) {
        if ((offset >> (row + 1)) & 1)
            continue; // row not driven
        // With only key 6 down (row 1, column 2), a read with address bit 2 low clears bit 1 and
        // returns 0xfd.
        for (int column = 0; column < 4; ++column)
            if ((down_ >> (4 * row + column)) & 1)
                columns &= ~(1u << (3 - column));
    }
    return uint8_t(0xf0 | columns);
}

uint32_t Keypad::read(uint32_t offset, unsigned size)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint32_t(read_byte(offset + i)) << (8 * i);
    return value;
}

uint32_t Keypad::peek(uint32_t offset) const
{
    return read_byte(offset);
}

} // namespace sim
