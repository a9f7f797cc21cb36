// A small vector canvas for the wallpaper pictures: shapes are filled on a 4 x 4 supersampled
// grid and averaged down, so edges come out smooth in the sixteen grey levels of the panel.
// Coordinates are screen pixels (x to the right, y down); grey runs from 0 black to 1 white.

#ifndef ASSETS_CANVAS_H
#define ASSETS_CANVAS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Point {
    double x, y;
};

class Canvas {
public:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;

    explicit Canvas(double background);

    // Paints every sample inside the shape; the box bounds the samples that are tested.
    void fill(const std::function<bool(double x, double y)>& inside, double x0, double y0,
              double x1, double y1, double grey);

    void rect(double x0, double y0, double x1, double y1, double grey);
    void rounded_rect(double x0, double y0, double x1, double y1, double radius, double grey);
    void ellipse(Point c, double rx, double ry, double angle, double grey);
    void circle(Point c, double r, double grey) { ellipse(c, r, r, 0, grey); }
    void polygon(const std::vector<Point>& points, double grey);
    // A band of the given width along the points, with round ends and joins.
    void stroke(const std::vector<Point>& points, double width, double grey);
    // A polygon with an outline of the given width centred on its edge.
    void outlined_polygon(const std::vector<Point>& points, double grey, double outline,
                          double outline_grey);
    void outlined_ellipse(Point c, double rx, double ry, double angle, double grey, double outline,
                          double outline_grey);

    // Latin-1 text in the firmware's 8 x 16 font, each font pixel a scale x scale square;
    // only the ink is painted.
    void text(double x, double y, int scale, const std::string& s, double grey);
    // The same, centred on x.
    void text_centred(double x, double y, int scale, const std::string& s, double grey);

    // The picture in the panel's sixteen levels: index 0 black to 15 white.
    std::vector<uint8_t> levels() const;

private:
    static constexpr int SS = 4;
    std::vector<float> samples_;
};

// A cubic Bezier curve from a to d as points, the first point left out so that curves chain.
void bezier(std::vector<Point>& out, Point a, Point b, Point c, Point d, int steps = 16);

// The 4-bit BMP file of a picture: 118-byte header, grey palette, rows bottom-up.
std::vector<uint8_t> bmp_file(const std::vector<uint8_t>& levels);

#endif
