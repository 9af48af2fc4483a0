/*
 * Checks the RGBA to RGB conversion on plain byte vectors, and the image writer on files in a
 * scratch folder. Each written image is decoded again with stb_image, so size, channel count and
 * pixels are compared after a full trip through the file. The writer's tests also inspect the
 * folder afterwards, so a leftover temporary file fails them just as a wrong pixel does.
 */
#include "vulkan/offscreen_image_file.h"

#include <stb_image.h>

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace core::vulkan {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RgbaToRgbTest, KeepsTheFirstThreeBytesOfTheWholePixelsAsked) {
    const Bytes two_pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        Bytes input;
        std::uint32_t width;
        std::uint32_t height;
        Bytes expected;
    };
    // The pixel count is the smaller of width × height and the whole pixels in the input: 3 × 3
    // asks for nine, but eight bytes hold two, so six bytes come out.
    const Case cases[] = {
        {"exact", two_pixels, 2, 1, {1, 2, 3, 5, 6, 7}},
        {"fewer pixels asked than given", two_pixels, 1, 1, {1, 2, 3}},
        {"more asked than given", two_pixels, 3, 3, {1, 2, 3, 5, 6, 7}},
        {"a trailing part pixel is dropped", {1, 2, 3, 4, 5, 6}, 2, 1, {1, 2, 3}},
        {"nothing", {}, 4, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rgba_to_rgb(c.input, c.width, c.height), c.expected);
    }
}

class ImageFileTest : public korvel_test::ScratchDirTest {
  protected:
    ImageFileTest() : ScratchDirTest("korvel_image_file_") {}

    // The decoded file: width, height, channel count and pixels.
    struct Decoded {
        int width = 0;
        int height = 0;
        int channels = 0;
        Bytes pixels;
    };
    // Passing 0 as the wanted channel count keeps the file's own count instead of converting. When
    // decoding fails the pixels stay empty, and the caller's comparisons report it.
    static Decoded decode(const std::filesystem::path& path) {
        const std::string bytes = read(path);
        Decoded out;
        stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &out.width,
                                              &out.height, &out.channels, 0);
        if (data != nullptr) {
            out.pixels.assign(data, data + out.width * out.height * out.channels);
            stbi_image_free(data);
        }
        return out;
    }
};

TEST_F(ImageFileTest, PngKeepsChannelsAndPixelsInRowOrder) {
    // 2 × 2: red, green on the top row; blue, half-transparent white below.
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    for (const int channels : {4, 3}) {
        SCOPED_TRACE(channels);
        // The channel count in the name keeps the second pass from overwriting the first, which
        // the count of two files below relies on. The upper-case extension must be accepted too.
        const auto path = dir_ / ("image" + std::to_string(channels) + ".PNG");
        const Bytes pixels = channels == 4 ? rgba : rgba_to_rgb(rgba, 2, 2);
        auto written = write_image_file(path, pixels, 2, 2, channels);
        ASSERT_TRUE(written.ok()) << written.error().name();
        const Decoded decoded = decode(path);
        EXPECT_EQ(decoded.width, 2);
        EXPECT_EQ(decoded.height, 2);
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.pixels, pixels);
    }
    // Nothing but the two images is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(ImageFileTest, FailuresAreErrorsAndLeaveNoFile) {
    // Sixteen bytes fill a 2 × 2 RGBA image exactly, so the first three cases can fail only
    // because of their path; 3 × 2 would need 24.
    const Bytes four_pixels(16, 200);
    struct Case {
        const char* what;
        std::filesystem::path path;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {"folder missing", dir_ / "missing" / "image.png", 2, 2},
        {"path is a folder", dir_, 2, 2},
        {"no image format for the name", dir_ / "image.raw", 2, 2},
        {"too few pixels for the size", dir_ / "big.png", 3, 2},
        {"no area", dir_ / "empty.png", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = write_image_file(c.path, four_pixels, c.width, c.height, 4);
        ASSERT_FALSE(written.ok());
        EXPECT_FALSE(written.error().is_vk());
    }
    // A folder counts as an entry too, so this also shows that "missing" was not created.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace core::vulkan
