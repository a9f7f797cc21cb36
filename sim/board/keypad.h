// The S3CEV40's 4 x 4 keypad and its latch at 0x06000000 (bank 3, 8-bit bus).
//
// A read drives low the rows whose address bit is 0 (row 0 on A1, row 1 on A2, row 2 on A3,
// row 3 on A4) and returns the columns in bits 3-0, 0 where a key of a driven row is down;
// bits 7-4 read 1. Key k sits in row k / 4, column bit 3 - k % 4. The key-down line (port G
// pin 1, EINT1) is pulled low while any key is down. Wider reads are byte reads at successive
// addresses, as the 8-bit bus makes them. Not modelled: contact bounce of the keys.

#ifndef SIM_BOARD_KEYPAD_H
#define SIM_BOARD_KEYPAD_H

#include <functional>

#include "soc/registers.h"

namespace sim {

class Keypad : public MappedDevice {
public:
    enum Reg : unsigned { KEYPAD }; // the latch, at every offset of its window
    static constexpr uint32_t kSize = 0x20;

    explicit Keypad(GuestErrorFn error);

    uint32_t read(uint32_t offset, unsigned size) override;
    uint32_t peek(uint32_t offset) const override;
    // reset(): the latch holds nothing; keys held stay held

    void set_key(int code, bool down);
    bool any_down() const { return down_ != 0; }
    uint16_t keys_down() const { return down_; } // bit k: key k

    // any_down() changed.
    std::function<void()> on_line_changed;

private:
    uint8_t read_byte(uint32_t offset) const;
    void inner_state(StateIo& io) override { io.field("keys held", down_); }
    uint16_t state_version() const override { return 2; }

    uint16_t down_ = 0; // bit k: key k down
};

} // namespace sim

#endif
