// Draws the terminal's two wallpaper pictures and writes them as 4-bit grey BMP files:
//   pp.bmp      the welcome screen, shown until a customer touches the screen;
//   frutas.bmp  the fruit menu: eight fruits in the 4 x 2 grid the checkout draws over it
//               (columns x 0-78, 79-158, 159-238, 239-318; rows y 25-83 and 84-143), in the
//               order of their codes, each with its name. The band above the grid (the clock)
//               and the area below it (the weight line) stay white.
//
//   wallpapers DIR          writes DIR/pp.bmp and DIR/frutas.bmp
//   wallpapers --check DIR  fails unless the files in DIR are the ones this program draws

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Greys, 0 black to 1 white, as the fruits' colours come out on a grey panel
constexpr double INK = 0.0;
constexpr double WHITE_GREY = 1.0;

// Points of a shape given relative to a centre and scaled.
struct Frame {
    Point c;
    double s;
    Point at(double x, double y) const { return {c.x + x * s, c.y + y * s}; }
    double len(double d) const { return d * s; }
};

std::vector<Point> closed_curve(const Frame& f, const std::vector<std::array<double, 6>>& segments,
                                Point start)
{
    // each segment: two control points and an end point, relative to the frame
    std::vector<Point> out{f.at(start.x, start.y)};
    Point from = start;
    for (const auto& seg : segments) {
        bezier(out, f.at(from.x, from.y), f.at(seg[0], seg[1]), f.at(seg[2], seg[3]),
               f.at(seg[4], seg[5]));
        from = {seg[4], seg[5]};
    }
    return out;
}

void leaf(Canvas& cv, const Frame& f, Point base, double length, double width, double angle,
          double grey)
{
    const double ca = std::cos(angle), sa = std::sin(angle);
    auto p = [&](double u, double v) {
        return f.at(base.x + u * ca - v * sa, base.y + u * sa + v * ca);
    };
    std::vector<Point> pts{p(0, 0)};
    bezier(pts, p(0, 0), p(length * 0.3, -width), p(length * 0.7, -width), p(length, 0), 10);
    bezier(pts, p(length, 0), p(length * 0.7, width), p(length * 0.3, width), p(0, 0), 10);
    cv.outlined_polygon(pts, grey, f.len(1.0), INK);
    cv.stroke({p(length * 0.1, 0), p(length * 0.85, 0)}, f.len(0.7), INK);
}

void strawberry(Canvas& cv, const Frame& f)
{
    const auto body = closed_curve(f,
                                   {{{7, -14, 16, -11, 16, -3}},
                                    {{16, 5, 6, 15, 0, 19}},
                                    {{-6, 15, -16, 5, -16, -3}},
                                    {{-16, -11, -7, -14, 0, -11}}},
                                   {0, -11});
    cv.outlined_polygon(body, 0.45, f.len(1.4), INK);
    cv.ellipse(f.at(-8, 1), f.len(2.3), f.len(5), 0.35, 0.62); // shine
    // pale seeds scattered over the skin, fewer towards the tip
    const Point seeds[] = {{-9, -4}, {-3, -5}, {3, -5}, {9, -4}, {-11, 2}, {-5, 1},
                           {1, 1},   {7, 1},   {12, 2}, {-8, 7}, {-2, 7},  {4, 7},
                           {9, 7},   {-5, 12}, {1, 12}, {6, 12}, {0, 16}};
    for (const Point& p : seeds)
        cv.ellipse(f.at(p.x, p.y), f.len(0.75), f.len(1.3), p.x * 0.04, 0.92);
    // the green crown: pointed sepals spread over the shoulders, the stalk in the middle
    const Point tips[] = {{-15, -6}, {-9, -3}, {0, -4}, {9, -3}, {15, -6}};
    for (const Point& tip : tips) {
        const double side = tip.x < 0 ? -1 : tip.x > 0 ? 1 : 0;
        cv.outlined_polygon(
            {f.at(side * 3 - 2.5, -13), f.at(tip.x, tip.y), f.at(side * 3 + 2.5, -12)}, 0.12,
            f.len(0.9), INK);
    }
    cv.stroke({f.at(0, -12), f.at(1.5, -19)}, f.len(2.6), INK);
}

