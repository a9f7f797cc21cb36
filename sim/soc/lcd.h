// LCD controller of the S3C44B0X driving the board's 320 x 240 monochrome STN panel.
//
// The controller scans a frame buffer from LCDBANK:LCDBASEU (LCDSADDR1) up to, not including,
// LCDBASEL (LCDSADDR2), PAGEWIDTH + OFFSIZE half-words a line (LCDSADDR3), for LINEVAL + 1
// lines of (HOZVAL + 1) x 4 pixels on a 4-bit single-scan panel, x 8 on an 8-bit one
// (LCDCON2). Pixels are 1, 2 or 4 bits (MODESEL 0, 1, 2), the leftmost in the most
// significant bits of a byte. Without byte swap (LCDSADDR2 bit 29 clear) the bytes of each
// word show from its most significant down (addresses 3, 2, 1, 0); with it they show in
// address order. Levels: 4-bit pixels are the grey level (0 white ... 15 black), 2-bit pixels
// go through BLUELUT, 1-bit pixels are white or black; INVVD inverts them. The panel shows
// white while ENVID (LCDCON1 bit 0) is clear, and where no RAM or no scanned data lies.
// Not modelled: the line counter LINECNT (reads 0), dithering (the levels are shown exactly),
// the timing signals, dual-scan and colour modes (white), self-refresh.

#ifndef SIM_SOC_LCD_H
#define SIM_SOC_LCD_H

#include <cstdint>
#include <functional>

#include "soc/registers.h"

namespace sim {

class Lcd final : public PlainRegisters {
public:
    static constexpr int kWidth = 320, kHeight = 240;
    using RamView = std::function<const uint8_t*(uint32_t addr, uint32_t len)>;

    Lcd(RamView ram, GuestErrorFn error);

    bool enabled() const { return values_[0] & 1; }
    // Levels 0 white ... 15 black, row-major, kWidth x kHeight.
    void frame(uint8_t* out) const;

private:
    RamView ram_;
};

} // namespace sim

#endif
