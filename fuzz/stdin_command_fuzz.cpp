/*
 * Parses arbitrary bytes as one stdin command and checks the ranges of whichever message, pointer
 * or presence, comes back.
 */
#include "background/input/stdin_commands.h"
#include "fuzz_check.h"
#include "util/overloaded.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto command = drelvane::background::parse_stdin_command(line);
    if (!command) {
        return 0;
    }
    // A command type added to the variant will not compile without its own lambda here.
    std::visit(core::util::Overloaded{
                   [](const core::engine::msg::Pointer& p) {
                       // Clamped to the monitor; a NaN passes the clamp as it is.
                       FUZZ_CHECK(!(p.x < 0.0f) && !(p.x > 1.0f));
                       // NaN compares false, so these negated tests let it through; p.y >= 0.0f
                       // would not.
                       FUZZ_CHECK(!(p.y < 0.0f) && !(p.y > 1.0f));
                       FUZZ_CHECK(p.weight == 1.0f);
                       FUZZ_CHECK(p.phase <= 3);
                   },
                   [](const core::engine::msg::Presence& p) { FUZZ_CHECK(p.state <= 3); },
               },
               *command);
    return 0;
}
