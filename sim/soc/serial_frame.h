// A character on a serial line as its line format framed it: what a logic analyser needs to
// draw it bit by bit.

#ifndef SIM_SOC_SERIAL_FRAME_H
#define SIM_SOC_SERIAL_FRAME_H

#include <cstdint>

#include "core/scheduler.h"

namespace sim {

struct SerialFrame {
    uint8_t byte = 0;
    Cycle bit = 0;          // cycles a bit lasts
    unsigned data_bits = 8; // sent least significant first, after the start bit
    int parity = -1;        // the parity bit's level, -1 when there is none
    unsigned stop_bits = 1;
};

} // namespace sim

#endif
