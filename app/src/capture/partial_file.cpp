#include "capture/partial_file.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/path_text.h"
#include "platform/process.h"

namespace drelvane::capture {

namespace {

constexpr std::string_view kPartial = ".partial-";

}  // namespace

std::filesystem::path partial_path_for(const std::filesystem::path& path) {
    return path.parent_path() / fmt::format("{}{}{}{}", core::platform::path_to_utf8(path.stem()),
                                            kPartial, core::platform::process_id(),
                                            core::platform::path_to_utf8(path.extension()));
}

void remove_stale_partials(const std::filesystem::path& path) {
    const std::string prefix = core::platform::path_to_utf8(path.stem()) + std::string(kPartial);
    const std::string suffix = core::platform::path_to_utf8(path.extension());
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = core::platform::path_to_utf8(it->path().filename());
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix)) {
            continue;
        }
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size() - suffix.size();
        std::uint32_t pid = 0;
        const auto [end_of_number, error] = std::from_chars(first, last, pid);
        if (error == std::errc() && end_of_number == last && !core::platform::process_alive(pid)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace drelvane::capture
