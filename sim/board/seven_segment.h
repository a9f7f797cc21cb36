// The S3CEV40's seven-segment display latch at 0x02140000 (bank 1, 8-bit bus): a byte written
// there is latched onto the segments. The latch cannot be read back (a read is reported and
// returns 0xff, the idle bus); a wider write latches its low byte.

#ifndef SIM_BOARD_SEVEN_SEGMENT_H
#define SIM_BOARD_SEVEN_SEGMENT_H

#include <functional>

#include "soc/registers.h"

namespace sim {

class SevenSegment : public MappedDevice {
public:
    enum Reg : unsigned { SEGS };

    explicit SevenSegment(GuestErrorFn error);

    uint32_t read(uint32_t offset, unsigned size) override;
    // reset(): the latch keeps its byte

    uint8_t value() const { return uint8_t(reg(SEGS)); }
    std::function<void(uint8_t)> on_write;

private:
    void write_register(unsigned id, unsigned n, uint32_t value) override;
};

} // namespace sim

#endif
