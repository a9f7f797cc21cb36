#include "soc/lcd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sim {

namespace {

constexpr const char* kBlock = "LCD controller";

using A = Access;
constexpr RegisterDef kMap[] = {
    // 31-22 LINECNT (the controller's: reads 0, so a read-modify-write leaves it), 21-12 CLKVAL,
    // 11-10 WLH, 9-8 WDLY, 7 MMODE, 6-5 DISMODE, 4-1 INVCLK INVLINE INVFRAME INVVD, 0 ENVID
    single(Lcd::LCDCON1, "LCDCON1", 0x00, A::ReadWrite, 0, 0x003fffff),
    // 31-21 LINEBLANK, 20-10 HOZVAL, 9-0 LINEVAL
    single(Lcd::LCDCON2, "LCDCON2", 0x04, A::ReadWrite),
    // 28-27 MODESEL, 26-21 LCDBANK (A27-22), 20-0 LCDBASEU (A21-1)
    single(Lcd::LCDSADDR1, "LCDSADDR1", 0x08, A::ReadWrite, 0, 0x1fffffff),
    // 29 BSWP, 28-21 MVAL, 20-0 LCDBASEL (A21-1)
    single(Lcd::LCDSADDR2, "LCDSADDR2", 0x0c, A::ReadWrite, 0, 0x3fffffff),
    // 19-9 OFFSIZE, 8-0 PAGEWIDTH (half-words)
    single(Lcd::LCDSADDR3, "LCDSADDR3", 0x10, A::ReadWrite, 0, 0x000fffff),
    single(Lcd::REDLUT, "REDLUT", 0x14, A::ReadWrite),
    single(Lcd::GREENLUT, "GREENLUT", 0x18, A::ReadWrite),
    // four 4-bit levels of the 2-bit pixels, value 0 lowest
    single(Lcd::BLUELUT, "BLUELUT", 0x1c, A::ReadWrite, 0, 0x0000ffff),
    // dithering patterns
    single(Lcd::DP1_2, "DP1_2", 0x20, A::ReadWrite, 0x0000a5a5, 0x0000ffff),
    single(Lcd::DP4_7, "DP4_7", 0x24, A::ReadWrite, 0x0ba5da65, 0x0fffffff),
    single(Lcd::DP3_5, "DP3_5", 0x28, A::ReadWrite, 0x000a5a5f, 0x000fffff),
    single(Lcd::DP2_3, "DP2_3", 0x2c, A::ReadWrite, 0x00000d6b, 0x00000fff),
    single(Lcd::DP5_7, "DP5_7", 0x30, A::ReadWrite, 0x0eb7b5ed, 0x0fffffff),
    single(Lcd::DP3_4, "DP3_4", 0x34, A::ReadWrite, 0x00007dbe, 0x0000ffff),
    single(Lcd::DP4_5, "DP4_5", 0x38, A::ReadWrite, 0x0007ebdf, 0x000fffff),
    single(Lcd::DP6_7, "DP6_7", 0x3c, A::ReadWrite, 0x07fdfbfe, 0x0fffffff),
    single(Lcd::LCDCON3, "LCDCON3", 0x40, A::ReadWrite, 0, 0x00000001), // 0 self-refresh
    single(Lcd::DITHMODE, "DITHMODE", 0x44, A::ReadWrite, 0, 0x0007ffff),
};
static_assert(ids_in_order(kMap));

} // namespace

Lcd::Lcd(RamView ram, GuestErrorFn error)
    : MappedDevice(kBlock, kMap, std::move(error)), ram_(std::move(ram))
{
}

