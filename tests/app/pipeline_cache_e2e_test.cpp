// drelvane keeps its pipeline cache in "pipeline_cache_app.bin" in its data directory: what a
// start finds there is what it loads, and a file that is not a cache counts as no file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/drelvane_run.h"
#include "support/vulkan_fixture.h"
#include "vulkan/pipeline_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PipelineCacheE2e : public korvel_test::VulkanFixture {
  protected:
    void SetUp() override {
        VulkanFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("drelvane_cache_e2e_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        VulkanFixture::TearDown();
    }

    // What this machine's driver writes for an empty cache: a file drelvane must accept.
    std::string driver_cache_bytes() {
        auto cache = core::vulkan::load_pipeline_cache_from(std::nullopt, device(),
                                                            VkPhysicalDeviceProperties{});
        if (!cache) {
            return {};
        }
        const auto data = core::vulkan::pipeline_cache_data(*device(), cache->handle());
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    // Runs the program once and checks that it ran and ended cleanly.
    korvel_test::DrelvaneRun checked_run() {
        korvel_test::DrelvaneRun run = korvel_test::run_drelvane(dir_, "Pipeline cache: ");
        EXPECT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
        EXPECT_EQ(run.exit_code, std::optional<int>(0)) << run.output;
        EXPECT_EQ(run.output.find("Validation Error"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir_ / "pipeline_cache_app.partial"));
        return run;
    }

    fs::path cache_file() const { return dir_ / core::vulkan::kAppPipelineCacheFile; }

    fs::path dir_;
};

TEST_F(PipelineCacheE2e, StartsEmptyThenLoadsWhatTheDataDirectoryHolds) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    ASSERT_TRUE(fs::exists(fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane"));

    const korvel_test::DrelvaneRun first = checked_run();
    EXPECT_NE(first.log.find("Pipeline cache: 0 bytes loaded"), std::string::npos) << first.log;
    // Only a pipeline built from a scene's description makes the cache worth saving, and the
    // program shows no scene yet: nothing is written.
    EXPECT_FALSE(fs::exists(cache_file()));

    // Stands in for the file an earlier run would have left: the driver's own cache data.
    const std::string cache = driver_cache_bytes();
    ASSERT_GE(cache.size(), 32u);
    korvel_test::write_all(cache_file(), cache);
    const korvel_test::DrelvaneRun second = checked_run();
    EXPECT_NE(second.log.find("Pipeline cache: " + std::to_string(cache.size()) + " bytes loaded"),
              std::string::npos)
        << second.log;
}

TEST_F(PipelineCacheE2e, AFileShorterThanTheHeaderCountsAsEmpty) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    }
    // The driver's real header, one byte short.
    const std::string truncated = driver_cache_bytes().substr(0, 31);
    ASSERT_EQ(truncated.size(), 31u);
    korvel_test::write_all(cache_file(), truncated);

    const korvel_test::DrelvaneRun run = checked_run();
    EXPECT_NE(run.log.find("Pipeline cache: 0 bytes loaded"), std::string::npos) << run.log;
    // Replacing the file waits for the first save, which needs a pipeline: until the program
    // builds one, the short file stays as it was and is never half-overwritten.
    const std::string after = korvel_test::read_all(cache_file());
    if (after != truncated) {
        ASSERT_GE(after.size(), 32u);
        EXPECT_EQ(static_cast<unsigned char>(after[0]), 32u);
    }
}

}  // namespace
