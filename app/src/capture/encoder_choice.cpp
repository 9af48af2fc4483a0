/*
 * Decides between hardware and software encoding for a recording. What it needs to know about the
 * machine comes through a probe of replaceable functions, so the decision itself touches neither
 * the disk nor ffmpeg. Anything missing on the way to VAAPI leads back to libx264, which an empty
 * choice stands for.
 */
#include "capture/encoder_choice.h"

#include <system_error>

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/run_program.h"
#include "util/log.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

// The device variable wins if its path exists; if it does not, the two usual nodes are tried in
// order.
std::optional<std::filesystem::path> render_node(const EncoderProbe& probe) {
    if (probe.device_variable && probe.exists(*probe.device_variable)) {
        return probe.device_variable;
    }
    for (const char* node : {"renderD128", "renderD129"}) {
        const std::filesystem::path device = std::filesystem::path("/dev/dri") / node;
        if (probe.exists(device)) {
            return device;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view encoder_name(const EncoderChoice& choice) {
    return choice.vaapi_device ? "h264_vaapi" : "libx264";
}

EncoderProbe system_encoder_probe() {
    EncoderProbe probe;
    probe.device_variable = core::platform::env_path("DRELVANE_VAAPI_DEVICE");
    probe.exists = [](const std::filesystem::path& path) {
        std::error_code error;
        // A path that cannot be examined counts as absent, since the error form gives false.
        return !path.empty() && std::filesystem::exists(path, error);
    };
    probe.list_encoders = [](const std::string& ffmpeg) -> std::optional<std::string> {
        // An ffmpeg that hangs here would hold the capture before its first frame.
        auto ran = core::platform::run_program(core::platform::path_from_utf8(ffmpeg),
                                               {"-hide_banner", "-loglevel", "error", "-encoders"},
                                               std::chrono::seconds(30));
        // A failed start and a nonzero exit code are treated alike: no list.
        if (!ran.ok() || ran->exit_code != 0) {
            return std::nullopt;
        }
        return std::move(ran->standard_output);
    };
    return probe;
}

EncoderChoice choose_encoder(const CaptureOptions& options, const EncoderProbe& probe) {
    // Auto ends here too, so VAAPI has to be asked for by name.
    if (options.encoder != VideoEncoder::Vaapi) {
        return {};
    }
    // The node is looked for first, so ffmpeg is not started when there is none.
    auto device = render_node(probe);
    if (!device) {
        KLOG_WARN(kTarget,
                  "VAAPI requested but no /dev/dri/renderD* device found; falling back to libx264");
        return {};
    }
    // The name is plain ASCII, so the raw bytes are searched as they are.
    const auto encoders = probe.list_encoders(options.ffmpeg);
    if (!encoders || encoders->find("h264_vaapi") == std::string::npos) {
        KLOG_WARN(kTarget, "h264_vaapi not found in ffmpeg encoders; falling back to libx264");
        return {};
    }
    return {std::move(device)};
}

}  // namespace drelvane::capture