namespace {

// How the controller scans the frame buffer, from its registers' values (the block has no
// banks: one value a register, in the order of its ids).
struct Scan {
    bool shown = false; // off, dual scan or colour: nothing this panel shows
    unsigned bits = 0;  // 1, 2 or 4 bits a pixel
    uint32_t start = 0, end = 0;
    bool byte_swap = false;
    uint32_t page_bytes = 0, stride = 0;
    int width = 0, height = 0;
    bool invert = false;
    uint32_t lut = 0;
};

Scan scan_of(const std::vector<uint32_t>& values)
{
    Scan s;
    const uint32_t con1 = values[Lcd::LCDCON1], con2 = values[Lcd::LCDCON2],
                   saddr1 = values[Lcd::LCDSADDR1], saddr2 = values[Lcd::LCDSADDR2],
                   saddr3 = values[Lcd::LCDSADDR3];
    const unsigned dismode = (con1 >> 5) & 3;
    const unsigned modesel = (saddr1 >> 27) & 3;
    if (!(con1 & 1) || dismode == 0 || dismode == 3 || modesel == 3)
        return s;
    s.bits = 1u << modesel;
    const uint32_t bank = ((saddr1 >> 21) & 0x3f) << 22;
    s.start = bank | ((saddr1 & 0x1fffff) << 1);
    s.end = bank | ((saddr2 & 0x1fffff) << 1);
    s.byte_swap = (saddr2 >> 29) & 1;
    s.page_bytes = (saddr3 & 0x1ff) * 2;
    s.stride = s.page_bytes + ((saddr3 >> 9) & 0x7ff) * 2;
    // HOZVAL + 1 transfers a line over the panel's 4 (DISMODE 1) or 8 (DISMODE 2) data lines.
    const int data_lines = dismode == 1 ? 4 : 8;
    s.width = std::min<int>(Lcd::kWidth, (int((con2 >> 10) & 0x7ff) + 1) * data_lines);
    s.height = std::min<int>(Lcd::kHeight, int(con2 & 0x3ff) + 1);
    s.invert = (con1 >> 1) & 1;
    s.lut = values[Lcd::BLUELUT];
    s.shown = s.end > s.start;
    return s;
}

} // namespace

void Lcd::frame(uint8_t* out) const
{
    refresh();
    std::memcpy(out, picture_.data(), picture_.size());
}

uint64_t Lcd::generation() const
{
    refresh();
    return generation_;
}

bool Lcd::scanned(uint32_t& first, uint32_t& len) const
{
    const Scan s = scan_of(values_);
    if (!s.shown) {
        first = len = 0;
        return true;
    }
    // From the first line's word to the last line's, within [start, end).
    const uint64_t last_line = uint64_t(s.start) + uint64_t(s.height - 1) * s.stride;
    const uint64_t end = std::min<uint64_t>(s.end, last_line + s.page_bytes);
    first = s.start & ~3u;
    if (end <= s.start) {
        len = 0;
        return true;
    }
    len = static_cast<uint32_t>(((end + 3) & ~uint64_t(3)) - first);
    return ram_(first, len) != nullptr;
}

// The picture is made again only when its registers or scanned bytes have changed, and with the
// registers as before only its lines whose bytes changed; when they do not all lie in RAM it is
// made every time, and counts as changed when it differs.
void Lcd::refresh() const
{
    uint32_t first = 0, len = 0;
    const bool in_ram = scanned(first, len);
    const uint8_t* bytes = in_ram && len ? ram_(first, len) : nullptr;
    const bool same_scan = in_ram && made_from_ram_ && values_ == made_from_registers_ &&
                           made_from_bytes_.size() == len;
    if (same_scan && (len == 0 || std::memcmp(made_from_bytes_.data(), bytes, len) == 0))
        return;
    bool changed = false;
    if (same_scan) {
        changed = convert_changed_lines(first, bytes);
    } else {
        Picture now;
        convert(now.data());
        changed = generation_ == 0 || now != picture_;
        if (changed)
            picture_ = now;
    }
    made_from_registers_ = values_;
    made_from_ram_ = in_ram;
    if (in_ram)
        made_from_bytes_.assign(bytes, bytes + len);
    else
        made_from_bytes_.clear();
    if (changed)
        ++generation_;
}

namespace {

// Makes the picture's lines from a scan: each byte value's levels worked out once.
class LineMaker {
public:
    explicit LineMaker(const Scan& s) : s_(s)
    {
        const unsigned bits = s.bits;
        const unsigned pixels_per_byte = 8 / bits;
        // The levels of each byte value's pixels, from its most significant bits down, then white.
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (unsigned p = 0; p < pixels_per_byte; ++p) {
                const unsigned pixel = (byte >> (8 - bits * (p + 1))) & ((1u << bits) - 1);
                const unsigned level = bits == 4   ? pixel
                                       : bits == 2 ? (s.lut >> (4 * pixel)) & 0xf
                                                   : pixel * 15;
                levels_[byte][p] = uint8_t(s.invert ? 15 - level : level);
            }
        }
        // Four-bit pixels two a byte, the first in the low byte of a little-endian host's word.
        static_assert(std::endian::native == std::endian::little);
        for (unsigned byte = 0; byte < 256; ++byte)
            pairs_[byte] = uint16_t(levels_[byte][0] | levels_[byte][1] << 8);
    }

