#include "background/background_pid.h"

#include <charconv>

#include "platform/instance_lock.h"
#include "platform/io.h"
#include "text_file.h"
#include "text_trim.h"

namespace drelvane::background {

std::filesystem::path background_pid_path() {
    return core::platform::data_dir() / "background.pid";
}

std::optional<std::uint32_t> parse_background_pid(std::string_view text) {
    text = trim_white_space(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return pid;
}

BackgroundPid read_background_pid(const std::filesystem::path& path) {
    // Without the lock the file proves nothing: its id may be another process's by now.
    const auto holder = core::platform::InstanceLock::find_holder(path);
    if (!holder) {
        return {};
    }
    // The lock names its holder whatever became of the file (removed, emptied, written over).
    if (holder->pid) {
        return BackgroundPid{true, *holder->pid, std::nullopt};
    }
    const std::optional<std::string> text = read_utf8_file(path);
    return BackgroundPid{true, 0, text ? parse_background_pid(*text) : std::nullopt};
}

BackgroundPid read_background_pid() {
    return read_background_pid(background_pid_path());
}

}  // namespace drelvane::background
