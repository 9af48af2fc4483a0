#include "text_file.h"

#include <cstddef>
#include <span>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "util/utf8.h"

namespace drelvane {

core::util::Result<std::string> read_small_file(const std::filesystem::path& path) {
    return core::platform::read_regular_file(path, kSmallFileLimit);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_small_file(path);
    if (!text.ok() || !core::util::is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return std::move(text).value();
}

core::util::Result<void> replace_file_text(const std::filesystem::path& path,
                                           std::string_view text) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            return core::util::Error::text(
                fmt::format("cannot create {}: {}",
                            core::platform::path_to_utf8(path.parent_path()), ec.message()));
        }
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    return core::platform::write_file_atomically(path, std::span(bytes, text.size()));
}

}  // namespace drelvane