void one_banana(Canvas& cv, const Frame& f, double grey)
{
    const auto shape = closed_curve(f,
                                    {{{-12, 12, 10, 14, 19, -8}},   // outer edge to the stalk end
                                     {{20, -10, 21, -11, 20, -12}}, // the stalk's corner
                                     {{14, 1, -8, 1, -19, -6}}},    // inner edge back to the tip
                                    {-19, -6});
    cv.outlined_polygon(shape, grey, f.len(1.4), INK);
    std::vector<Point> ridge{f.at(-15, -4)};
    bezier(ridge, f.at(-15, -4), f.at(-6, 5), f.at(8, 5), f.at(17, -8), 12);
    cv.stroke(ridge, f.len(0.8), grey - 0.25);
    cv.stroke({f.at(19.5, -10), f.at(22, -15)}, f.len(3), 0.3); // stalk
    cv.circle(f.at(-19, -6), f.len(1.6), INK);                  // dark tip
}

void banana(Canvas& cv, const Frame& f)
{
    one_banana(cv, Frame{{f.c.x + f.len(1), f.c.y - f.len(4)}, f.s}, 0.72);
    one_banana(cv, Frame{{f.c.x - f.len(1), f.c.y + f.len(3)}, f.s * 1.08}, 0.9);
}

void pear(Canvas& cv, const Frame& f)
{
    const auto body = closed_curve(f,
                                   {{{4, -14, 6, -9, 7, -4}},
                                    {{8, 0, 14, 3, 14, 9}},
                                    {{14, 16, 7, 19, 0, 19}},
                                    {{-7, 19, -14, 16, -14, 9}},
                                    {{-14, 3, -8, 0, -7, -4}},
                                    {{-6, -9, -4, -14, 0, -14}}},
                                   {0, -14});
    cv.outlined_polygon(body, 0.68, f.len(1.4), INK);
    cv.ellipse(f.at(-7, 8), f.len(2.5), f.len(5.5), 0.2, 0.9); // shine
    std::vector<Point> stem{f.at(0, -13)};
    bezier(stem, f.at(0, -13), f.at(0, -16), f.at(1, -18), f.at(3, -20), 6);
    cv.stroke(stem, f.len(1.8), INK);
    leaf(cv, f, {1, -16}, 11, 3.5, -0.35, 0.3);
}

void apple(Canvas& cv, const Frame& f)
{
    const auto body = closed_curve(f,
                                   {{{4, -14, 16, -13, 16, -1}},
                                    {{16, 10, 9, 17, 4, 16}},
                                    {{2, 15, -2, 15, -4, 16}},
                                    {{-9, 17, -16, 10, -16, -1}},
                                    {{-16, -13, -4, -14, 0, -9}}},
                                   {0, -9});
    cv.outlined_polygon(body, 0.4, f.len(1.4), INK);
    cv.ellipse(f.at(-8, -3), f.len(2.8), f.len(5), 0.35, 0.85); // shine
    std::vector<Point> stem{f.at(0, -9)};
    bezier(stem, f.at(0, -9), f.at(0, -13), f.at(-1, -16), f.at(-2, -18), 6);
    cv.stroke(stem, f.len(2), INK);
    leaf(cv, f, {0, -14}, 11, 3.5, -0.55, 0.25);
}

void kiwi(Canvas& cv, const Frame& f)
{
    // a whole fruit behind, furry brown skin
    cv.outlined_ellipse(f.at(-7, -3), f.len(13), f.len(10), -0.3, 0.38, f.len(1.4), INK);
    for (int k = 0; k < 14; k++) {
        const double a = k * 2.4, r = 3 + (k % 5) * 1.7;
        cv.circle(f.at(-9 + std::cos(a) * r, -5 + std::sin(a) * r * 0.75), f.len(0.55), 0.22);
    }
    // the cut half in front: skin, green flesh with a ring of black seeds, pale core
    const Point c{8, 4};
    cv.outlined_ellipse(f.at(c.x, c.y), f.len(12.5), f.len(12.5), 0, 0.38, f.len(1.4), INK);
    cv.circle(f.at(c.x, c.y), f.len(10.6), 0.62);
    for (int k = 0; k < 24; k++) {
        const double a = k * PI / 12;
        cv.stroke({f.at(c.x + std::cos(a) * 4, c.y + std::sin(a) * 4),
                   f.at(c.x + std::cos(a) * 9.5, c.y + std::sin(a) * 9.5)},
                  f.len(0.5), 0.78);
    }
    cv.ellipse(f.at(c.x, c.y), f.len(3.8), f.len(3.0), 0, 0.95);
    for (int k = 0; k < 14; k++) {
        const double a = k * 2 * PI / 14 + 0.2;
        const double r = 5.6 + (k % 2) * 0.9;
        cv.ellipse(f.at(c.x + std::cos(a) * r, c.y + std::sin(a) * r), f.len(1.3), f.len(0.65), a,
                   INK);
    }
}

