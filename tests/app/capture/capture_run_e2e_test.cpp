#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "scenes/scene_kind.h"
#include "support/drelvane_process.h"
#include "support/eventually.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // in the file
    std::vector<std::uint8_t> rgb;
};

std::optional<Image> load(const fs::path& path) {
    Image image;
    stbi_uc* pixels =
        stbi_load(path.string().c_str(), &image.width, &image.height, &image.channels, 3);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 3);
    stbi_image_free(pixels);
    return image;
}

// How many of the pixels differ from the first one.
double varied_fraction(const Image& image) {
    std::size_t varied = 0;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(image.rgb[i + c] - image.rgb[c]) > 8) {
                ++varied;
                break;
            }
        }
    }
    return static_cast<double>(varied) / static_cast<double>(image.rgb.size() / 3);
}

// Mean absolute difference per channel of two pictures of one size.
double mean_difference(const Image& a, const Image& b) {
    double total = 0.0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        total += std::abs(a.rgb[i] - b.rgb[i]);
    }
    return total / static_cast<double>(a.rgb.size());
}

class CaptureRunE2e : public korvel_test::ScratchDirTest {
  protected:
    CaptureRunE2e() : ScratchDirTest("drelvane_capture_run_e2e_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
    }

    // The capture tool run to its end with `args` and --output-dir dir_/out.
    std::optional<int> run(std::vector<std::string> args, std::chrono::seconds limit = 300s,
                           std::vector<std::string> env = {}) {
        args.push_back("--output-dir");
        args.push_back((dir_ / "out").string());
        const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
        korvel_test::Drelvane program(exe, dir_, dir_ / "output.txt", std::move(args),
                                      std::move(env));
        EXPECT_TRUE(program.started());
        return program.wait_exit(limit);
    }
    std::string log() const { return read(dir_ / "log.txt"); }
};

TEST_F(CaptureRunE2e, ScreenshotsOfTwoScenesAreWrittenAtTheirSize) {
    EXPECT_EQ(run({"--screenshot", "--only", "fire,aurora", "--screenshot-size", "320x180",
                   "--screenshot-warmup", "0.2"}),
              0)
        << read(dir_ / "output.txt");
    std::vector<Image> images;
    for (const char* name : {"01_fire.png", "02_aurora.png"}) {
        SCOPED_TRACE(name);
        const auto image = load(dir_ / "out" / "screenshots" / name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 320);
        EXPECT_EQ(image->height, 180);
        // Not a flat fill; the flame and its embers are only about a twentieth of the frame.
        EXPECT_GT(varied_fraction(*image), 0.01);
        images.push_back(*image);
    }
    EXPECT_GT(mean_difference(images[0], images[1]), 10.0);
    const std::string text = log();
    EXPECT_NE(text.find("Set 1/1 shot 2/2 (aurora): warming up"), std::string::npos);
    EXPECT_NE(text.find("Screenshots finished."), std::string::npos);
}

// A shot whose draw outlives its bounded wait, as a huge one does on a slow device: the shot
// fails with the reason, nothing its still running work uses is freed under it, the next shot
// is taken once that work has ended, and the run ends with exit 1 for the failed shot.
TEST_F(CaptureRunE2e, AShotWhoseDrawOutlivesItsWaitFailsAndTheNextIsTaken) {
    const std::optional<int> code =
        run({"--screenshot", "--only", "fire,aurora", "--screenshot-size", "1920x1080",
             "--screenshot-warmup", "0"},
            300s, {"KORVEL_TEST_OFFSCREEN_WAIT_MS=0", "KORVEL_HEADLESS=1"});
    const std::string text = log();
    EXPECT_EQ(code, 1) << read(dir_ / "output.txt") << text;
    EXPECT_NE(text.find("Failed to capture scene to"), std::string::npos) << text;
    EXPECT_NE(text.find("the graphics device did not finish the draw within 0 s"),
              std::string::npos);
    EXPECT_NE(text.find("Set 1/1 shot 1/2 (fire) failed"), std::string::npos);
    EXPECT_EQ(text.find("Set 1/1 shot 2/2 (aurora) failed"), std::string::npos) << text;
    EXPECT_NE(text.find("Execution ended."), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "screenshots" / "01_fire.png"));
    const auto next = load(dir_ / "out" / "screenshots" / "02_aurora.png");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->width, 1920);
    EXPECT_GT(varied_fraction(*next), 0.01);
}

