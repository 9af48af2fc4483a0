#include "background/background_args.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace drelvane::background {

BackgroundArgs read_background_args(std::span<const std::string> args) {
    if (args.empty() || args.front() != "--background") {
        return std::monostate{};
    }
    std::optional<std::string> output;
    bool child = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--child") {
            child = true;
        } else if (word == "--output") {
            // The next word is the name whatever it looks like; a dangling switch forgets the
            // name given before it.
            output.reset();
            if (i + 1 < args.size()) {
                output = args[++i];
            }
        } else if (word == "stop") {
            return BackgroundCommand(Stop{});
        } else if (word == "list") {
            return BackgroundCommand(List{});
        } else {
            return UnknownBackgroundArgument{word};
        }
    }
    if (child || output) {
        return BackgroundCommand(Host{std::move(output), child});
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
