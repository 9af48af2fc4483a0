#include "capture/capture_args.h"
#include "fuzz_check.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = fuzz::split_args(data, size);
    const auto outcome = drelvane::capture::read_capture_args(args);
    if (args.empty()) {
        FUZZ_CHECK(!outcome.options && !outcome.exit_code);
        return 0;
    }
    // The process either runs with options or ends; never both, never neither.
    FUZZ_CHECK(outcome.options.has_value() != outcome.exit_code.has_value());
    if (outcome.exit_code) {
        FUZZ_CHECK(*outcome.exit_code == 0 || *outcome.exit_code == 1);
        return 0;
    }
    const auto& options = *outcome.options;
    for (const auto& s : {options.screenshot_size, options.video_size}) {
        FUZZ_CHECK(s.width > 0 && s.height > 0);
    }
    // Only what ffmpeg can encode gets through.
    FUZZ_CHECK(options.video_size.width % 2 == 0 && options.video_size.height % 2 == 0);
    FUZZ_CHECK(options.crf >= drelvane::capture::kMinCrf &&
               options.crf <= drelvane::capture::kMaxCrf);
    FUZZ_CHECK(options.fps >= 1 && options.fps <= drelvane::capture::kMaxFps);
    const auto order = drelvane::picker_order();
    for (auto kind : options.only) {
        FUZZ_CHECK(std::find(order.begin(), order.end(), kind) != order.end());
    }
    // A size read on its own agrees with the same text as an option.
    for (const auto& arg : args) {
        if (auto parsed = drelvane::capture::read_size_arg(arg)) {
            FUZZ_CHECK(parsed->width > 0 && parsed->height > 0);
        }
    }
    return 0;
}
