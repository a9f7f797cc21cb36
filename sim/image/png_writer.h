// PNG files of what the board shows, written with libpng: 8-bit grey (the LCD as the
// firmware sees it) or RGB (a front-end's picture in host colours).

#ifndef SIM_IMAGE_PNG_WRITER_H
#define SIM_IMAGE_PNG_WRITER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both write rows top to bottom, width pixels each, to path (output/output_file.h) and throw
// PngError with the path and the reason when that fails.
// gray: one byte per pixel, 0 black ... 255 white.
void write_png_gray(const std::string& path, int width, int height, const uint8_t* gray);
// The same picture as the bytes of a PNG file, for a stream.
std::vector<uint8_t> encode_png_gray(int width, int height, const uint8_t* gray);
// xrgb: one 0x00RRGGBB word per pixel.
void write_png_rgb(const std::string& path, int width, int height, const uint32_t* xrgb);

} // namespace sim

#endif
