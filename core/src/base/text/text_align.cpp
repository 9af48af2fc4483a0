/*
 * Turns a TextAlign flag set into its text form and back. Both directions walk the same name
 * table, and bits without a name travel as one hexadecimal number, so from_str reads what
 * to_string writes back to the same bits.
 */
#include "base/text/text_align.h"

#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

namespace core::base {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kNames = {{
    {"Left", TextAlign::kLeft},
    {"Right", TextAlign::kRight},
    {"Center", TextAlign::kCenter},
    {"Top", TextAlign::kTop},
    {"Bottom", TextAlign::kBottom},
}};

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::string TextAlign::to_string() const {
    std::string out;
    std::uint32_t rest = bits;
    for (const auto& [name, flag] : kNames) {
        if (has(flag)) {
            out += out.empty() ? "" : " | ";
            out += name;
            rest &= ~flag;
        }
    }
    // Bits 0x44 leave 0x40 after Center (4) is taken, which gives "Center | 0x40"; an empty set
    // arrives with no names and becomes "0x0".
    if (rest != 0 || out.empty()) {
        out += out.empty() ? "" : " | ";
        out += fmt::format("{:#x}", rest);
    }
    return out;
}

util::Result<TextAlign> TextAlign::from_str(std::string_view text) {
    TextAlign align;
    if (trimmed(text).empty()) {
        return align;
    }
    std::size_t at = 0;
    // The bound is inclusive so that a bar at the very end still yields a part: "Left|" comes
    // round with at == 5, finds an empty part and fails.
    while (at <= text.size()) {
        const std::size_t bar = std::min(text.find('|', at), text.size());
        const std::string_view part = trimmed(text.substr(at, bar - at));
        at = bar + 1;
        if (part.empty()) {
            return util::Error::text("encountered empty flag");
        }
        bool named = false;
        for (const auto& [name, flag] : kNames) {
            if (part == name) {
                align.bits |= flag;
                named = true;
            }
        }
        if (named) {
            continue;
        }
        if (part.starts_with("0x")) {
            std::uint32_t value = 0;
            const std::string_view digits = part.substr(2);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
            // from_chars stops at the first character that is no hex digit and reports a value
            // over 32 bits through ec, so both the end and the code are checked.
            if (!digits.empty() && ec == std::errc{} && end == digits.data() + digits.size()) {
                align.bits |= value;
                continue;
            }
            return util::Error::text(fmt::format("invalid hex flag `{}`", part));
        }
        return util::Error::text(fmt::format("unrecognized named flag `{}`", part));
    }
    return align;
}

}  // namespace core::base
