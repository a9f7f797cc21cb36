/*
 * Turns pixel buffers into PNG data through libpng, either into a file or into a byte vector. The
 * public functions build a table of row pointers into the pixels, and both outputs end in
 * encode_rows(), which makes the libpng calls. Failures of libpng and of the output file reach the
 * caller as PngError. The row tables own nothing, so the pixels must outlive the encoding.
 */
#include "image/png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "output/output_file.h"

namespace sim {
namespace {

// libpng requires that an error handler does not return, hence the jump to the setjmp in
// encode_rows(). The message goes to that function's 128-byte buffer, which starts zeroed; copying
// at most 127 bytes keeps the final zero in place.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message)
{
    std::strncpy(static_cast<char*>(png_get_error_ptr(png)), message, 127);
    png_longjmp(png, 1);
}

// Without a handler of its own libpng would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given a null flush function libpng falls back to its stdio one, which would take the vector for
// a FILE.
void no_flush(png_structp) {}

// rows: height pointers to width * channels bytes, written to file or, without one, appended
// to memory; name names the picture in messages.
void encode_rows(const std::string& name, int width, int height, int channels,
                 const std::vector<png_bytep>& rows, FILE* file, std::vector<uint8_t>* memory)
{
    char error[128] = "";
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngError(name + ": out of memory");
    }
    // libpng reports an error by a long jump back here; only plain data lives in between.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw PngError(name + ": " + error);
    }
    if (file)
        png_init_io(png, file);
    else
        png_set_write_fn(png, memory, append_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), height);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

void write_rows(const std::string& path, int width, int height, int channels,
                const std::vector<png_bytep>& rows)
{
    // Tested before the OutputFile is made, so a refused picture does not touch the path.
    if (width <= 0 || height <= 0)
        throw PngError(path + ": the picture has no pixels");
    std::unique_ptr<OutputFile> file;
    try {
        file = std::make_unique<OutputFile>(path);
    } catch (const OutputError& e) {
        throw PngError(e.what());
    }
    encode_rows(path, width, height, channels, rows, file->stream(), nullptr);
    // Reached only after complete encoding, since encode_rows() throws on an error.
    if (!file->commit())
        throw PngError(file->error());
}

std::vector<png_bytep> gray_rows(int width, int height, const uint8_t* gray)
{
    std::vector<png_bytep> rows(height > 0 ? height : 0);
    // The cast makes the product size_t, so a large picture's offset does not overflow int.
    for (int y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(gray + static_cast<size_t>(y) * width);
    return rows;
}

} // namespace

void write_png_gray(const std::string& path, int width, int height, const uint8_t* gray)
{
    write_rows(path, width, height, 1, gray_rows(width, height, gray));
}

std::vector<uint8_t> encode_png_gray(int width, int height, const uint8_t* gray)
{
    if (width <= 0 || height <= 0)
        throw PngError("the picture has no pixels");
    std::vector<uint8_t> bytes;
    encode_rows("the picture", width, height, 1, gray_rows(width, height, gray), nullptr, &bytes);
    return bytes;
}

void write_png_rgb(const std::string& path, int width, int height, const uint32_t* xrgb)
{
    // Bad dimensions give a count of zero, so no pixel is read here and write_rows() reports the
    // error.
    const size_t count = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
    std::vector<uint8_t> bytes(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // Red first, as PNG wants it: 0x00112233 becomes 11 22 33, and the top byte is dropped.
        bytes[3 * i] = static_cast<uint8_t>(xrgb[i] >> 16);
        bytes[3 * i + 1] = static_cast<uint8_t>(xrgb[i] >> 8);
        bytes[3 * i + 2] = static_cast<uint8_t>(xrgb[i]);
    }
    std::vector<png_bytep> rows(height > 0 ? height : 0);
    for (int y = 0; y < height; ++y)
        rows[y] = bytes.data() + static_cast<size_t>(y) * width * 3;
    write_rows(path, width, height, 3, rows);
}

} // namespace sim
