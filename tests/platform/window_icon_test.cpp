/*
 * Checks what decode_window_icon makes of ICO and PNG bytes, and which bytes it refuses. The
 * inputs are built in memory: make_png and make_dib produce image data, make_ico wraps it in a
 * directory, and some tests then cut or overwrite bytes to break one field. Results are read back
 * through pixel and compared with the colours that went in. The offsets patched by hand depend on
 * the exact layout the builders write, so the two must change together.
 */
#include "platform/window_icon.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace core::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

Bytes make_png(int width, int height, Rgba colour) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), colour.begin(), colour.end());
    }
    Bytes png;
    // stb takes a plain function pointer, so the lambda cannot capture png and receives it as the
    // context argument. Appending keeps the result right even if the output arrives in pieces.
    const int ok = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, 4, pixels.data(), width * 4);
    // ASSERT macros need a function that returns void, so a failed write is recorded here and the
    // function still returns.
    EXPECT_NE(ok, 0);
    return png;
}

// Appends the low 16 bits of v, low byte first, as ICO and BMP store their fields: 0x1234 becomes
// 34 12. Higher bits are dropped.
void put_u16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& out, std::uint32_t v) {
    put_u16(out, v & 0xffff);
    put_u16(out, v >> 16);
}

// Size and bit count go into the directory as given and are not compared with data, so a test can
// declare 64x64 over eight zero bytes.
struct IcoEntry {
    int width;  // 256 is written as 0, as in real files
    int height;
    std::uint16_t bit_count;
    Bytes data;
};

Bytes make_ico(const std::vector<IcoEntry>& entries) {
    Bytes ico;
    put_u16(ico, 0);
    put_u16(ico, 1);
    put_u16(ico, static_cast<std::uint32_t>(entries.size()));
    // Image data starts after the whole directory: with two entries the first image is at 6 + 16 *
    // 2 = 38, the second at 38 plus the first one's size.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const IcoEntry& e : entries) {
        ico.push_back(static_cast<std::uint8_t>(e.width == 256 ? 0 : e.width));
        ico.push_back(static_cast<std::uint8_t>(e.height == 256 ? 0 : e.height));
        ico.push_back(0);  // palette size
        ico.push_back(0);  // reserved
        put_u16(ico, 1);   // planes
        put_u16(ico, e.bit_count);
        put_u32(ico, static_cast<std::uint32_t>(e.data.size()));
        put_u32(ico, offset);
        offset += static_cast<std::uint32_t>(e.data.size());
    }
    // The order must match the directory and leave no gaps, or the offsets written above would
    // point into the wrong image.
    for (const IcoEntry& e : entries) {
        ico.insert(ico.end(), e.data.begin(), e.data.end());
    }
    return ico;
}

// A classic 32-bit icon entry: BITMAPINFOHEADER with twice the height, BGRA rows bottom up,
// then the AND mask.
Bytes make_dib(int width, int height, const std::vector<Rgba>& top_down_pixels) {
    Bytes dib;
    put_u32(dib, 40);
    put_u32(dib, static_cast<std::uint32_t>(width));
    // The height counts colour rows and mask rows together, so a 2x2 icon declares 4.
    put_u32(dib, static_cast<std::uint32_t>(height * 2));
    put_u16(dib, 1);
    put_u16(dib, 32);
    for (int i = 0; i < 6; ++i) {
        put_u32(dib, 0);  // compression, image size, resolution, colours
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgba& p = top_down_pixels[static_cast<std::size_t>(y * width + x)];
            // Red and blue change places: {10, 20, 30, 0} is stored as 30, 20, 10, 0.
            dib.insert(dib.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    // The mask has one bit per pixel, with rows padded to four bytes: a width of 2 takes 4 bytes,
    // a width of 33 takes 8. Zero bits mask nothing out, which leaves transparency to the alpha
    // bytes.
    const int mask_row = ((width + 31) / 32) * 4;
    dib.insert(dib.end(), static_cast<std::size_t>(mask_row * height), 0);
    return dib;
}

// Pixel (31, 31) of a 32x32 image starts at (31 * 32 + 31) * 4 = 4092, the last four of 4096
// bytes. Coordinates are not checked and must lie inside the image.
Rgba pixel(const WindowIcon& icon, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * icon.width + x) * 4;
    return {icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]};
}

