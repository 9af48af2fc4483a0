/*
 * Parses arbitrary bytes as a log filter and checks that every level an accepted filter holds or
 * resolves is a real one.
 */
#include "fuzz_check.h"
#include "util/log_filter.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto filter = core::util::parse_log_filter(text);
    if (!filter) {
        return 0;
    }
    const auto valid = [](spdlog::level::level_enum level) {
        // spdlog numbers trace 0 up to off 6; n_levels, one past off, must fail.
        return level >= spdlog::level::trace && level <= spdlog::level::off;
    };
    FUZZ_CHECK(valid(filter->default_level));
    for (const auto& target : filter->targets) {
        FUZZ_CHECK(valid(target.level));
        FUZZ_CHECK(!target.target.empty());
        // A target's own name resolves to its level or a longer (more specific) match.
        FUZZ_CHECK(valid(filter->level_for(target.target)));
    }
    // Looks up the raw input too, a name the filter need not list.
    FUZZ_CHECK(valid(filter->level_for(text)));
    return 0;
}