    // Line y's bytes, [line, end), and the words they lie in, [first, last); empty past the
    // frame buffer's end (that line and those below show white).
    bool line(int y, uint32_t& line, uint32_t& end, uint32_t& first, uint32_t& last) const
    {
        line = s_.start + uint32_t(y) * s_.stride;
        end = std::min(line + s_.page_bytes, s_.end);
        first = line & ~3u;
        last = (end + 3) & ~3u;
        return line < end;
    }

    // Line y into row (white beforehand) from words, the bytes from its first word on.
    void make(int y, const uint8_t* words, uint8_t* row) const
    {
        uint32_t line = 0, line_end = 0, first = 0, last = 0;
        this->line(y, line, line_end, first, last);
        const unsigned pixels_per_byte = 8 / s_.bits;
        int x = 0;
        const uint32_t bytes = line_end - line;
        if (s_.bits == 4 && (line & 3) == 0 && bytes % 4 == 0 && int(bytes) * 2 <= s_.width) {
            // Whole words of four-bit pixels, eight a word, written eight at a time.
            const uint8_t* at = words + (line - first);
            for (uint32_t k = 0; k < bytes; k += 4, x += 8) {
                uint32_t w;
                std::memcpy(&w, at + k, 4);
                if (!s_.byte_swap) // the word's most significant byte is shown first
                    w = __builtin_bswap32(w);
                const uint64_t eight =
                    uint64_t(pairs_[w & 0xff]) | uint64_t(pairs_[(w >> 8) & 0xff]) << 16 |
                    uint64_t(pairs_[(w >> 16) & 0xff]) << 32 | uint64_t(pairs_[w >> 24]) << 48;
                std::memcpy(row + x, &eight, 8);
            }
            return;
        }
        for (uint32_t addr = line; addr < line_end && x < s_.width; ++addr) {
            const unsigned byte = words[(s_.byte_swap ? addr : addr ^ 3) - first];
            // All eight when they fit: the white after the byte's pixels is the next byte's
            // to write, or stays white.
            const int n = std::min<int>(int(pixels_per_byte), s_.width - x);
            if (x + 8 <= s_.width)
                std::memcpy(row + x, levels_[byte], 8);
            else
                std::memcpy(row + x, levels_[byte], size_t(n));
            x += n;
        }
    }

private:
    const Scan& s_;
    uint8_t levels_[256][8] = {};
    uint16_t pairs_[256];
};

} // namespace

void Lcd::convert(uint8_t* out) const
{
    std::memset(out, 0, kWidth * kHeight);
    const Scan s = scan_of(values_);
    if (!s.shown)
        return;
    const LineMaker maker(s);
    uint32_t line = 0, end = 0, first = 0, last = 0;
    for (int y = 0; y < s.height && maker.line(y, line, end, first, last); ++y)
        if (const uint8_t* words = ram_(first, last - first))
            maker.make(y, words, out + y * kWidth);
}

bool Lcd::convert_changed_lines(uint32_t scanned_from, const uint8_t* bytes) const
{
    const Scan s = scan_of(values_);
    const LineMaker maker(s);
    bool changed = false;
    uint32_t line = 0, end = 0, first = 0, last = 0;
    for (int y = 0; y < s.height && maker.line(y, line, end, first, last); ++y) {
        const uint32_t at = first - scanned_from;
        if (std::memcmp(bytes + at, made_from_bytes_.data() + at, last - first) == 0)
            continue;
        std::array<uint8_t, kWidth> now{};
        maker.make(y, bytes + at, now.data());
        uint8_t* row = picture_.data() + y * kWidth;
        if (std::memcmp(row, now.data(), kWidth) != 0) {
            std::memcpy(row, now.data(), kWidth);
            changed = true;
        }
    }
    return changed;
}

} // namespace sim
