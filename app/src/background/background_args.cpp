#include "background/background_args.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace drelvane::background {

BackgroundArgs read_background_args(std::span<const std::string> args) {
    if (args.empty() || args.front() != "--background") {
        return std::monostate{};
    }
    // A plain string and a flag rather than an optional: GCC 12 at -O3 takes the optional's
    // moves for reads of an uninitialised string.
    std::string output;
    bool has_output = false;
    bool child = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--child") {
            child = true;
        } else if (word == "--output") {
            // The next word is the name whatever it looks like; a dangling switch forgets the
            // name given before it.
            has_output = i + 1 < args.size();
            output = has_output ? args[++i] : std::string();
        } else if (word == "stop") {
            return BackgroundCommand(Stop{});
        } else if (word == "list") {
            return BackgroundCommand(List{});
        } else {
            return UnknownBackgroundArgument{word};
        }
    }
    if (child || has_output) {
        Host host;
        if (has_output) {
            host.output = std::move(output);
        }
        host.child = child;
        return BackgroundCommand(std::move(host));
    }
    return BackgroundCommand(Supervise{});
}

std::string usage_error_text(const UnknownBackgroundArgument& error) {
    return fmt::format(
        "Unknown background argument: {}\nUsage: drelvane --background [--output NAME | list | "
        "stop]\n",
        error.argument);
}

std::optional<BackgroundCommand> parse_background_args(std::span<const std::string> args) {
    BackgroundArgs read = read_background_args(args);
    if (auto* error = std::get_if<UnknownBackgroundArgument>(&read)) {
        const std::string text = usage_error_text(*error);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        std::exit(kUsageExitCode);
    }
    if (auto* command = std::get_if<BackgroundCommand>(&read)) {
        return std::move(*command);
    }
    return std::nullopt;
}

}  // namespace drelvane::background
