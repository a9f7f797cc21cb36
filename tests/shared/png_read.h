// Reads a PNG file back for the tests of the screenshots and the PNG writer.

#ifndef TESTS_SHARED_PNG_READ_H
#define TESTS_SHARED_PNG_READ_H

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // row by row, in the format asked for
};

// The picture as `format` (PNG_FORMAT_GRAY, PNG_FORMAT_RGB, ...); nothing when libpng cannot
// read it.
inline std::optional<PngPicture> read_png(const std::string& path, uint32_t format)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    image.format = format;
    PngPicture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr))
        return std::nullopt;
    return picture;
}

#endif