// Every scene, in picker order, at 640 x 360: each a picture of its own.
TEST_F(CaptureRunE2e, ScreenshotsOfEveryScene) {
    // Long: thirty scenes, each with its pipelines built while the capture waits.
    EXPECT_EQ(
        run({"--screenshot", "--screenshot-size", "640x360", "--screenshot-warmup", "0.2"}, 1200s),
        0)
        << read(dir_ / "output.txt");
    std::vector<Image> images;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < drelvane::kSceneCount; ++i) {
        std::string slug(drelvane::debug_name(drelvane::picker_order()[i]));
        for (char& c : slug) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        char number[8];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        names.push_back(std::string(number) + "_" + slug + ".png");
        SCOPED_TRACE(names.back());
        const auto image = load(dir_ / "out" / "screenshots" / names.back());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 640);
        EXPECT_EQ(image->height, 360);
        EXPECT_GT(varied_fraction(*image), 0.01);
        images.push_back(*image);
    }
    EXPECT_EQ(names.front(), "01_plasmaring.png");
    EXPECT_EQ(names.back(), "30_korvel.png");
    for (std::size_t a = 0; a < images.size(); ++a) {
        for (std::size_t b = a + 1; b < images.size(); ++b) {
            EXPECT_GT(mean_difference(images[a], images[b]), 1.0) << names[a] << " " << names[b];
        }
    }
}

// The picker's reference screens, set by set at each device's size.
TEST_F(CaptureRunE2e, ReferenceScreensOfThePickerPage) {
    // The hidden window matches none of the sets, so it draws nothing while the shots are
    // taken offscreen: a software driver's frames of the page at a set's size were most of
    // the run.
    EXPECT_EQ(
        run({"--ui-screens", "--screenshot-size", "320x180", "--screenshot-warmup", "1"}, 1200s), 0)
        << read(dir_ / "output.txt");
    const struct {
        const char* set;
        int width, height;
    } sets[] = {
        {"phone", 1080, 1920},
        {"tablet", 1600, 2560},
        {"tablet10", 2160, 3840},
        {"landscape", 1920, 1080},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.set);
        std::vector<Image> images;
        for (const char* name :
             {"01_grid.png", "02_grid-scrolled.png", "03_settings.png", "04_plasmaring.png"}) {
            SCOPED_TRACE(name);
            const auto image = load(dir_ / "out" / "ui-screens" / set.set / name);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, set.width);
            EXPECT_EQ(image->height, set.height);
            EXPECT_EQ(image->channels, 3);  // no alpha
            images.push_back(*image);
        }
        // Scrolled, the grid shows other tiles; the settings page and the preview page each
        // cover it.
        EXPECT_GT(mean_difference(images[0], images[1]), 2.0);
        EXPECT_GT(mean_difference(images[0], images[2]), 2.0);
        EXPECT_GT(mean_difference(images[0], images[3]), 2.0);
        EXPECT_GT(varied_fraction(images[3]), 0.05);
    }
    // Four sets of four, and nothing else.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out" / "ui-screens")) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 16u);
}

std::map<std::string, std::string> probe(const fs::path& video) {
    auto ran = core::platform::run_program(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                    "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt,"
                    "color_space",
                    "-of", "default=noprint_wrappers=1", video});
    std::map<std::string, std::string> fields;
    if (!ran.ok()) {
        ADD_FAILURE() << "ffprobe: " << ran.error().message();
        return fields;
    }
    std::istringstream lines(ran->standard_output);
    for (std::string line; std::getline(lines, line);) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

