#pragma once

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/font/font.h"
#include "base/rect.h"
#include "base/state_color.h"
#include "base/text/text_align.h"
#include "base/ui_clock.h"
#include "base/widget.h"

namespace core::engine {
class Scene;
}  // namespace core::engine

namespace core::base {

inline constexpr const char* kFontMeshName = "engine_font";
inline constexpr const char* kFontPipelineName = "engine_font_pipeline";
inline constexpr const char* kFontAtlasTextureName = "font_atlas";

// One glyph quad of a text, per instance of the text pipeline.
struct GlyphInstance {
    std::array<float, 4> src{};  // the glyph's region of the atlas, atlas pixels
    std::array<float, 4> dst{};  // the quad on screen, window pixels

    bool operator==(const GlyphInstance&) const = default;
};
static_assert(sizeof(GlyphInstance) == 32);

// The text's part of its object block, after the model matrix.
struct TextUniforms {
    glm::vec4 dim{0.0f};  // (0, 0, atlas width, atlas height)
    glm::vec4 col{1.0f};
};
static_assert(sizeof(TextUniforms) == 32);

// The glyph quads of `text` laid out in `box`: lines of height size x scale, trimmed, those
// that do not fit below the first dropped, each cut at the last whole character that fits,
// then aligned. Nothing wraps.
std::vector<GlyphInstance> layout_text(const Font& font, std::string_view text, const Rect& box,
                                       float size, float spacing, float scale, TextAlign align);

// A text drawn in its node's rectangle from the font atlas: one instanced entity of glyph
// quads, laid out again when the rectangle changes, with a colour per interaction state.
class TextWidget final : public Widget {
  public:
    // `size` is the line height and `spacing` the extra advance after each glyph, both in
    // unscaled pixels. Adds the text mesh and pipeline to the scene unless it has them.
    TextWidget(engine::Scene& scene, std::string text, float size, float spacing, TextAlign align,
               UiClock clock = steady_ui_now);

    // Replaces the text and the entity's glyphs at once.
    void set_text(engine::Scene& scene, std::string_view text);
    // Replaces the text; the entity gets the new glyphs on the next update.
    void set_text(std::string_view text) override;
    // With a transition from the colour shown now.
    void set_color(std::int32_t state, const Rgba& color) override;
    void remove_entity(engine::Scene& scene);

    std::uint64_t entity_id() const override { return entity_; }
    void update(engine::Scene& scene, const UiNode& node) override;
    std::unique_ptr<Widget> box_clone() const override;
    bool is_animating() const override;
    bool needs_update() const override { return dirty_; }

    const std::string& text() const { return text_; }
    const std::vector<GlyphInstance>& instances() const { return instances_; }
    const std::vector<StateColor>& colors() const { return colors_; }
    const Rect& box() const { return box_; }

  private:
    void relayout();
    void write(engine::Scene& scene);

    glm::vec4 dim_{0.0f};
    glm::vec4 col_{1.0f};
    Rect box_;
    std::uint64_t entity_ = 0;
    std::shared_ptr<const Font> font_;
    std::string text_;
    std::vector<GlyphInstance> instances_;
    std::vector<StateColor> colors_;
    float size_ = 0.0f;
    float spacing_ = 0.0f;
    float scale_ = 1.0f;
    TextAlign align_;
    bool dirty_ = true;
    UiClock clock_;
};

}  // namespace core::base