constexpr Rgba kRed{255, 0, 0, 255};
// Partly transparent, so a decoder that forced alpha to 255 would fail the comparisons.
constexpr Rgba kGreen{0, 255, 0, 128};
constexpr Rgba kBlue{0, 0, 255, 255};

TEST(WindowIcon, PicksTheLargestEntryWhereverItIs) {
    const Bytes small = make_png(16, 16, kRed);
    const Bytes large = make_png(32, 32, kGreen);
    // Both orders are tried, so taking simply the first or the last entry fails one of them.
    for (const Bytes& ico : {make_ico({{16, 16, 32, small}, {32, 32, 32, large}}),
                             make_ico({{32, 32, 32, large}, {16, 16, 32, small}})}) {
        auto icon = decode_window_icon(ico);
        ASSERT_TRUE(icon.ok()) << icon.error().message();
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
        EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
        EXPECT_EQ(pixel(*icon, 31, 31), kGreen);
    }
}

TEST(WindowIcon, SizeZeroInTheDirectoryMeans256) {
    // The 48x48 entry is the decoy: if the stored 0 were taken literally, it would count as the
    // larger one and the result would be red.
    const Bytes ico =
        make_ico({{48, 48, 32, make_png(48, 48, kRed)}, {256, 256, 32, make_png(256, 256, kBlue)}});
    auto icon = decode_window_icon(ico);
    ASSERT_TRUE(icon.ok()) << icon.error().message();
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(pixel(*icon, 0, 0), kBlue);
}

TEST(WindowIcon, ReadsAPlainPngFile) {
    auto icon = decode_window_icon(make_png(3, 5, kGreen));
    ASSERT_TRUE(icon.ok()) << icon.error().message();
    EXPECT_EQ(icon->width, 3u);
    EXPECT_EQ(icon->height, 5u);
    EXPECT_EQ(pixel(*icon, 2, 4), kGreen);
}

TEST(WindowIcon, ReadsABitmapEntryTopRowFirstWithItsAlpha) {
    // Four different pixels reveal flipped rows, mirrored columns or swapped channels; the last
    // one also shows that colour survives an alpha of 0.
    const std::vector<Rgba> pixels{kRed, kGreen, kBlue, Rgba{10, 20, 30, 0}};
    const Bytes ico =
        make_ico({{8, 8, 32, make_png(8, 8, kRed)}, {2, 2, 32, make_dib(2, 2, pixels)}});
    // The PNG entry is larger, so it wins; alone, the bitmap decodes.
    auto png_icon = decode_window_icon(ico);
    ASSERT_TRUE(png_icon.ok());
    EXPECT_EQ(png_icon->width, 8u);

    auto icon = decode_window_icon(make_ico({{2, 2, 32, make_dib(2, 2, pixels)}}));
    ASSERT_TRUE(icon.ok()) << icon.error().message();
    ASSERT_EQ(icon->width, 2u);
    ASSERT_EQ(icon->height, 2u);
    EXPECT_EQ(pixel(*icon, 0, 0), kRed);
    EXPECT_EQ(pixel(*icon, 1, 0), kGreen);
    EXPECT_EQ(pixel(*icon, 0, 1), kBlue);
    EXPECT_EQ(pixel(*icon, 1, 1), (Rgba{10, 20, 30, 0}));
}