TEST_F(CaptureRunE2e, VideoHoldsEachSceneForItsFrames) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* width;
        const char* height;
        const char* frames;
        const char* screenshot;  // written before the video, when not empty
    } cases[] = {
        {"two scenes",
         {"--video", "--only", "fire,aurora", "--video-size", "320x180", "--fps", "10", "--hold",
          "1"},
         "320",
         "180",
         "20",
         ""},
        // The screenshots size the viewport; the recording gets the window's own size back.
        {"after a screenshot of another size",
         {"--both", "--only", "fire", "--screenshot-size", "320x180", "--screenshot-warmup", "0",
          "--video-size", "160x90", "--fps", "10", "--hold", "1"},
         "160",
         "90",
         "10",
         "01_fire.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), 0) << read(dir_ / "output.txt");
        const std::map<std::string, std::string> expected{
            {"codec_name", "h264"}, {"profile", "High"},      {"width", c.width},
            {"height", c.height},   {"r_frame_rate", "10/1"}, {"nb_read_frames", c.frames},
            {"pix_fmt", "yuv420p"}, {"color_space", "bt709"},
        };
        EXPECT_EQ(probe(dir_ / "out" / "drelvanes.mp4"), expected);
        EXPECT_NE(log().find(std::string("Video finished after ") + c.frames + " frames."),
                  std::string::npos);
        if (*c.screenshot != 0) {
            EXPECT_TRUE(load(dir_ / "out" / "screenshots" / c.screenshot));
        }
        fs::remove_all(dir_ / "out");
        fs::remove(dir_ / "log.txt");
    }
}

// A size no GPU here renders is refused before a window or a target of that size is made: the
// run costs what a small one does (about 0.2 GB and a few seconds), not gigabytes and minutes.
TEST_F(CaptureRunE2e, ASizeAboveTheDeviceLimitIsRefusedBeforeAnythingThatBigIsMade) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* refused;
    } cases[] = {
        {"screenshots", {"--screenshot", "--screenshot-size", "99999x99999"}, "--screenshot-size"},
        {"video", {"--video", "--video-size", "99998x99998"}, "--video-size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--only", "fire", "--screenshot-warmup", "0", "--output-dir",
                                 (dir_ / "out").string()});
        const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
        const auto start = std::chrono::steady_clock::now();
        korvel_test::Drelvane program(exe, dir_, dir_ / "output.txt", args);
        ASSERT_TRUE(program.started());
        std::optional<int> code = program.wait_exit(20s);
        const auto took = std::chrono::steady_clock::now() - start;
        if (program.running()) {
            kill(program.pid(), SIGKILL);
            (void)program.wait_exit(20s);
        }
        EXPECT_EQ(code, 1) << read(dir_ / "output.txt");
        EXPECT_LT(took, 10s);
        ASSERT_TRUE(program.peak_resident_bytes());
        EXPECT_LT(*program.peak_resident_bytes(), std::size_t{1} << 30);
        const std::string output = read(dir_ / "output.txt");
        EXPECT_NE(output.find(std::string(c.refused) + " "), std::string::npos) << output;
        EXPECT_NE(output.find("larger than this device's image limit"), std::string::npos)
            << output;
        EXPECT_NE(log().find("larger than this device's image limit"), std::string::npos);
        fs::remove(dir_ / "log.txt");
    }
}

// The output folder on a file system too full for the new picture: the run fails, saying so,
// and the picture of an earlier run stays as it was, with nothing half-written beside it.
TEST_F(CaptureRunE2e, AScreenshotThatCannotBeWrittenKeepsTheEarlierOne) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system for the output folder: "
                     << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{out};
    fs::create_directories(out / "screenshots");
    const fs::path earlier = out / "screenshots" / "01_aurora.png";
    std::ofstream(earlier) << "earlier picture";
    {
        std::ofstream filler(out / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush()) {
        }
    }

    EXPECT_EQ(run({"--screenshot", "--only", "aurora", "--screenshot-size", "320x180",
                   "--screenshot-warmup", "0"},
                  120s),
              1)
        << read(dir_ / "output.txt");
    EXPECT_EQ(read(earlier), "earlier picture");
    const std::string text = log();
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    EXPECT_NE(text.find("Set 1/1 shot 1/1 (aurora) failed"), std::string::npos) << text;
    EXPECT_NE(text.find("01_aurora.png is left as it was"), std::string::npos) << text;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"01_aurora.png", "filler"}));
}

