#include "text_file.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "util/utf8.h"

namespace drelvane {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || !core::util::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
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
