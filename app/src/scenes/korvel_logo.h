#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/font/font.h"
#include "base/widget.h"
#include "scenes/logo_motion.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace drelvane {

using LogoClock = std::chrono::steady_clock;

// The product logo on black: fifteen green glyph layers whose two groups glow in turn on a
// 2.4-second beat, swelling a little after an unlock or a release.
class LogoWidget final : public core::base::Widget {
  public:
    LogoWidget(std::vector<LogoGlyph> layers, LogoClock::time_point now)
        : glyphs(std::move(layers)), created(now) {}

    std::uint64_t entity_id() const override { return glyphs.empty() ? 0 : glyphs.front().entity; }
    void update(core::engine::Scene& scene, const core::base::UiNode& node) override;
    std::unique_ptr<core::base::Widget> box_clone() const override {
        return std::make_unique<LogoWidget>(*this);
    }
    bool is_animating() const override { return true; }
    bool is_interactive() const override { return true; }

    // One update as if the monotonic clock read `now`.
    void update_at(core::engine::Scene& scene, const core::base::UiNode& node,
                   LogoClock::time_point now);

    std::vector<LogoGlyph> glyphs;
    LogoClock::time_point created;
};

// Adds the path mesh and pipeline when absent and one entity per layer of the shared font's
// logo glyphs.
LogoWidget build_logo(core::engine::Scene& scene);

// Appends the layer of `kind` drawn from the font's glyph `code_point`; a font without it stops
// the thread with "korvel logo path exists".
void add_logo_glyph(const core::base::Font& font, std::string_view mesh, std::string_view pipeline,
                    std::vector<LogoGlyph>& glyphs, core::engine::Scene& scene,
                    std::uint32_t code_point, LogoKind kind);

}  // namespace drelvane
