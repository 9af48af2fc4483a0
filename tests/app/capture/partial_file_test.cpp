#include "capture/partial_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

namespace fs = std::filesystem;

// Above any process id the system hands out, so never a running process.
const std::string kEnded = "2147483000";
const std::string kOwn = std::to_string(core::platform::process_id());

class PartialFiles : public korvel_test::ScratchDirTest {
  protected:
    PartialFiles() : ScratchDirTest("drelvane_partial_files_") {}

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(PartialOwner, ReadsTheProcessIdOfTheNamesPartialPathForMakes) {
    EXPECT_EQ(
        partial_owner(partial_path_for(fs::path("out") / "02_clouds.png").filename().string()),
        core::platform::process_id());
    const struct {
        const char* name;
        std::optional<std::uint32_t> owner;
    } cases[] = {
        {"02_clouds.partial-16723.png", 16723u},
        {"drelvanes.partial-9.mp4", 9u},
        {"video.partial-12", 12u},
        {"02_clouds.png", std::nullopt},
        {"02_clouds.partial-.png", std::nullopt},
        {"02_clouds.partial-12x.png", std::nullopt},
        {"02_clouds.partial--12.png", std::nullopt},
        {"02_clouds.partial-12.png.bak", std::nullopt},
        {"02_clouds.partial-12.", std::nullopt},
        {".partial-12.png", std::nullopt},
        {"02_clouds.partial-99999999999.png", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partial_owner(c.name), c.owner);
    }
}

// What ended processes left goes, whatever shot it was for; what a running process (this one)
// writes and every other file stay.
TEST_F(PartialFiles, TheSweepRemovesOnlyWhatEndedProcessesLeft) {
    const std::vector<std::string> ended = {
        "02_clouds.partial-" + kEnded + ".png",
        "07_warp.partial-" + kEnded + ".png",
        // The image writer's own temporary, inside the partial file's name.
        "01_fire.partial-" + kEnded + ".png." + kEnded + "-4.partial",
    };
    const std::vector<std::string> kept = {
        "02_clouds.partial-" + kOwn + ".png",
        "01_fire.partial-" + kOwn + ".png." + kOwn + "-4.partial",
        "01_fire.png",
        "notes.txt",
    };
    for (const auto& names : {ended, kept}) {
        for (const std::string& name : names) {
            std::ofstream(dir_ / name) << "image";
        }
    }
    // A folder is not a file of anybody's.
    fs::create_directories(dir_ / ("03_aurora.partial-" + kEnded + ".png"));

    remove_stale_partials(dir_);

    std::vector<std::string> expected = kept;
    expected.push_back("03_aurora.partial-" + kEnded + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    remove_stale_partials(dir_ / "missing");  // a folder not made yet is no error
}

}  // namespace
}  // namespace drelvane::capture
