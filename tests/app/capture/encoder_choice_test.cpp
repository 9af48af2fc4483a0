/*
 * Checks how the video encoder is picked between VAAPI and x264, first with a faked system and
 * then with the real probe. The table test fills an EncoderProbe with lambdas that answer from the
 * current row, passes it to choose_encoder, and compares the device, the encoder name, the warning
 * and the number of encoder listings. The fixture test takes its probe from system_encoder_probe
 * instead and points it at a shell script and real paths in a scratch directory.
 */
#include "capture/encoder_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace drelvane::capture {
namespace {

namespace fs = std::filesystem;

// A row's warning must be one of these two constants, not a copy of the text: the listing count at
// the end of the loop compares the pointer with kNoDevice.
constexpr const char* kNoDevice =
    "VAAPI requested but no /dev/dri/renderD* device found; falling back to libx264";
constexpr const char* kNoEncoder =
    "h264_vaapi not found in ffmpeg encoders; falling back to libx264";
// Both nodes exist just for the faked lookup, so the result does not depend on the graphics
// hardware of the machine.
const fs::path kD128 = fs::path("/dev/dri") / "renderD128";
const fs::path kD129 = fs::path("/dev/dri") / "renderD129";

TEST(EncoderChoice, VaapiNeedsARenderNodeAndTheEncoder) {
    const std::string listed = " V..... h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n";
    const struct {
        const char* name;
        VideoEncoder encoder;
        std::optional<fs::path> variable;
        std::set<fs::path> existing;
        // nullopt stands for an ffmpeg that could not be run, as opposed to a list without
        // h264_vaapi; both lead to kNoEncoder.
        std::optional<std::string> encoders;
        std::optional<fs::path> device;
        const char* warning;
    } cases[] = {
        {"auto never probes", VideoEncoder::Auto, std::nullopt, {kD128}, listed, {}, nullptr},
        {"x264 never probes", VideoEncoder::X264, std::nullopt, {kD128}, listed, {}, nullptr},
        {"first render node",
         VideoEncoder::Vaapi,
         std::nullopt,
         {kD128, kD129},
         listed,
         kD128,
         nullptr},
        {"second render node", VideoEncoder::Vaapi, std::nullopt, {kD129}, listed, kD129, nullptr},
        {"the variable's device first",
         VideoEncoder::Vaapi,
         fs::path("/dev/card7"),
         {fs::path("/dev/card7"), kD128},
         listed,
         fs::path("/dev/card7"),
         nullptr},
        {"a variable naming nothing",
         VideoEncoder::Vaapi,
         fs::path("/nowhere"),
         {kD128},
         listed,
         kD128,
         nullptr},
        {"no render node", VideoEncoder::Vaapi, std::nullopt, {}, listed, {}, kNoDevice},
        {"ffmpeg without the encoder",
         VideoEncoder::Vaapi,
         std::nullopt,
         {kD128},
         std::string(" V..... libx264 \n"),
         {},
         kNoEncoder},
        {"ffmpeg that cannot run",
         VideoEncoder::Vaapi,
         std::nullopt,
         {kD128},
         std::nullopt,
         {},
         kNoEncoder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureOptions options;
        options.encoder = c.encoder;
        options.ffmpeg = "my-ffmpeg";
        int listings = 0;
        EncoderProbe probe;
        probe.device_variable = c.variable;
        probe.exists = [&](const fs::path& path) { return c.existing.count(path) > 0; };
        probe.list_encoders = [&](const std::string& ffmpeg) {
            EXPECT_EQ(ffmpeg, "my-ffmpeg");
            ++listings;
            return c.encoders;
        };
        korvel_test::TargetLogCapture log("drelvane::capture");
        const EncoderChoice choice = choose_encoder(options, probe);
        EXPECT_EQ(choice.vaapi_device, c.device);
        EXPECT_EQ(encoder_name(choice), c.device ? "h264_vaapi" : "libx264");
        // Exactly one line or none, so a fallback without a warning fails here, and so does a
        // warning given twice.
        EXPECT_EQ(log.lines().size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
        // The device comes before the encoder list: "no render node" expects 0 listings, while
        // "ffmpeg that cannot run" has a device and expects 1.
        EXPECT_EQ(listings, c.encoder == VideoEncoder::Vaapi && c.warning != kNoDevice ? 1 : 0);
    }
}

#ifndef _WIN32
class SystemEncoderProbe : public korvel_test::ScratchDirTest {
  protected:
    SystemEncoderProbe() : ScratchDirTest("drelvane_encoder_probe_") {}
};

TEST_F(SystemEncoderProbe, RunsFfmpegForItsEncoderList) {
    const fs::path script = dir_ / "fake-ffmpeg";
    {
        // The inner scope closes the script before it is run; until then its text may still be
        // buffered, and Linux refuses to execute a file that is open for writing.
        std::ofstream out(script);
        // Any other argument list exits with 2 before the encoder line is printed, and the noise
        // on stderr must not turn up in the returned list.
        out << "#!/bin/sh\n"
               "[ \"$*\" = \"-hide_banner -loglevel error -encoders\" ] || exit 2\n"
               "echo ' V..... h264_vaapi'\necho noise >&2\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    const EncoderProbe probe = system_encoder_probe();
    EXPECT_EQ(probe.list_encoders(script.string()), " V..... h264_vaapi\n");
    EXPECT_EQ(probe.list_encoders((dir_ / "missing").string()), std::nullopt);
    EXPECT_TRUE(probe.exists(script));
    EXPECT_FALSE(probe.exists(dir_ / "missing"));
    EXPECT_FALSE(probe.exists(""));
}
#endif

}  // namespace
}  // namespace drelvane::capture
