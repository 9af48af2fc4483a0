/*
 * Reads small text files under fixed limits and replaces files atomically. read_text_lines works
 * in chunks of up to 16 KiB and carries an unfinished line from one to the next, so both line
 * length and total size stay bounded whatever the file holds. Failures come back as results,
 * except in read_utf8_file, which reduces them to an empty optional.
 */
#include "text_file.h"

#include <algorithm>
#include <array>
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

core::util::Result<TextLines> read_text_lines(const std::filesystem::path& path,
                                              std::size_t max_line, std::size_t max_total) {
    KTRY_ASSIGN(core::platform::RegularFile file, core::platform::RegularFile::open(path));
    TextLines result;
    std::string line;
    bool line_too_long = false;
    std::size_t total = 0;
    std::array<std::byte, 16 * 1024> chunk;
    for (;;) {
        // At the limit one more byte tells a file that ends there from one that goes on.
        const std::size_t want = max_total > total ? std::min(chunk.size(), max_total - total) : 1;
        KTRY_ASSIGN(const std::size_t got, file.read(std::span(chunk).first(want)));
        if (got == 0) {
            break;
        }
        if (total >= max_total) {
            result.cut = true;
            return result;  // a line the limit split was not read whole: left out
        }
        total += got;
        const std::string_view text(reinterpret_cast<const char*>(chunk.data()), got);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string_view piece =
                text.substr(start, end == std::string_view::npos ? end : end - start);
            // The limit leaves out the line feed but counts a '\r'; a line of exactly max_line
            // bytes is kept. Once over it, the rest of the line is skipped, so `line` never
            // outgrows max_line.
            if (!line_too_long && line.size() + piece.size() > max_line) {
                line_too_long = true;
                line.clear();
            }
            if (!line_too_long) {
                line += piece;
            }
            if (end == std::string_view::npos) {
                break;
            }
            if (line_too_long) {
                // Every finished line is in one of the two lists, so their sizes give the 1-based
                // number: after three kept and one long, the next is 5.
                result.long_lines.push_back(result.lines.size() + result.long_lines.size() + 1);
            } else {
                result.lines.push_back(std::move(line));
            }
            // Needed after the move too, which leaves the string in an unspecified state.
            line.clear();
            line_too_long = false;
            start = end + 1;
        }
    }
    // Handles a last line without a line feed; a file that ends in one adds no empty line.
    if (line_too_long) {
        result.long_lines.push_back(result.lines.size() + result.long_lines.size() + 1);
    } else if (!line.empty()) {
        result.lines.push_back(std::move(line));
    }
    return result;
}

core::util::Result<void> replace_file_text(const std::filesystem::path& path,
                                           std::string_view text) {
    std::error_code ec;
    // A bare file name has no parent to create, and directories that already exist are no error.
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
