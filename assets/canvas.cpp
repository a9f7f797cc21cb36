/*
 * Shape methods reduce to an inside test plus a bounding box, which fill runs over the sample
 * grid, overwriting each sample that passes. Nothing is blended at that stage, so a later shape
 * hides an earlier one and the order of calls is the stacking order. polygon and stroke get their
 * box from bounds; text paints one rect per set font bit. levels then averages the samples into
 * one value per pixel, and bmp_file packs those values two to a byte.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

#include "lcd.h"

Canvas::Canvas(double background)
    : samples_(WIDTH * SS * HEIGHT * SS, static_cast<float>(background))
{
}

void Canvas::fill(const std::function<bool(double x, double y)>& inside, double x0, double y0,
                  double x1, double y1, double grey)
{
    // The box is rounded outwards and clipped to the grid, as the inside test alone decides the
    // shape. For x from 10.1 to 12.3 the samples 40 to 50 are tested. A box that is too small
    // would cut the shape off.
    const int sx0 = std::max(0, static_cast<int>(std::floor(x0 * SS)));
    const int sy0 = std::max(0, static_cast<int>(std::floor(y0 * SS)));
    const int sx1 = std::min(WIDTH * SS, static_cast<int>(std::ceil(x1 * SS)) + 1);
    const int sy1 = std::min(HEIGHT * SS, static_cast<int>(std::ceil(y1 * SS)) + 1);
    // Samples are tested at their centres: sample 0 lies at 0.125 pixel.
    for (int sy = sy0; sy < sy1; sy++)
        for (int sx = sx0; sx < sx1; sx++)
            if (inside((sx + 0.5) / SS, (sy + 0.5) / SS))
                samples_[sy * WIDTH * SS + sx] = static_cast<float>(grey);
}

void Canvas::rect(double x0, double y0, double x1, double y1, double grey)
{
    fill([&](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, x0, y0, x1, y1,
         grey);
}

void Canvas::rounded_rect(double x0, double y0, double x1, double y1, double radius, double grey)
{
    fill(
        [&](double x, double y) {
            // dx and dy measure how far the point lies beyond the rectangle shrunk by radius, and
            // are 0 within its span, so only corners are rounded. With radius 10, a point 2 pixels
            // in from both edges gives 64 + 64 > 100 and stays unpainted.
            const double dx = std::max({x0 + radius - x, 0.0, x - (x1 - radius)});
            const double dy = std::max({y0 + radius - y, 0.0, y - (y1 - radius)});
            return x >= x0 && x < x1 && y >= y0 && y < y1 && dx * dx + dy * dy <= radius * radius;
        },
        x0, y0, x1, y1, grey);
}

void Canvas::ellipse(Point c, double rx, double ry, double angle, double grey)
{
    const double cs = std::cos(angle), sn = std::sin(angle);
    // The larger radius bounds the ellipse at every angle.
    const double r = std::max(rx, ry);
    fill(
        [&](double x, double y) {
            // Turns the point into the ellipse's own axes, u along rx. The angle is in radians
            // and, with y down, positive turns clockwise on screen.
            const double u = (x - c.x) * cs + (y - c.y) * sn;
            const double v = -(x - c.x) * sn + (y - c.y) * cs;
            return (u * u) / (rx * rx) + (v * v) / (ry * ry) <= 1.0;
        },
        c.x - r, c.y - r, c.x + r, c.y + r, grey);
}

static void bounds(const std::vector<Point>& points, double margin, double& x0, double& y0,
                   double& x1, double& y1)
{
    x0 = y0 = 1e9;
    x1 = y1 = -1e9;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x - margin);
        y0 = std::min(y0, p.y - margin);
        x1 = std::max(x1, p.x + margin);
        y1 = std::max(y1, p.y + margin);
    }
}

void Canvas::polygon(const std::vector<Point>& points, double grey)
{
    double x0, y0, x1, y1;
    bounds(points, 0, x0, y0, x1, y1);
    fill(
        [&](double x, double y) {
            bool in = false; // even-odd rule
            // j trails i and starts at the last point, so the closing edge is included without
            // repeating the first point.
            for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                const Point& a = points[i];
                const Point& b = points[j];
                // Counts edges crossed by a ray to the right. The two comparisons differ only if
                // the edge spans y, so a horizontal edge never reaches the division and a shared
                // vertex is not counted twice.
                if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                    in = !in;
            }
            return in;
        },
        x0, y0, x1, y1, grey);
}

static double distance_to_segment(double x, double y, Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the position of the nearest point along the line, 0 at a and 1 at b. Clamping it gives
    // stroke its round ends: from (0,0) to (10,0), the point (13,4) has t 1.3, clamped to 1, and
    // distance 5. A zero-length segment measures from a.
    double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = a.x + t * dx - x, py = a.y + t * dy - y;
    return std::sqrt(px * px + py * py);
}

void Canvas::stroke(const std::vector<Point>& points, double width, double grey)
{
    double x0, y0, x1, y1;
    // The margin makes room for half the band beyond the points, plus a spare pixel.
    bounds(points, width / 2 + 1, x0, y0, x1, y1);
    const double half = width / 2;
    fill(
        [&](double x, double y) {
            // A single point has no segment for the loop below, so it is drawn as a dot.
            if (points.size() == 1)
                return distance_to_segment(x, y, points[0], points[0]) <= half;
            for (size_t i = 0; i + 1 < points.size(); i++)
                if (distance_to_segment(x, y, points[i], points[i + 1]) <= half)
                    return true;
            return false;
        },
        x0, y0, x1, y1, grey);
}

void Canvas::outlined_polygon(const std::vector<Point>& points, double grey, double outline,
                              double outline_grey)
{
    polygon(points, grey);
    // stroke does not join the last point to the first, so the copy repeats the first; points must
    // not be empty. Stroking after the fill keeps the inner half of the outline visible.
    std::vector<Point> closed = points;
    closed.push_back(points.front());
    stroke(closed, outline, outline_grey);
}

void Canvas::outlined_ellipse(Point c, double rx, double ry, double angle, double grey,
                              double outline, double outline_grey)
{
    // The larger ellipse goes first and the smaller covers its middle, leaving the outline as a
    // ring. The outline must be thinner than twice the smaller radius.
    ellipse(c, rx + outline / 2, ry + outline / 2, angle, outline_grey);
    ellipse(c, rx - outline / 2, ry - outline / 2, angle, grey);
}

void Canvas::text(double x, double y, int scale, const std::string& s, double grey)
{
    for (size_t k = 0; k < s.size(); k++) {
        // The cast keeps characters above 127 from becoming negative indexes where char is signed.
        const uint8_t* glyph = &font[static_cast<uint8_t>(s[k]) * FONT_GLYPH_BYTES];
        for (int line = 0; line < 16; line++)
            for (int column = 0; column < 8; column++)
                if (glyph[line] & (0x80 >> column)) {
                    const double px = x + (static_cast<double>(k) * 8 + column) * scale;
                    const double py = y + line * scale;
                    rect(px, py, px + scale, py + scale, grey);
                }
    }
}

void Canvas::text_centred(double x, double y, int scale, const std::string& s, double grey)
{
    // the last column of every glyph is empty: centre the ink, not the cells
    const double width = (static_cast<double>(s.size()) * 8 - 1) * scale;
    // Rounding keeps font pixels on whole screen columns: six letters at scale 1 are 47 wide, so
    // centred on 160 they start at 137.
    text(std::round(x - width / 2), y, scale, s, grey);
}

std::vector<uint8_t> Canvas::levels() const
{
    std::vector<uint8_t> out(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            double sum = 0;
            for (int sy = 0; sy < SS; sy++)
                for (int sx = 0; sx < SS; sx++)
                    sum += samples_[(y * SS + sy) * WIDTH * SS + x * SS + sx];
            // Clamping follows averaging, so a grey outside 0 to 1 still weighs on its pixel. Half
            // black and half white gives 7.5, rounded to level 8.
            const double grey = std::clamp(sum / (SS * SS), 0.0, 1.0);
            out[y * WIDTH + x] = static_cast<uint8_t>(std::lround(grey * 15));
        }
    return out;
}

void bezier(std::vector<Point>& out, Point a, Point b, Point c, Point d, int steps)
{
    for (int i = 1; i <= steps; i++) {
        // The last step has t exactly 1, so the curve ends on d and the next one can start there
        // without a gap.
        const double t = static_cast<double>(i) / steps, u = 1 - t;
        const double wa = u * u * u, wb = 3 * u * u * t, wc = 3 * u * t * t, wd = t * t * t;
        out.push_back(
            {wa * a.x + wb * b.x + wc * c.x + wd * d.x, wa * a.y + wb * b.y + wc * c.y + wd * d.y});
    }
}

static void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    // Lowest byte first, as BMP requires: 38518 becomes 76 96 00 00 in hex. The four bytes must
    // already exist in out.
    for (int k = 0; k < 4; k++)
        out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::vector<uint8_t> bmp_file(const std::vector<uint8_t>& levels)
{
    constexpr uint32_t pixel_offset = 14 + 40 + 16 * 4;
    // Rows take 160 bytes; BMP rows must be a multiple of four bytes, so another WIDTH could need
    // padding.
    constexpr uint32_t row_bytes = Canvas::WIDTH / 2;
    constexpr uint32_t pixel_bytes = row_bytes * Canvas::HEIGHT;
    std::vector<uint8_t> out(pixel_offset + pixel_bytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, pixel_offset + pixel_bytes);
    put32(out, 10, pixel_offset);
    put32(out, 14, 40); // information header
    put32(out, 18, Canvas::WIDTH);
    put32(out, 22, Canvas::HEIGHT); // positive: rows bottom-up
    // A 16-bit field: its high byte is already zero, as for the bit depth below.
    out[26] = 1;                    // planes
    out[28] = 4;                    // bits per pixel
    put32(out, 30, 0);              // no compression
    put32(out, 34, pixel_bytes);
    put32(out, 38, 2835); // 72 dpi
    put32(out, 42, 2835);
    put32(out, 46, 16); // palette entries
    put32(out, 50, 16);
    for (uint32_t i = 0; i < 16; i++) // blue, green, red, 0: index 0 black to 15 white
        for (int c = 0; c < 3; c++)
            out[54 + 4 * i + c] = static_cast<uint8_t>(i * 17);
    for (int y = 0; y < Canvas::HEIGHT; y++) {
        // The top picture row, y = 0, lands at offset 38358, the last row of the file.
        const size_t row = pixel_offset + static_cast<size_t>(Canvas::HEIGHT - 1 - y) * row_bytes;
        // The left pixel takes the high four bits: levels 15 and 3 give F3 in hex. A level above
        // 15 would spill into its neighbour.
        for (int x = 0; x < Canvas::WIDTH; x += 2)
            out[row + x / 2] = static_cast<uint8_t>(levels[y * Canvas::WIDTH + x] << 4 |
                                                    levels[y * Canvas::WIDTH + x + 1]);
    }
    return out;
}
