// With KORVEL_DUMP_FONT_ATLAS set, drelvane saves the font atlas it renders as
// "font_atlas.png" in its data directory.

#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/font/shared_font.h"
#include "support/context_fixture.h"
#include "support/drelvane_run.h"
#include "support/vulkan_fixture.h"

namespace {

namespace fs = std::filesystem;

class FontAtlasE2e : public korvel_test::VulkanFixture {
  protected:
    void SetUp() override {
        VulkanFixture::SetUp();
        // The process id keeps test processes that run at the same time apart, and the removal
        // clears what an earlier process with the same id left, so an old font_atlas.png cannot
        // pass for a new one.
        dir_ = fs::temp_directory_path() / ("drelvane_atlas_e2e_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed removal does not throw, so the base fixture is still torn
        // down.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        VulkanFixture::TearDown();
    }

    fs::path dir_;
};

TEST_F(FontAtlasE2e, DumpedAtlasIsAnImageOfTheAtlasSize) {
    // Set before the run and held until the test ends, so the variable is in place when drelvane
    // starts.
    korvel_test::ScopedEnv dump("KORVEL_DUMP_FONT_ATLAS", "1");
    const korvel_test::DrelvaneRun run =
        korvel_test::run_drelvane(dir_, "Font atlas successfully rendered.");
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_NE(run.log.find("Font atlas successfully rendered."), std::string::npos) << run.log;

    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 0 asks stb_image for no conversion: the buffer has as many bytes per pixel as the
    // file has channels.
    stbi_uc* pixels =
        stbi_load((dir_ / "font_atlas.png").string().c_str(), &width, &height, &channels, 0);
    ASSERT_NE(pixels, nullptr) << "no readable font_atlas.png";
    const auto font = core::base::shared_font();
    EXPECT_EQ(width, static_cast<int>(font->atlas_size[0]));
    EXPECT_EQ(height, static_cast<int>(font->atlas_size[1]));
    EXPECT_EQ(channels, 4);
    bool any_ink = false;
    // Alpha is the fourth byte, at index 11 for pixel 2; the scan stops at the first pixel that is
    // not fully transparent.
    for (int i = 0; i < width * height && !any_ink; ++i) {
        any_ink = pixels[i * 4 + 3] != 0;
    }
    stbi_image_free(pixels);
    EXPECT_TRUE(any_ink) << "the atlas is empty";
    EXPECT_FALSE(fs::exists(dir_ / "font_atlas.png.partial"));
}

}  // namespace
