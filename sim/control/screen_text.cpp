#include "control/screen_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace sim {
namespace {

constexpr uint8_t WHITE = 0;

// Each bit of a glyph line twice: the line of a double-size cell.
constexpr uint16_t doubled(uint8_t bits)
{
    uint16_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i))
            out |= 3u << (2 * i);
    return out;
}

// The glyph line a double-size line stands for, if every font pixel is two screen pixels.
std::optional<uint8_t> halved(uint16_t bits)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned pair = (bits >> (2 * i)) & 3u;
        if (pair == 1 || pair == 2)
            return std::nullopt;
        if (pair == 3)
            out |= 1u << i;
    }
    return out;
}

} // namespace

ScreenText::ScreenText(const FontTable& font, const LcdFrame& frame)
    : font_(font), frame_(frame), row8_(LCD_WIDTH * LCD_HEIGHT), row16_(LCD_WIDTH * LCD_HEIGHT),
      row_ready_(LCD_HEIGHT)
{
}

void ScreenText::prepare_row(int y) const
{
    uint32_t bits = 0; // pixels x .. x + 15, x's bit highest
    for (int x = LCD_WIDTH + 15; x >= 0; --x) {
        const bool ink = x < LCD_WIDTH && pixel(x, y) != WHITE;
        bits = (bits >> 1) | (ink ? 0x8000u : 0);
        if (x < LCD_WIDTH) {
            row16_[y * LCD_WIDTH + x] = static_cast<uint16_t>(bits);
            row8_[y * LCD_WIDTH + x] = static_cast<uint8_t>(bits >> 8);
        }
    }
    row_ready_[y] = true;
}

// The ink of a text cell is one level: a cell whose set pixels differ is part of a picture.
static bool one_ink_level(const LcdFrame& frame, int x, int y, int w, int h)
{
    uint8_t level = WHITE;
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i) {
            const uint8_t p = frame[j * LCD_WIDTH + i];
            if (p == WHITE)
                continue;
            if (level == WHITE)
                level = p;
            else if (p != level)
                return false;
        }
    }
    return true;
}

bool ScreenText::cell_is(const Glyph& glyph, int x, int y, TextSize size) const
{
    const int w = cell_width(size), h = cell_height(size);
    if (x < 0 || y < 0 || x + w > LCD_WIDTH || y + h > LCD_HEIGHT)
        return false;
    const auto row_is = [&](int r) {
        if (size == TextSize::Normal)
            return row8(x, y + r) == glyph[r];
        const uint16_t line = doubled(glyph[r]);
        return row16(x, y + 2 * r) == line && row16(x, y + 2 * r + 1) == line;
    };
    // The glyph's inked rows first: a white or other cell fails at its first look.
    for (bool inked : {true, false})
        for (int r = 0; r < GLYPH_BYTES; ++r)
            if ((glyph[r] != 0) == inked && !row_is(r))
                return false;
    return one_ink_level(frame_, x, y, w, h);
}

std::optional<ScreenText::Glyph> ScreenText::cell_glyph(int x, int y, TextSize size) const
{
    const int w = cell_width(size), h = cell_height(size);
    if (x < 0 || y < 0 || x + w > LCD_WIDTH || y + h > LCD_HEIGHT)
        return std::nullopt;
    Glyph glyph{};
    for (int r = 0; r < GLYPH_BYTES; ++r) {
        if (size == TextSize::Normal) {
            glyph[r] = row8(x, y + r);
        } else {
            const uint16_t top = row16(x, y + 2 * r);
            const auto line = halved(top);
            if (!line || row16(x, y + 2 * r + 1) != top)
                return std::nullopt;
            glyph[r] = *line;
        }
    }
    if (!one_ink_level(frame_, x, y, w, h))
        return std::nullopt;
    return glyph;
}

std::optional<char> ScreenText::char_at(int x, int y, TextSize size) const
{
    const auto glyph = cell_glyph(x, y, size);
    if (!glyph)
        return std::nullopt;
    if (std::all_of(glyph->begin(), glyph->end(), [](uint8_t b) { return b == 0; }))
        return ' ';
    for (int code = 255; code > 0; --code) {
        if (std::equal(glyph->begin(), glyph->end(), font_.begin() + code * GLYPH_BYTES))
            return static_cast<char>(code);
    }
    return std::nullopt;
}

std::string ScreenText::text_at(int x, int y, size_t n, TextSize size) const
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += char_at(x + static_cast<int>(i) * cell_width(size), y, size).value_or('?');
    return out;
}

bool ScreenText::shows(std::string_view text, int x, int y, TextSize size) const
{
    for (size_t i = 0; i < text.size(); ++i) {
        Glyph glyph;
        const auto code = static_cast<uint8_t>(text[i]);
        std::copy_n(font_.begin() + code * GLYPH_BYTES, GLYPH_BYTES, glyph.begin());
        if (!cell_is(glyph, x + static_cast<int>(i) * cell_width(size), y, size))
            return false;
    }
    return true;
}

std::vector<TextPlace> ScreenText::find(std::string_view text) const
{
    std::vector<TextPlace> out;
    if (text.empty())
        return out;
    const int n = static_cast<int>(text.size());
    for (TextSize size : {TextSize::Double, TextSize::Normal}) {
        for (int y = 0; y + cell_height(size) <= LCD_HEIGHT; ++y)
            for (int x = 0; x + n * cell_width(size) <= LCD_WIDTH; ++x)
                if (shows(text, x, y, size))
                    out.push_back({x, y, size});
    }
    return out;
}

std::vector<TextRun> ScreenText::runs() const
{
    std::vector<TextRun> out;
    std::vector<bool> covered(LCD_WIDTH * LCD_HEIGHT);
    for (TextSize size : {TextSize::Double, TextSize::Normal}) {
        const int w = cell_width(size), h = cell_height(size);
        for (int y = 0; y + h <= LCD_HEIGHT; ++y) {
            for (int x = 0; x + w <= LCD_WIDTH; ++x) {
                if (covered[y * LCD_WIDTH + x])
                    continue;
                const auto first = char_at(x, y, size);
                if (!first || *first == ' ')
                    continue;
                // The run goes on over single blank cells; two blanks end it.
                std::string text;
                for (int cx = x; cx + w <= LCD_WIDTH; cx += w) {
                    const auto c = char_at(cx, y, size);
                    if (!c || (*c == ' ' && !text.empty() && text.back() == ' '))
                        break;
                    text += *c;
                }
                while (!text.empty() && text.back() == ' ')
                    text.pop_back();
                const int right = x + static_cast<int>(text.size()) * w;
                for (int j = y; j < y + h; ++j)
                    for (int i = x; i < right; ++i)
                        covered[j * LCD_WIDTH + i] = true;
                out.push_back({{x, y, size}, text});
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const TextRun& a, const TextRun& b) {
        return a.at.y != b.at.y ? a.at.y < b.at.y : a.at.x < b.at.x;
    });
    return out;
}

std::string ScreenText::describe() const
{
    std::string out;
    for (const TextRun& run : runs()) {
        char where[40];
        std::snprintf(where, sizeof where, "(%d, %d)%s ", run.at.x, run.at.y,
                      run.at.size == TextSize::Double ? " x2" : "");
        out += where + run.text + "\n";
    }
    return out.empty() ? "(no text)\n" : out;
}

} // namespace sim