void orange(Canvas& cv, const Frame& f)
{
    // a whole orange behind, dimpled peel, leaf at the stalk
    const Point w{-6, -2};
    cv.outlined_ellipse(f.at(w.x, w.y), f.len(14), f.len(14), 0, 0.6, f.len(1.4), INK);
    for (int k = 0; k < 22; k++) {
        const double a = k * 2.39996, r = 2 + std::sqrt(k) * 2.3;
        cv.circle(f.at(w.x + std::cos(a) * r, w.y + std::sin(a) * r), f.len(0.5), 0.5);
    }
    cv.ellipse(f.at(w.x - 5, w.y - 5), f.len(2.5), f.len(4), 0.6, 0.85); // shine
    cv.circle(f.at(w.x, w.y - 13), f.len(1.3), INK);
    leaf(cv, f, {w.x, w.y - 13}, 10, 3.2, -0.5, 0.25);
    // the cut half in front: peel, white pith and the segments
    const Point c{9, 7};
    cv.outlined_ellipse(f.at(c.x, c.y), f.len(11.5), f.len(11.5), 0, 0.58, f.len(1.4), INK);
    cv.circle(f.at(c.x, c.y), f.len(9.6), 0.97);
    cv.circle(f.at(c.x, c.y), f.len(8.6), 0.72);
    for (int k = 0; k < 9; k++) {
        const double a = k * 2 * PI / 9;
        cv.stroke({f.at(c.x, c.y), f.at(c.x + std::cos(a) * 8.8, c.y + std::sin(a) * 8.8)},
                  f.len(0.9), 0.97);
    }
    cv.circle(f.at(c.x, c.y), f.len(1.4), 0.97);
}

void mango(Canvas& cv, const Frame& f)
{
    // a plump, lopsided oval leaning to the right, blushed at the top, the stalk at its end
    const double angle = -0.5;
    const double ca = std::cos(angle), sa = std::sin(angle);
    auto p = [&](double u, double v) { return f.at(u * ca - v * sa, u * sa + v * ca + 2); };
    std::vector<Point> body{p(-18, 1)};
    bezier(body, p(-18, 1), p(-17, -10), p(6, -13), p(15, -7), 14);
    bezier(body, p(15, -7), p(20, -3), p(20, 4), p(15, 8), 8);
    bezier(body, p(15, 8), p(8, 12), p(2, 9), p(-6, 11), 8);
    bezier(body, p(-6, 11), p(-13, 13), p(-18, 9), p(-18, 1), 8);
    cv.outlined_polygon(body, 0.58, f.len(1.4), INK);
    std::vector<Point> blush{p(-14, -2)};
    bezier(blush, p(-14, -2), p(-12, -9), p(5, -11), p(12, -6), 10);
    bezier(blush, p(12, -6), p(4, -4), p(-6, -2), p(-14, -2), 10);
    cv.polygon(blush, 0.8);
    cv.ellipse(p(-8, -6), f.len(4), f.len(1.6), angle - 0.15, 0.95); // shine
    cv.stroke({p(16.5, -5), p(19.5, -8)}, f.len(2.2), INK);          // stalk
    const Point stalk = p(18.5, -7);
    leaf(cv, f, {(stalk.x - f.c.x) / f.s, (stalk.y - f.c.y) / f.s}, 13, 3.5, -2.7, 0.3);
}

void watermelon(Canvas& cv, const Frame& f)
{
    // a slice seen from the side: dark striped rind, pale band, red flesh with black seeds
    auto half_disc = [&](double r, double grey) {
        std::vector<Point> pts;
        for (int k = 0; k <= 40; k++) {
            const double a = PI * k / 40;
            pts.push_back(f.at(std::cos(a) * r, -6 + std::sin(a) * r));
        }
        cv.polygon(pts, grey);
    };
    half_disc(25, INK);
    half_disc(23.6, 0.26);
    half_disc(20.5, 0.9);
    half_disc(18.6, 0.45);
    for (int k = 0; k < 5; k++) {
        const double a = PI * (0.15 + 0.7 * k / 4);
        const Point s{std::cos(a) * 11, -6 + std::sin(a) * 11};
        cv.ellipse(f.at(s.x, s.y), f.len(1.2), f.len(2.1), a - PI / 2, INK);
    }
    for (int k = 0; k < 3; k++) {
        const double a = PI * (0.3 + 0.4 * k / 2);
        const Point s{std::cos(a) * 5, -6 + std::sin(a) * 5};
        cv.ellipse(f.at(s.x, s.y), f.len(1.1), f.len(1.9), a - PI / 2, INK);
    }
    cv.stroke({f.at(-25, -6), f.at(25, -6)}, f.len(1.3), INK);
}

