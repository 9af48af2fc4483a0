/*
 * Turns errors into text for logs and panics. Each lookup of a Vulkan code has a fallback, from
 * description to name and from name to number, so an unknown code still prints something. Reading
 * the wrong side of a result ends here in a panic that carries the stored error when there is one.
 */
#include "util/result.h"

#include "util/panic.h"
#include "util/vk_result_names.h"

namespace core::util {

namespace {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", byte);
                } else {
                    out += c;  // UTF-8 sequences pass through whole
                }
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string vk_result_text(VkResult code) {
    const std::string_view known = vk_result_name(code);
    if (known.empty()) {
        return std::to_string(static_cast<long long>(code));
    }
    return std::string(known);
}

std::string Error::name() const {
    return is_vk_ ? vk_result_text(code_) : quoted(message_);
}

std::string Error::description() const {
    if (!is_vk_) {
        return message_;
    }
    const std::string_view described = vk_result_spec_description(code_);
    return described.empty() ? vk_result_text(code_) : std::string(described);
}

namespace detail {

// Never returns, as both paths throw; the callers read the variant right after their check and
// rely on that.
void bad_result_access(const char* what, const Error* error) {
    if (error != nullptr) {
        panic(fmt::format("{}: {}", what, *error));
    }
    panic(what);
}

}  // namespace detail

}  // namespace core::util