TEST(WindowIcon, SkipsAnEntryThatPointsOutsideTheFile) {
    Bytes ico = make_ico({{16, 16, 32, make_png(16, 16, kRed)}, {64, 64, 32, Bytes(8, 0)}});
    // Move the large entry's data offset past the end of the file.
    const std::size_t offset_field = 6 + 16 + 12;
    // The second record's offset field starts at byte 34, and its third byte counts units of
    // 65,536, so 0x10 puts the offset beyond 1 MiB. The entry still declares the larger size, so
    // the decoder has to fall back to the 16x16 one.
    ico[offset_field + 2] = 0x10;
    auto icon = decode_window_icon(ico);
    ASSERT_TRUE(icon.ok()) << icon.error().message();
    EXPECT_EQ(icon->width, 16u);
}

TEST(WindowIcon, BadDataIsAnError) {
    Bytes truncated_directory = make_ico({{16, 16, 32, make_png(16, 16, kRed)}});
    // Twelve bytes hold the header and 6 of the 16 bytes of the first record.
    truncated_directory.resize(12);
    Bytes corrupt_png = make_png(16, 16, kRed);
    corrupt_png.resize(corrupt_png.size() / 2);
    Bytes outside = make_ico({{16, 16, 32, Bytes(4, 0)}});
    outside[6 + 12 + 3] = 0x7f;  // offset far beyond the end

    const std::vector<std::pair<std::string, Bytes>> cases{
        {"empty", {}},
        {"not an image", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"directory without images", make_ico({})},
        {"truncated directory", truncated_directory},
        {"only entry outside the file", outside},
        {"corrupt PNG entry", make_ico({{16, 16, 32, corrupt_png}})},
        {"garbage entry", make_ico({{16, 16, 32, Bytes(64, 0xab)}})},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails, and the name tells
    // which it was.
    for (const auto& [name, bytes] : cases) {
        auto icon = decode_window_icon(bytes);
        EXPECT_FALSE(icon.ok()) << name;
        if (!icon.ok()) {
            EXPECT_FALSE(icon.error().message().empty()) << name;
        }
    }
}

TEST(WindowIcon, AChunkClaimingMoreThanTheFileHoldsIsRefusedBeforeDecoding) {
    // A valid 2x2 image followed by a chunk that claims about 1.2 GB: decoding it as given
    // reserves that much memory before finding the data missing.
    Bytes png = make_png(2, 2, kRed);
    png.resize(png.size() - 12);  // drop IEND
    // PNG lengths are big-endian, so the first four bytes read 0x48454e44 = 1,212,501,572, the
    // number the message has to quote. Two bytes of data follow.
    png.insert(png.end(), {0x48, 0x45, 0x4e, 0x44, 'I', 'D', 'A', 'T', 0x78, 0x9c});
    for (const Bytes& bytes : {png, make_ico({{2, 2, 32, png}})}) {
        auto icon = decode_window_icon(bytes);
        ASSERT_FALSE(icon.ok());
        EXPECT_NE(icon.error().message().find("claims 1212501572 bytes"), std::string::npos)
            << icon.error().message();
    }
}

TEST(WindowIcon, ABitmapClaimingMillionsOfRowsTopRowFirstIsRefusedBeforeDecoding) {
    // A negative height means rows top first; as given, -16,713,980 (twice the image's) would
    // make a 2x8,356,990 image of 64 MiB out of a few bytes, and any wider one far more.
    Bytes dib = make_dib(2, 2, {kRed, kGreen, kBlue, kRed});
    const std::int32_t rows = -16713980;
    // The height sits at byte 8, after the header size and the width. The directory still says
    // 2x2, so the refusal has to come from the bitmap's own header.
    std::memcpy(dib.data() + 8, &rows, sizeof rows);
    auto icon = decode_window_icon(make_ico({{2, 2, 32, dib}}));
    ASSERT_FALSE(icon.ok());
    EXPECT_NE(icon.error().message().find("too large"), std::string::npos)
        << icon.error().message();
}

}  // namespace
}  // namespace core::platform
