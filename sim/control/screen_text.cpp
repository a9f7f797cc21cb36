#include "control/screen_text.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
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

static_assert(LCD_WIDTH % 8 == 0, "rows are read eight pixels at a time");

// The ink bits of the eight pixels from p on, the first pixel's highest: each pixel's byte
// gets its top bit set when it is not white, and a multiplication gathers those bits.
uint8_t ink_of_eight(const uint8_t* p)
{
    static_assert(WHITE == 0);
    uint64_t v; // pixel i in byte i
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    constexpr uint64_t LOW7 = 0x7f7f7f7f7f7f7f7f, TOP = 0x8080808080808080;
    const uint64_t inked = (((v & LOW7) + LOW7) | v) & TOP;
    return static_cast<uint8_t>(((inked >> 7) * 0x8040201008040201) >> 56);
}

// Figures of an amount: digits, a point or a comma.
bool is_figures(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789.,") == std::string_view::npos;
}

} // namespace

ScreenText::ScreenText(const FontTable& font, const LcdFrame& frame) : font_(font)
{
    read(frame);
}

void ScreenText::read(const LcdFrame& frame)
{
    // Only the rows that differ are copied, and their ink worked out again.
    for (int y = 0; y < LCD_HEIGHT; ++y) {
        const size_t at = size_t(y) * LCD_WIDTH;
        if (std::memcmp(&frame_[at], &frame[at], LCD_WIDTH) != 0) {
            std::memcpy(&frame_[at], &frame[at], LCD_WIDTH);
            ink_ready_[y] = false;
            changed_at_[y] = ++changes_;
        }
    }
}

const ScreenText::InkRow& ScreenText::ink_row(int y) const
{
    InkRow& row = ink_[y];
    if (ink_ready_[y])
        return row;
    row.fill(0);
    const uint8_t* pixels = &frame_[y * LCD_WIDTH];
    for (int x = 0; x < LCD_WIDTH; x += 8)
        row[x / 64] |= uint64_t(ink_of_eight(pixels + x)) << (56 - x % 64);
    ink_ready_[y] = true;
    return row;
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
    return find_places(text, 0);
}

std::vector<TextPlace> ScreenText::find_since(std::string_view text, uint64_t since) const
{
    return find_places(text, since);
}

std::vector<TextPlace> ScreenText::find_places(std::string_view text, uint64_t since) const
{
    std::vector<TextPlace> out;
    if (text.empty())
        return out;
    const int n = static_cast<int>(text.size());
    // The anchor: the first character whose glyph has ink, and that glyph's first inked line.
    // Where text stands, that line's pattern lies in the anchor's cell, so only the places
    // whose row has it there are checked whole.
    int anchor = 0, line = 0;
    const auto glyph_line = [&](int i, int r) {
        return font_[static_cast<uint8_t>(text[i]) * GLYPH_BYTES + r];
    };
    while (anchor < n && glyph_line(anchor, line) == 0)
        if (++line == GLYPH_BYTES)
            ++anchor, line = 0;
    // Rows changed since `since` above each row: changed[y + h] - changed[y] of a place's.
    std::array<uint16_t, LCD_HEIGHT + 1> changed{};
    for (int y = 0; y < LCD_HEIGHT; ++y)
        changed[y + 1] = uint16_t(changed[y] + (since == 0 || changed_at_[y] > since));
    for (TextSize size : {TextSize::Double, TextSize::Normal}) {
        const int w = cell_width(size), h = cell_height(size), scale = static_cast<int>(size);
        const int last_x = LCD_WIDTH - n * w, last_y = LCD_HEIGHT - h;
        const auto looked_at = [&](int y) { return changed[y + h] != changed[y]; };
        if (anchor == n) { // blank characters only: every place may show them
            for (int y = 0; y <= last_y; ++y)
                for (int x = 0; x <= last_x && looked_at(y); ++x)
                    if (shows(text, x, y, size))
                        out.push_back({x, y, size});
            continue;
        }
        // The pattern in the sixteen pixels from the anchor cell's left edge.
        const uint8_t bits = glyph_line(anchor, line);
        const uint16_t pattern = size == TextSize::Normal ? uint16_t(bits << 8) : doubled(bits);
        const uint16_t mask = size == TextSize::Normal ? 0xff00 : 0xffff;
        // The anchor cells' left edges a from pixel 64 word on whose sixteen pixels show the
        // pattern (under the mask), all at once: bit 63 - a % 64 for each.
        const auto anchors_in = [&](const InkRow& row, int word) {
            if ((row[word] | row[word + 1]) == 0)
                return uint64_t(0); // white: the pattern has ink
            uint64_t at = ~uint64_t(0);
            for (int k = 0; k < 16; ++k) {
                const uint16_t bit = uint16_t(0x8000u >> k);
                if (!(mask & bit))
                    continue;
                // Pixel a + k of each a, at a's bit.
                const uint64_t ink = k ? row[word] << k | row[word + 1] >> (64 - k) : row[word];
                at &= (pattern & bit) ? ink : ~ink;
            }
            return at;
        };
        // The places on line y, left to right, where the pattern's row shows it.
        const auto find_on = [&](int y) {
            const InkRow& row = ink_row(y + scale * line);
            for (int word = 0; word * 64 < LCD_WIDTH; ++word) {
                for (uint64_t at = anchors_in(row, word); at;) {
                    const int first = std::countl_zero(at);
                    at &= ~(uint64_t(1) << (63 - first));
                    const int x = word * 64 + first - anchor * w;
                    if (x > last_x)
                        return;
                    if (x >= 0 && shows(text, x, y, size))
                        out.push_back({x, y, size});
                }
            }
        };
        for (int y = 0; y <= last_y; ++y)
            if (looked_at(y))
                find_on(y);
    }
    // An amount in double-size figures stands with its cells apart: it is read from the runs.
    if (out.empty() && is_figures(text))
        for (const TextRun& run : runs())
            for (size_t k = run.text.find(text); k != std::string::npos; k = run.text.find(text, k + 1))
                out.push_back({run.cells[k], run.at.y, run.at.size});
    return out;
}

