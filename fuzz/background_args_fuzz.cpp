/*
 * Feeds arbitrary argument lists to the background argument reader and checks that what it returns
 * agrees with the words it was given.
 */
#include "background/background_args.h"
#include "fuzz_check.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = fuzz::split_args(data, size);
    const auto result = drelvane::background::read_background_args(args);
    const bool host_line = !args.empty() && args.front() == "--background";
    // An empty line, or one with another first word, must give monostate. When this holds, other
    // results imply a non-empty list, so begin() + 1 below is valid.
    FUZZ_CHECK(std::holds_alternative<std::monostate>(result) == !host_line);
    if (const auto* unknown =
            std::get_if<drelvane::background::UnknownBackgroundArgument>(&result)) {
        // The word named is one of the command line's, after "--background".
        FUZZ_CHECK(std::find(args.begin() + 1, args.end(), unknown->argument) != args.end());
        FUZZ_CHECK(!drelvane::background::usage_error_text(*unknown).empty());
    }
    if (const auto* command = std::get_if<drelvane::background::BackgroundCommand>(&result)) {
        if (const auto* host = std::get_if<drelvane::background::Host>(command)) {
            if (host->output) {
                FUZZ_CHECK(std::find(args.begin() + 1, args.end(), *host->output) != args.end());
            }
        }
    }
    return 0;
}
