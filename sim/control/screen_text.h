// Text read back off the LCD: a cell of the picture is a character when its pixels are one of
// the firmware's 8 x 16 glyphs drawn in one ink level on white, either as drawn (8 x 16) or
// with every font pixel doubled (16 x 32). The glyphs come from the program's own font table,
// so whatever the firmware can draw can be read.

#ifndef SIM_CONTROL_SCREEN_TEXT_H
#define SIM_CONTROL_SCREEN_TEXT_H

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace sim {

constexpr int GLYPH_BYTES = 16;
constexpr int FONT_BYTES = 256 * GLYPH_BYTES;
using FontTable = std::array<uint8_t, FONT_BYTES>;

enum class TextSize { Normal = 1, Double = 2 };

constexpr int cell_width(TextSize size)
{
    return 8 * static_cast<int>(size);
}
constexpr int cell_height(TextSize size)
{
    return 16 * static_cast<int>(size);
}

struct TextPlace {
    int x = 0, y = 0;
    TextSize size = TextSize::Normal;
    bool operator==(const TextPlace&) const = default;
};

struct TextRun {
    TextPlace at;
    std::string text;
    std::vector<int> cells; // the left edge of each character's cell
};

// The pixels a text covers on the screen.
struct TextBox {
    int x = 0, y = 0, width = 0, height = 0;
};

class ScreenText {
public:
    // Reads a copy of frame; font must outlive the reader.
    ScreenText(const FontTable& font, const LcdFrame& frame);
    // Reads a copy of another frame in place of the one read so far, in the same buffers: the
    // rows that did not change keep what was worked out of them.
    void read(const LcdFrame& frame);

    // The character in the cell whose top-left corner is (x, y): ' ' for a white cell, nothing
    // when the cell is no glyph. Codes with the same glyph read as the highest of them (the
    // n with tilde reads as 0xf1).
    std::optional<char> char_at(int x, int y, TextSize size) const;
    // n cells from (x, y) to the right; a cell that is no glyph reads as '?'.
    std::string text_at(int x, int y, size_t n, TextSize size) const;
    // Whether text stands with its first cell at (x, y): every cell holds that character's
    // glyph (a space a white cell).
    bool shows(std::string_view text, int x, int y, TextSize size) const;
    // Every place where text stands, top to bottom and left to right, double size first; a
    // number in a run of double-size figures (see runs()) too.
    std::vector<TextPlace> find(std::string_view text) const;
    // A count that moves on with every row a read changes.
    uint64_t changes() const { return changes_; }
    // find()'s places that cover a row changed since `since` (a changes() count), and the
    // figures' runs as find() reads them when there are none. What a place shows is its
    // cells' pixels alone: where find() found nothing at `since`, find() now finds something
    // exactly when this does (the look of a wait, done again as the picture is drawn).
    std::vector<TextPlace> find_since(std::string_view text, uint64_t since) const;
    // Where text first stands (as find() orders the places), with the cells it covers.
    std::optional<TextBox> box_of(std::string_view text) const;
    // All the text on the screen: runs of characters one cell apart (single spaces kept).
    // Double-size figures and points a little apart (the firmware spaces an amount's so) are
    // one run, "4.54", with no blank.
    std::vector<TextRun> runs() const;
    // The runs, one per line, "(x, y) text" with "x2" for double size: for failure messages.
    std::string describe() const;

private:
    using Glyph = std::array<uint8_t, GLYPH_BYTES>;
    bool cell_is(const Glyph& glyph, int x, int y, TextSize size) const;
    // find(), at the places whose rows hold one changed since `since` (0: everywhere).
    std::vector<TextPlace> find_places(std::string_view text, uint64_t since) const;
    std::optional<Glyph> cell_glyph(int x, int y, TextSize size) const;

    const FontTable& font_; // the owner's, alive as long as this reader
    LcdFrame frame_{};
    // The ink (non-white) pixels of a row, one bit each: pixel x is bit 63 - x % 64 of word
    // x / 64, and a last word of white lets a look at the right edge read white past it. Rows
    // are worked out when first read: a check of a few cells reads a few rows.
    static constexpr int INK_WORDS = (LCD_WIDTH + 63) / 64 + 1;
    using InkRow = std::array<uint64_t, INK_WORDS>;
    const InkRow& ink_row(int y) const;
    // The ink of the sixteen pixels from (x, y) to the right, x's bit highest, and of eight.
    uint16_t row16(int x, int y) const
    {
        const InkRow& row = ink_row(y);
        const int word = x / 64, shift = x % 64;
        uint64_t bits = row[word] << shift;
        if (shift)
            bits |= row[word + 1] >> (64 - shift);
        return static_cast<uint16_t>(bits >> 48);
    }
    uint8_t row8(int x, int y) const { return static_cast<uint8_t>(row16(x, y) >> 8); }
    mutable std::array<InkRow, LCD_HEIGHT> ink_;
    mutable std::bitset<LCD_HEIGHT> ink_ready_;
    uint64_t changes_ = 0;
    std::array<uint64_t, LCD_HEIGHT> changed_at_{}; // changes_ after each row's last change
};

} // namespace sim

#endif
