// Watches the LCD for the firmware's touch calibration starting over. The calibration shows
// its three marks in turn (top left, bottom right, centre), each "Pulse" beside a square, and
// shows all three again when the centre's touch, mapped through the corners' touches, was not
// read at the centre of the screen: the top-left mark coming back after the centre one, with
// nothing but the marks shown in between, is a start-over. Anything else on the screen (the
// start prompt, the terminal's own screens) ends what the watch has seen of a calibration.

#ifndef SIM_CONTROL_CALIBRATION_WATCH_H
#define SIM_CONTROL_CALIBRATION_WATCH_H

#include "control/screen_text.h"
#include "machine/machine.h"

namespace sim {

class CalibrationWatch {
public:
    CalibrationWatch(const Machine& machine, const FontTable& font);

    // Looks at the screen, at most every 20 ms of virtual time and only when the picture has
    // changed: the marks stay up 100 ms and more, so none is missed. true once for each
    // start-over, at the look that sees the top-left mark back.
    bool look();

private:
    enum class Mark { None, TopLeft, BottomRight, Centre };
    // The mark the screen shows alone (None also for a screen blank or half drawn).
    Mark shown(bool& other) const;

    const Machine& machine_;
    const FontTable font_;
    LcdFrame frame_{};
    Cycle looked_at_ = 0;
    uint64_t generation_ = 0;
    Mark last_ = Mark::None; // the last mark shown since the screen showed anything else
};

} // namespace sim

#endif
