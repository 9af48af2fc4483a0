/*
 * Encodes raw 8-bit pixels into an image file, with the format chosen by the file name's
 * extension. write_image_file checks the dimensions and the pixel count first, because the encoder
 * trusts them, then has the encoder pass its output through append_to into one memory buffer. The
 * disk is touched only once that buffer is complete, so a failed encoding leaves an existing file
 * alone. rgba_to_rgb is a separate step for callers that want three channels, and its result can
 * be passed on as the pixels.
 */
#include "vulkan/offscreen_image_file.h"

#include <stb_image_write.h>

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "util/progress_signs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>
#include <string>

namespace core::vulkan {

namespace {

constexpr int kJpegQuality = 95;

// The encoder may call this many times for one image, so each piece is added at the end. The
// context is the address of the caller's vector, which must live until the encoder returns.
void append_to(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::byte>*>(context);
    const auto* bytes = static_cast<const std::byte*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = platform::path_to_utf8(path.extension());
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a non-ASCII UTF-8 extension would be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

std::vector<std::uint8_t> rgba_to_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
    const std::uint64_t wanted = std::uint64_t{width} * height;
    // The smaller count wins, and a trailing partial pixel is ignored: a 2 x 2 image with only 10
    // bytes gives 10 / 4 = 2 pixels and 6 bytes of output.
    const std::uint64_t count = std::min<std::uint64_t>(wanted, rgba.size() / 4);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(count) * 3);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = rgba.data() + i * 4;
        rgb.insert(rgb.end(), pixel, pixel + 3);
    }
    return rgb;
}

util::Result<void> write_image_file(const std::filesystem::path& path,
                                    std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, int channels) {
    constexpr auto kIntMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    // The encoder takes its sizes as int, so larger values would turn negative in the casts below.
    if (width == 0 || height == 0 || width > kIntMax || height > kIntMax) {
        return util::Error::text(fmt::format("Cannot encode a {}x{} image", width, height));
    }
    const std::uint64_t row = std::uint64_t{width} * static_cast<std::uint64_t>(channels);
    // The encoder reads width × height pixels whatever it is handed.
    if (row > kIntMax || pixels.size() / row < height) {
        return util::Error::text(
            fmt::format("{} bytes are too few for a {}x{} image of {} channels", pixels.size(),
                        width, height, channels));
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const std::string ext = lower_extension(path);
    std::vector<std::byte> encoded;
    int written = 0;
    if (ext == ".png") {
        written = stbi_write_png_to_func(append_to, &encoded, w, h, channels, pixels.data(),
                                         static_cast<int>(row));
    } else if (ext == ".bmp") {
        written = stbi_write_bmp_to_func(append_to, &encoded, w, h, channels, pixels.data());
    } else if (ext == ".tga") {
        written = stbi_write_tga_to_func(append_to, &encoded, w, h, channels, pixels.data());
    } else if (ext == ".jpg" || ext == ".jpeg") {
        written = stbi_write_jpg_to_func(append_to, &encoded, w, h, channels, pixels.data(),
                                         kJpegQuality);
    } else {
        return util::Error::text(fmt::format("No image format for the file name {}",
                                             platform::path_to_utf8(path.filename())));
    }
    if (written == 0 || encoded.empty()) {
        return util::Error::text(
            fmt::format("Failed to encode image for {}", platform::path_to_utf8(path)));
    }
    util::note_progress();  // a large image takes long to encode, and longer under load
    KTRY(platform::write_file_atomically(path, encoded));
    util::note_progress();
    return util::Ok();
}

}  // namespace core::vulkan
