#include "platform/window_icon.h"

#include <stb_image.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace core::platform {

namespace {

using util::Error;
using util::Result;

constexpr std::size_t kIcoHeaderSize = 6;
constexpr std::size_t kIcoEntrySize = 16;
constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint16_t read_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void write_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

bool is_ico(std::span<const std::uint8_t> bytes) {
    // Reserved 0, then type 1 (icon) or 2 (cursor, same layout).
    return bytes.size() >= kIcoHeaderSize && read_u16(bytes.data()) == 0 &&
           (read_u16(bytes.data() + 2) == 1 || read_u16(bytes.data() + 2) == 2);
}

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof(kPngSignature) &&
           std::memcmp(bytes.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

std::uint32_t read_u32_be(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// stb_image sizes its buffer for the image data from each chunk's length before it reads the
// chunk, so a few bytes claiming a gigabyte chunk cost a gigabyte. No chunk may claim more
// than the file still holds.
std::optional<Error> check_png_chunks(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kChunkHeader = 8;     // length, type
    constexpr std::size_t kChunkOverhead = 12;  // and the CRC after the data
    std::size_t at = sizeof(kPngSignature);
    while (bytes.size() - at >= kChunkHeader) {
        const std::uint64_t length = read_u32_be(bytes.data() + at);
        if (length + kChunkOverhead > bytes.size() - at) {
            return Error::text(fmt::format(
                "icon image is truncated: a chunk at byte {} claims {} bytes", at, length));
        }
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) {
            break;
        }
        at += kChunkOverhead + length;
    }
    return std::nullopt;
}

Result<WindowIcon> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return Error::text("icon image is too large");
    }
    if (is_png(bytes)) {
        if (auto error = check_png_chunks(bytes)) {
            return *error;
        }
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header is read first: a few bytes may claim an image of gigabytes, and no window
    // icon comes near this side. A bitmap stored top row first reports a negative height here
    // and is decoded at its magnitude.
    constexpr long long kMaxSide = 4096;
    const auto too_long = [](int side) { return std::llabs(side) > kMaxSide; };
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                              &channels) != 0 &&
        (too_long(width) || too_long(height))) {
        return Error::text(fmt::format("icon image is too large: {}x{}", width, height));
    }
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                            &height, &channels, 4);
    if (pixels == nullptr) {
        return Error::text(fmt::format("cannot decode icon image: {}", stbi_failure_reason()));
    }
    // stb_image hands back a bitmap whose header says zero columns as a valid empty image.
    if (width <= 0 || height <= 0) {
        stbi_image_free(pixels);
        return Error::text("icon image has no pixels");
    }
    WindowIcon icon;
    icon.width = static_cast<std::uint32_t>(width);
    icon.height = static_cast<std::uint32_t>(height);
    icon.rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return icon;
}

// An ICO entry that is not PNG is a DIB without its file header, twice as high as the image
// (colour rows, then the 1-bit mask). Giving it a file header and its real height lets
// stb_image read the colour rows as a BMP; alpha comes from 32-bit entries only.
Result<WindowIcon> decode_dib(std::span<const std::uint8_t> dib) {
    if (dib.size() < 40) {
        return Error::text("icon bitmap entry is truncated");
    }
    const std::uint32_t header_size = read_u32(dib.data());
    if (header_size < 40 || header_size > dib.size()) {
        return Error::text("icon bitmap entry has a bad header");
    }
    const auto height = static_cast<std::int32_t>(read_u32(dib.data() + 8));
    const std::uint16_t bit_count = read_u16(dib.data() + 14);
    const std::uint32_t compression = read_u32(dib.data() + 16);
    const std::uint32_t colours_used = read_u32(dib.data() + 32);

    std::uint64_t pixel_offset = kBmpFileHeaderSize + header_size;
    if (compression == 3 && header_size == 40) {
        pixel_offset += 12;  // three colour masks follow the short header
    }
    if (bit_count <= 8) {
        const std::uint64_t palette = colours_used != 0 ? colours_used : (1u << bit_count);
        pixel_offset += palette * 4;
    }
    if (pixel_offset > kBmpFileHeaderSize + dib.size()) {
        return Error::text("icon bitmap entry is truncated");
    }

    std::vector<std::uint8_t> bmp(kBmpFileHeaderSize + dib.size());
    bmp[0] = 'B';
    bmp[1] = 'M';
    write_u32(bmp.data() + 2, static_cast<std::uint32_t>(bmp.size()));
    write_u32(bmp.data() + 10, static_cast<std::uint32_t>(pixel_offset));
    std::memcpy(bmp.data() + kBmpFileHeaderSize, dib.data(), dib.size());
    write_u32(bmp.data() + kBmpFileHeaderSize + 8, static_cast<std::uint32_t>(height / 2));
    return decode_image(bmp);
}

Result<WindowIcon> decode_ico(std::span<const std::uint8_t> bytes) {
    const std::uint16_t count = read_u16(bytes.data() + 4);
    if (count == 0) {
        return Error::text("icon file holds no images");
    }
    if (bytes.size() < kIcoHeaderSize + kIcoEntrySize * count) {
        return Error::text("icon directory is truncated");
    }

    struct Entry {
        std::uint32_t area;
        std::uint16_t bit_count;
        std::span<const std::uint8_t> data;
    };
    std::optional<Entry> best;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + kIcoHeaderSize + kIcoEntrySize * i;
        const std::uint32_t width = e[0] == 0 ? 256 : e[0];
        const std::uint32_t height = e[1] == 0 ? 256 : e[1];
        const std::uint16_t bit_count = read_u16(e + 6);
        const std::uint64_t size = read_u32(e + 8);
        const std::uint64_t offset = read_u32(e + 12);
        if (size == 0 || offset + size > bytes.size()) {
            continue;  // an entry pointing outside the file is skipped, not trusted
        }
        const Entry entry{width * height, bit_count, bytes.subspan(offset, size)};
        if (!best || entry.area > best->area ||
            (entry.area == best->area && entry.bit_count > best->bit_count)) {
            best = entry;
        }
    }
    if (!best) {
        return Error::text("icon file has no readable image");
    }
    return is_png(best->data) ? decode_image(best->data) : decode_dib(best->data);
}

}  // namespace

Result<WindowIcon> decode_window_icon(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return Error::text("icon data is empty");
    }
    if (!is_ico(bytes)) {
        return decode_image(bytes);
    }
    Result<WindowIcon> icon = decode_ico(bytes);
    if (!icon.ok()) {
        // A few other formats can start like an icon directory.
        Result<WindowIcon> other = decode_image(bytes);
        if (other.ok()) {
            return other;
        }
    }
    return icon;
}

}  // namespace core::platform
