/*
 * Builds ffmpeg's command line for raw frames arriving on a pipe and starts the program with it.
 * The arguments follow ffmpeg's order: input description, filter chain, encoder settings, extra
 * words from the options, output path. One of two encoders is used: libx264 when the choice has no
 * VAAPI device, h264_vaapi when it has one. Both paths convert to BT.709 and mark the stream so,
 * and both scale to the video size if the frames differ from it.
 */
#include "capture/ffmpeg_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "capture/h264_level.h"
#include "platform/path_text.h"
#include "util/log.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

// Undoes the sRGB encoding of 8-bit values, channel by channel.
constexpr std::string_view kSrgbDecode =
    "lutrgb=r='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'"
    ":g='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'"
    ":b='if(lte(val,10.31),val/12.92,255*pow((val/255+0.055)/1.055,2.4))'";

// The conversion to YUV names its matrix: left to itself ffmpeg converts with BT.601 while
// the file says BT.709, and every player then shows shifted colours.
constexpr std::string_view kBt709 = "out_color_matrix=bt709:out_range=tv";

// Breaks text at runs of whitespace and knows no quoting: title="a b" comes out as two words,
// title="a and b", with the quotes kept.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (auto at = text.begin(); at != text.end();) {
        at = std::find_if_not(at, text.end(), is_space);
        const auto end = std::find_if(at, text.end(), is_space);
        // After trailing whitespace both iterators stand at the end, so no empty word is added.
        if (at != end) {
            words.emplace_back(at, end);
        }
        at = end;
    }
    return words;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += part;
    }
    return joined;
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(const CaptureOptions& options, const FfmpegInput& input,
                                          const std::filesystem::path& output,
                                          const EncoderChoice& encoder) {
    const std::uint32_t vw = options.video_size.width;
    const std::uint32_t vh = options.video_size.height;
    // A rate of 0 counts as 1, which keeps the frame rate and keyframe interval below from being
    // zero.
    const std::uint64_t fps = std::max<std::uint32_t>(options.fps, 1);
    const bool scaled = input.width != vw || input.height != vh;
    // With -y ffmpeg replaces an existing output without asking; its standard input carries
    // frames, not answers.
    std::vector<std::string> args{"-y", "-hide_banner"};
    // The hwupload filter further down needs this device to upload to.
    if (encoder.vaapi_device) {
        args.insert(args.end(),
                    {"-vaapi_device", core::platform::path_to_utf8(*encoder.vaapi_device)});
    }
    // Raw video has no header, so format, size and rate must stand before -i, where they describe
    // the input.
    args.insert(args.end(), {"-f", "rawvideo", "-pixel_format", std::string(input.pixel_format),
                             "-video_size", fmt::format("{}x{}", input.width, input.height),
                             "-framerate", std::to_string(fps), "-i", "pipe:0", "-an"});
    std::vector<std::string> filters;
    // Decoding goes first in the chain because it works on RGB values, and the scale filter after
    // it converts to YUV.
    if (input.decode_srgb) {
        filters.emplace_back(kSrgbDecode);
    }
    if (!encoder.vaapi_device) {
        if (scaled) {
            // Scaling to another shape makes ffmpeg adjust the pixel aspect ratio to compensate;
            // setsar=1 puts square pixels back.
            filters.push_back(
                fmt::format("scale={}:{}:flags=bilinear:{},setsar=1", vw, vh, kBt709));
        } else {
            filters.push_back(fmt::format("scale={}", kBt709));
        }
        // The peak rate is 0.08 bits per pixel: 1920x1080 at 60 frames a second gives about 9.95
        // million bits a second. The buffer below holds two seconds of that.
        const auto max_rate = static_cast<std::uint64_t>(
            static_cast<double>(vw) * static_cast<double>(vh) * static_cast<double>(fps) * 0.08);
        args.insert(args.end(), {"-vf", join(filters)});
        // The ultrafast preset uses no High-profile tool, so x264 would write the stream as
        // Constrained Baseline; the 8x8 transform keeps it High for little time.
        args.insert(args.end(), {"-c:v", "libx264", "-profile:v", "high", "-preset", "ultrafast",
                                 "-x264-params", "8x8dct=1", "-crf", std::to_string(options.crf)});
        args.insert(args.end(), {"-maxrate", std::to_string(max_rate), "-bufsize",
                                 std::to_string(2 * max_rate)});
        // The keyframe interval is two seconds of frames, 120 at 60 frames a second.
        args.insert(args.end(),
                    {"-g", std::to_string(2 * fps), "-keyint_min", std::to_string(2 * fps),
                     "-pix_fmt", "yuv420p", "-r", std::to_string(fps)});
        args.insert(args.end(),
                    {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
    } else {
        // The colour conversion happens in software before the upload, so the matrix is named
        // here; only the resizing is left to the GPU.
        filters.push_back(fmt::format("scale={},format=nv12,hwupload", kBt709));
        filters.push_back(scaled ? fmt::format("scale_vaapi=w={}:h={}:format=nv12", vw, vh)
                                 : std::string("scale_vaapi=format=nv12"));
        args.insert(args.end(), {"-vf", join(filters)});
        // The crf option serves as a fixed quantiser here, and this path sets no peak rate.
        args.insert(args.end(), {"-c:v", "h264_vaapi", "-profile:v", "high", "-level",
                                 std::string(h264_level(vw, vh, static_cast<std::uint32_t>(fps))),
                                 "-qp", std::to_string(options.crf), "-g", std::to_string(2 * fps),
                                 "-r", std::to_string(fps)});
        // The value 1 means BT.709 in all three H.264 fields; the filter writes them into the
        // finished stream without encoding again.
        args.insert(args.end(), {"-bsf:v",
                                 "h264_metadata=matrix_coefficients=1:colour_primaries=1:"
                                 "transfer_characteristics=1"});
    }
    args.insert(args.end(), {"-movflags", "+faststart"});
    // The user's words come after the built-in options, so a repeated output option such as -crf
    // overrides the earlier one, and before the path, so they still apply to this output.
    if (options.ffmpeg_args) {
        for (std::string& word : split_words(*options.ffmpeg_args)) {
            args.push_back(std::move(word));
        }
    }
    args.push_back(core::platform::path_to_utf8(output));
    return args;
}

std::optional<core::platform::PipedChild> build_ffmpeg_command(const CaptureOptions& options,
                                                               const FfmpegInput& input,
                                                               const std::filesystem::path& output,
                                                               const EncoderChoice& encoder) {
    std::vector<std::filesystem::path> args;
    for (const std::string& arg : ffmpeg_arguments(options, input, output, encoder)) {
        args.push_back(core::platform::path_from_utf8(arg));
    }
    // This relies on ffmpeg_arguments putting the output path last.
    args.back() = output;  // exactly as given, even where UTF-8 cannot spell it
    auto child =
        core::platform::PipedChild::start(core::platform::path_from_utf8(options.ffmpeg), args);
    if (!child.ok()) {
        KLOG_ERROR(kTarget, "Could not start '{}': {}", options.ffmpeg,
                   child.error().description());
        return std::nullopt;
    }
    const CaptureSize video = options.video_size;
    if (input.width != video.width || input.height != video.height) {
        KLOG_INFO(kTarget, "Window is {}x{}, scaling to {}x{} for output.", input.width,
                  input.height, video.width, video.height);
    }
    if (encoder.vaapi_device) {
        KLOG_INFO(kTarget, "Encoding with h264_vaapi (VAAPI)");
    } else {
        KLOG_INFO(kTarget, "Encoding with libx264 (ultrafast)");
    }
    return std::move(child).value();
}

}  // namespace drelvane::capture
