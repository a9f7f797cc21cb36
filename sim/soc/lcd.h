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

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "soc/registers.h"

namespace sim {

class Lcd final : public MappedDevice {
public:
    enum Reg : unsigned {
        LCDCON1,
        LCDCON2,
        LCDSADDR1,
        LCDSADDR2,
        LCDSADDR3,
        REDLUT,
        GREENLUT,
        BLUELUT,
        DP1_2,
        DP4_7,
        DP3_5,
        DP2_3,
        DP5_7,
        DP3_4,
        DP4_5,
        DP6_7,
        LCDCON3,
        DITHMODE
    };
    static constexpr int kWidth = 320, kHeight = 240;
    using RamView = std::function<const uint8_t*(uint32_t addr, uint32_t len)>;

    Lcd(RamView ram, GuestErrorFn error);

    bool enabled() const { return reg(LCDCON1) & 1; } // ENVID
    // Levels 0 white ... 15 black, row-major, kWidth x kHeight.
    void frame(uint8_t* out) const;
    // A count that moves on whenever the picture may have changed: the registers or the
    // scanned bytes differ from those the picture was last made from. Equal counts, equal
    // pictures.
    uint64_t generation() const;

private:
    using Picture = std::array<uint8_t, kWidth * kHeight>;
    // The picture made from the registers and RAM as they are now.
    void convert(uint8_t* out) const;
    // With the registers the picture was made from: makes again the lines whose bytes differ
    // from those it was made from (bytes: the RAM scanned, from scanned_from); whether the
    // picture changed.
    bool convert_changed_lines(uint32_t scanned_from, const uint8_t* bytes) const;
    // The RAM the controller scans with the registers as they are: [first, first + len).
    bool scanned(uint32_t& first, uint32_t& len) const;
    void refresh() const;

    RamView ram_;
    // The picture as last made, and what it was made from.
    mutable Picture picture_{};
    mutable std::vector<uint32_t> made_from_registers_;
    mutable std::vector<uint8_t> made_from_bytes_;
    mutable bool made_from_ram_ = false;
    mutable uint64_t generation_ = 0;
};

} // namespace sim

#endif