// A recording stopped from outside while ffmpeg writes: ffmpeg's file goes with it and the
// video of an earlier run stays as it was.
TEST_F(CaptureRunE2e, ATerminatedRecordingLeavesNoPartOfItsVideo) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::ofstream(out / "drelvanes.mp4") << "previous video";
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    korvel_test::Drelvane program(exe, dir_, dir_ / "output.txt",
                                  {"--video", "--only", "fire,aurora", "--video-size", "160x90",
                                   "--fps", "10", "--hold", "20", "--output-dir", out.string()});
    ASSERT_TRUE(program.started());
    const fs::path partial = out / ("drelvanes.partial-" + std::to_string(program.pid()) + ".mp4");
    // Stopped only once ffmpeg has written some of it.
    ASSERT_TRUE(korvel_test::eventually(
        [&] {
            std::error_code ec;
            return fs::file_size(partial, ec) > 0 && !ec;
        },
        120s))
        << log();
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait_exit(60s), 1) << read(dir_ / "output.txt");
    const std::string text = log();
    EXPECT_NE(text.find("Video interrupted after"), std::string::npos) << text;
    EXPECT_EQ(text.find("Video finished after"), std::string::npos);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(read(out / "drelvanes.mp4"), "previous video");
}

// The X server goes away while a shot is written: the run fails, and of the files it wrote
// only whole images under their own names stay.
TEST_F(CaptureRunE2e, AScreenshotRunWhoseXServerGoesAwayLeavesNoPartialImage) {
    const fs::path out = dir_ / "out";
    std::optional<korvel_test::PrivateXServer> server(std::in_place);
    ASSERT_FALSE(server->display().empty());
    const fs::path exe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";
    // Large shots, so the render thread is still at the first when the server goes.
    korvel_test::Drelvane program(
        exe, dir_, dir_ / "output.txt",
        {"--screenshot", "--only", "fire,aurora", "--screenshot-size", "3840x2160",
         "--screenshot-warmup", "0", "--output-dir", out.string()},
        {"DISPLAY=" + server->display(), "KORVEL_HEADLESS=1"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(korvel_test::eventually(
        [&] { return log().find("Rendering 3840x2160 shot") != std::string::npos; }, 180s, 5ms))
        << log();
    server.reset();  // kills the X server

    // Frames already in flight are finished first: on a busy machine each 4K frame takes many
    // seconds in software.
    EXPECT_EQ(program.wait_exit(5min), 1) << program.how_it_ended() << "\n"
                                          << read(dir_ / "output.txt");
    const std::string text = log();
    EXPECT_NE(text.find("display connection lost"), std::string::npos) << text;
    EXPECT_NE(text.find("Render thread joined."), std::string::npos) << text;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
    }
}

TEST_F(CaptureRunE2e, AFailedCaptureEndsWithOne) {
    // Reads its input to the end, as ffmpeg would writes part of a video, and fails.
    const fs::path failing_ffmpeg = dir_ / "failing-ffmpeg";
    std::ofstream(failing_ffmpeg) << "#!/bin/sh\nfor last; do :; done\n"
                                     "printf 'part of a video' > \"$last\"\n"
                                     "cat > /dev/null\nexit 3\n";
    fs::permissions(failing_ffmpeg, fs::perms::owner_all);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* logged;
    } cases[] = {
        {"ffmpeg missing",
         {"--video", "--only", "fire", "--video-size", "160x90", "--fps", "10", "--hold", "0.5",
          "--ffmpeg", "/nonexistent/ffmpeg"},
         "Could not start '/nonexistent/ffmpeg'"},
        {"ffmpeg fails",
         {"--video", "--only", "fire", "--video-size", "160x90", "--fps", "10", "--hold", "0.5",
          "--ffmpeg", failing_ffmpeg.string()},
         "ffmpeg exited with 3 after 5 frames"},
        {"image above the device's limit",
         {"--screenshot", "--only", "fire", "--screenshot-size", "20000x64", "--screenshot-warmup",
          "0"},
         "larger than this device's image limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The video of an earlier run survives every failure.
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "out" / "drelvanes.mp4") << "previous video";
        EXPECT_EQ(run(c.args, 120s), 1) << read(dir_ / "output.txt");
        const std::string text = log();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        EXPECT_EQ(text.find("Video finished after"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_ / "out" / "screenshots" / "01_fire.png"));
        EXPECT_EQ(read(dir_ / "out" / "drelvanes.mp4"), "previous video");
        for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("drelvanes.partial"));
        }
        fs::remove(dir_ / "log.txt");
    }
}

}  // namespace
