#include "text_file.h"

#include <cstddef>
#include <fstream>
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
    // A failed read (a folder at the path, an I/O error) sets badbit here instead of throwing, as
    // reading through stream iterators would.
    std::string text;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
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
