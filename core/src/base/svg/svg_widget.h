#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/svg/svg_path.h"
#include "base/svg/svg_path_block.h"
#include "base/ui_clock.h"
#include "base/widget.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace core::base {

inline constexpr const char* kSvgPathMeshName = "engine_svg_path_mesh";
inline constexpr const char* kSvgPathPipelineName = "engine_svg_path_pipeline";

// How a path widget shows its path: a steady dim fill, fills pulsing with one of the two
// humps, or a glow pulsing with one of them.
enum class SvgKind : std::uint8_t {
    Dim = 0,        // (0, 0.013 + 0.032 (A + B) / 2, 0)
    PulseLate = 1,  // green 0.216 + 0.334 B
    Pulse = 2,      // green 0.5 + 0.5 A
    GlowLate = 3,   // glow, alpha 0.5 B
    Glow = 4,       // glow, alpha 0.5 A
};

// The two pulses of period 2.4 s, `seconds` after a widget was made: smooth humps from 0 to 1
// and back, A peaking at a quarter period and B half a period after it.
struct SvgPulses {
    float a = 0.0f;
    float b = 0.0f;
};
SvgPulses svg_pulses(float seconds);

// One parsed path filling its node, solid or glowing, in green. The quad covers the path's
// padded bounds only, stretched over the node.
class SvgWidget final : public Widget {
  public:
    // Adds the path mesh and pipeline to the scene unless it has them, and the widget's entity.
    SvgWidget(engine::Scene& scene, const SvgPath& path, SvgKind kind,
              UiClock clock = steady_ui_now);

    // The colour the kind shows `seconds` after the widget was made.
    static Rgba color_at(SvgKind kind, float seconds);

    std::uint64_t entity_id() const override { return entity_; }
    void update(engine::Scene& scene, const UiNode& node) override;
    std::unique_ptr<Widget> box_clone() const override;
    bool is_animating() const override { return kind_ != SvgKind::Dim; }

    const SvgPathBlock& block() const { return block_; }
    const std::array<float, 4>& bounds() const { return bounds_; }
    SvgKind kind() const { return kind_; }

  private:
    UiInstant created_;
    SvgPathBlock block_;
    std::array<float, 4> bounds_{};  // umin, vmin, umax, vmax in path space
    std::uint64_t entity_ = 0;
    SvgKind kind_;
    UiClock clock_;
};

}  // namespace core::base
