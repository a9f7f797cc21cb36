// The S3CEV40's resistive touch panel over the LCD.
//
// Port E pins 7-4 switch the panel's drive transistors. Driven 0xB (PDATE 0xB0, idle), a touch
// pulls the pen-down line (port G pin 2, EINT2) low. Driven 0x6 (PDATE 0x60) the X plate is
// powered and converter input 1 reads the X position; driven 0x9 (0x90) the Y plate is powered
// and input 0 reads the Y position. Other drives, or no touch, read 0 on both inputs. Raw
// values run from 100 at x = 0 to 900 at x = 319 and from 880 at y = 0 to 120 at y = 239; noise,
// when set, adds a uniform error of up to +-counts from a fixed-seed generator to each
// conversion. Not modelled: the plates' settling time, pressure.

#ifndef SIM_BOARD_TOUCH_PANEL_H
#define SIM_BOARD_TOUCH_PANEL_H

#include <cstdint>

#include "core/state_io.h"

namespace sim {

class TouchPanel {
public:
    void touch(int x, int y);
    void release() { touched_ = false; }
    void set_noise(unsigned counts) { noise_ = counts; }

    // drive: port E pins 7-4 as the panel sees them.
    bool pen_down(unsigned drive) const { return touched_ && drive == 0xb; }
    unsigned sample(unsigned channel, unsigned drive);

    // Raw converter values at pixel (x, y), without noise.
    static unsigned raw_x(int x);
    static unsigned raw_y(int y);

    // Its part of a saved board state, saved and loaded by one walk.
    void state(StateIo& io);

private:
    bool touched_ = false;
    int x_ = 0, y_ = 0;
    unsigned noise_ = 0;
    uint32_t seed_ = 0x2545f491; // noise generator state: runs repeat
};

} // namespace sim

#endif
