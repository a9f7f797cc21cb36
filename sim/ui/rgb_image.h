// A picture of the window in host colours, 0x00RRGGBB per pixel, row-major: what the panel
// drawing fills, what the window uploads and what a screenshot saves.

#ifndef SIM_UI_RGB_IMAGE_H
#define SIM_UI_RGB_IMAGE_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace sim {

struct RgbImage {
    RgbImage(int w, int h, uint32_t colour = 0) : width(w), height(h), pixels(w * h, colour) {}

    uint32_t at(int x, int y) const { return pixels[y * width + x]; }

    // Both clip to the picture.
    void fill(int x, int y, int w, int h, uint32_t colour);
    void outline(int x, int y, int w, int h, uint32_t colour);
    // Halves the brightness of a rectangle: the backdrop of an overlay.
    void dim(int x, int y, int w, int h);
    // Latin-1 text in the firmware's 8 x 16 font, each font pixel `size` x `size`, ink only.
    void text(int x, int y, std::string_view s, uint32_t colour, int size = 1);

    int width, height;
    std::vector<uint32_t> pixels;
};

constexpr int TEXT_CELL_WIDTH = 8;
constexpr int TEXT_CELL_HEIGHT = 16;

} // namespace sim

#endif
