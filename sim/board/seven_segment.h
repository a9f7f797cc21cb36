// The S3CEV40's seven-segment display latch at 0x02140000 (bank 1, 8-bit bus): a byte written
// there is latched onto the segments. The latch cannot be read back (a read is reported and
// returns 0xff, the idle bus); a wider write latches its low byte.

#ifndef SIM_BOARD_SEVEN_SEGMENT_H
#define SIM_BOARD_SEVEN_SEGMENT_H

#include <functional>

#include "core/device.h"

namespace sim {

class SevenSegment : public Device {
public:
    explicit SevenSegment(GuestErrorFn error) : error_(std::move(error)) {}

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override {} // the latch keeps its byte
    void save(StateWriter& out) const override;
    void restore(StateReader& in) override;

    uint8_t value() const { return value_; }
    std::function<void(uint8_t)> on_write;

private:
    GuestErrorFn error_;
    uint8_t value_ = 0xff;
};

} // namespace sim

#endif