namespace {

// Runs of double-size figures on one line, less than half a cell apart: one amount.
void join_figures(std::vector<TextRun>& runs)
{
    const int w = cell_width(TextSize::Double);
    std::vector<TextRun> out;
    for (TextRun& run : runs) {
        if (!out.empty()) {
            TextRun& last = out.back();
            const int gap = run.at.x - (last.cells.back() + w);
            if (run.at.size == TextSize::Double && last.at.size == TextSize::Double &&
                run.at.y == last.at.y && gap >= 0 && gap < w / 2 && is_figures(last.text) &&
                is_figures(run.text)) {
                last.text += run.text;
                last.cells.insert(last.cells.end(), run.cells.begin(), run.cells.end());
                continue;
            }
        }
        out.push_back(std::move(run));
    }
    runs = std::move(out);
}

} // namespace

std::vector<TextRun> ScreenText::runs() const
{
    std::vector<TextRun> out;
    std::vector<bool> covered(LCD_WIDTH * LCD_HEIGHT);
    for (TextSize size : {TextSize::Double, TextSize::Normal}) {
        const int w = cell_width(size), h = cell_height(size);
        for (int y = 0; y + h <= LCD_HEIGHT; ++y) {
            for (int x = 0; x + w <= LCD_WIDTH; ++x) {
                // Inside a run already read (its own later cells, a cell a little aside): by
                // the cell's middle, since a text's cells may overlap the blank rows of
                // another's (the price just below PRECIO:).
                if (covered[(y + h / 2) * LCD_WIDTH + x + w / 2])
                    continue;
                const auto first = char_at(x, y, size);
                if (!first || *first == ' ')
                    continue;
                // The run goes on over single blank cells; two blanks end it.
                TextRun run{{x, y, size}, "", {}};
                for (int cx = x; cx + w <= LCD_WIDTH; cx += w) {
                    const auto c = char_at(cx, y, size);
                    if (!c || (*c == ' ' && !run.text.empty() && run.text.back() == ' '))
                        break;
                    run.text += *c;
                    run.cells.push_back(cx);
                }
                while (!run.text.empty() && run.text.back() == ' ') {
                    run.text.pop_back();
                    run.cells.pop_back();
                }
                const int right = x + static_cast<int>(run.text.size()) * w;
                for (int j = y; j < y + h; ++j)
                    for (int i = x; i < right; ++i)
                        covered[j * LCD_WIDTH + i] = true;
                out.push_back(std::move(run));
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const TextRun& a, const TextRun& b) {
        return a.at.y != b.at.y ? a.at.y < b.at.y : a.at.x < b.at.x;
    });
    join_figures(out);
    return out;
}

std::optional<TextBox> ScreenText::box_of(std::string_view text) const
{
    const std::vector<TextPlace> places = find(text);
    if (places.empty())
        return std::nullopt;
    const TextPlace& p = places.front();
    const int w = cell_width(p.size), n = static_cast<int>(text.size());
    TextBox box{p.x, p.y, n * w, cell_height(p.size)};
    if (!shows(text, p.x, p.y, p.size)) // in a run of figures, whose cells stand apart
        for (const TextRun& run : runs())
            if (const size_t k = run.text.find(text);
                k != std::string::npos && run.at.y == p.y && run.cells[k] == p.x)
                box.width = run.cells[k + text.size() - 1] + w - p.x;
    return box;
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