// A woven basket, its rim at y0, seen from the front.
void basket(Canvas& cv, double x0, double x1, double y0, double y1)
{
    const double inset = (y1 - y0) * 0.5;
    const std::vector<Point> shape{{x0, y0}, {x1, y0}, {x1 - inset, y1}, {x0 + inset, y1}};
    cv.outlined_polygon(shape, 0.55, 1.6, INK);
    for (double y = y0 + 6; y < y1 - 2; y += 6) {
        const double t = (y - y0) / (y1 - y0);
        cv.stroke({{x0 + inset * t + 2, y}, {x1 - inset * t - 2, y}}, 1.0, 0.3);
    }
    for (double x = x0 + 14; x < x1 - 8; x += 14) {
        const double cx = (x0 + x1) / 2;
        const double lean = (x - cx) / (x1 - x0) * inset * 0.9;
        cv.stroke({{x, y0 + 2}, {x - lean, y1 - 2}}, 1.0, 0.3);
    }
    cv.rounded_rect(x0 - 4, y0 - 3, x1 + 4, y0 + 4, 3, INK);
    cv.rounded_rect(x0 - 3, y0 - 2, x1 + 3, y0 + 3, 2, 0.45);
}

// The grid cells of the menu: the interior of each box, left column and top row excluded.
struct Cell {
    double x0, x1, y0, y1;
    const char* name;
    void (*draw)(Canvas&, const Frame&);
};

constexpr Cell CELLS[] = {
    {1, 77, 26, 82, "FRESA", strawberry}, {80, 157, 26, 82, "PLATANO", banana},
    {160, 237, 26, 82, "PERA", pear},     {240, 317, 26, 82, "MANZANA", apple},
    {1, 77, 85, 142, "KIWI", kiwi},       {80, 157, 85, 142, "NARANJA", orange},
    {160, 237, 85, 142, "MANGO", mango},  {240, 317, 85, 142, "SANDIA", watermelon},
};

Canvas fruit_menu()
{
    Canvas cv(WHITE_GREY);
    cv.text(8, 5, 1, "ELIJA SU FRUTA", INK);
    for (const Cell& cell : CELLS) {
        const double cx = (cell.x0 + cell.x1 + 1) / 2;
        const double label_y = cell.y1 - 16;
        cell.draw(cv, Frame{{cx, (cell.y0 + label_y + 3) / 2}, 1.0});
        cv.text_centred(cx, label_y, 1, cell.name, INK);
    }
    cv.text_centred(160, 150, 1, "Toque la fruta que ha pesado", 0.25);
    return cv;
}

Canvas welcome()
{
    Canvas cv(WHITE_GREY);
    cv.rounded_rect(10, 8, 310, 58, 10, 0.2);
    cv.text_centred(160, 11, 3, "BIENVENIDO", WHITE_GREY);
    cv.text_centred(160, 60, 1, "BASCULA DE AUTOSERVICIO", 0.2);
    // a crate of fruit
    const double s = 1.5;
    watermelon(cv, Frame{{75, 125}, s});
    banana(cv, Frame{{160, 112}, s});
    apple(cv, Frame{{125, 140}, s});
    orange(cv, Frame{{198, 140}, s});
    pear(cv, Frame{{250, 125}, s});
    strawberry(cv, Frame{{161, 133}, 1.1});
    basket(cv, 50, 270, 147, 178);
    cv.rounded_rect(14, 186, 306, 232, 12, 0.1);
    cv.text_centred(160, 188, 2, "TOQUE LA PANTALLA", WHITE_GREY);
    cv.text_centred(160, 212, 1, "para empezar su compra", WHITE_GREY);
    return cv;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool same_as_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> have((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return have == bytes;
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s DIR | --check DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const struct {
        const char* file;
        Canvas (*draw)();
    } pictures[] = {{"pp.bmp", welcome}, {"frutas.bmp", fruit_menu}};
    int failures = 0;
    for (const auto& picture : pictures) {
        const std::vector<uint8_t> bytes = bmp_file(picture.draw().levels());
        const std::string path = dir + "/" + picture.file;
        if (check && !same_as_file(path, bytes)) {
            std::fprintf(stderr, "%s is not what the generator draws: run assets/regenerate.sh\n",
                         path.c_str());
            failures++;
        } else if (!check && !write_file(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            failures++;
        }
    }
    return failures == 0 ? 0 : 1;
}
