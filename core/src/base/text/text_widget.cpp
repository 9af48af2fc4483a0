/*
 * Lays a string out as one textured quad per glyph and shows the quads through one instanced scene
 * entity, in a colour chosen by the node's state. layout_text does the geometry from the font's
 * metrics alone; the widget runs it when its text or its rectangle changes, and write sends the
 * result with the colour to the scene. Changes made without a scene at hand only set dirty_, and
 * the next update sends them.
 */
#include "base/text/text_widget.h"

#include <algorithm>
#include <utility>

#include "base/font/glyph_key.h"
#include "base/font/shared_font.h"
#include "embedded/base_shaders.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "util/panic.h"
#include "util/utf8.h"
#include "vulkan/records/vertex_layouts.h"

namespace core::base {

namespace {

std::vector<std::uint8_t> bytes_of(const util::EmbeddedBlob& blob) {
    const auto bytes = blob.bytes();
    return {bytes.begin(), bytes.end()};
}

// The unit quad's vertices come from binding 0 and the glyph instances from binding 1, joined into
// one binding list and one attribute list.
vulkan::PipelineDesc font_pipeline() {
    using vulkan::InstanceVec4x2;
    using vulkan::VertexPosTex;
    auto bindings = VertexPosTex::binding_description(0);
    auto instance_binding = InstanceVec4x2::binding_description(1);
    bindings.insert(bindings.end(), instance_binding.begin(), instance_binding.end());
    auto attributes = VertexPosTex::attribute_descriptions(0, 0, 1);
    auto instance_attributes = InstanceVec4x2::attribute_descriptions(1, 2, 3);
    attributes.insert(attributes.end(), instance_attributes.begin(), instance_attributes.end());
    constexpr VkShaderStageFlags kStages =
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    auto desc = vulkan::PipelineDesc::create(kFontPipelineName)
                    .with_shaders(bytes_of(embedded::base_shaders::text_vert),
                                  bytes_of(embedded::base_shaders::text_frag))
                    .with_vertex_input(std::move(bindings), std::move(attributes))
                    .with_set_layout(0, {})
                    .with_set_layout(
                        1, {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kStages, nullptr},
                            {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, kStages, nullptr}});
    // The UI camera puts y down, which turns the quads' winding around.
    desc.cull_mode = VK_CULL_MODE_FRONT_BIT;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Text passes the depth test whatever depth is already stored, so what it covers depends on
    // draw order, and blending mixes it with what was drawn before.
    desc.depth_compare_op = VK_COMPARE_OP_ALWAYS;
    desc.alpha_blend = true;
    return desc;
}

// Unicode's White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u32string trimmed(std::u32string_view line) {
    while (!line.empty() && is_white_space(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && is_white_space(line.back())) {
        line.remove_suffix(1);
    }
    return std::u32string(line);
}

// Split at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::u32string> lines_of(const std::u32string& text) {
    std::vector<std::u32string> lines;
    std::size_t at = 0;
    // Stopping at the end of the text is what leaves out an empty last line: "a\n" gives one line,
    // while "a\n\nb" gives three, and the blank one in the middle still takes up a line's height.
    while (at < text.size()) {
        std::size_t end = text.find(U'\n', at);
        const bool last = end == std::u32string::npos;
        end = last ? text.size() : end;
        std::u32string_view line(text.data() + at, end - at);
        if (!last && !line.empty() && line.back() == U'\r') {
            line.remove_suffix(1);
        }
        lines.push_back(trimmed(line));
        at = end + 1;
    }
    return lines;
}

// The sum of the pen steps, so the last glyph counts with its whole step and not just its ink.
float width_of(const Font& font, const std::u32string& line, float size, float spacing,
               float scale) {
    float width = 0.0f;
    for (const char32_t c : line) {
        width += font.advance(c, size, spacing, scale);
    }
    return width;
}

// The line up to the first character that would pass `width`.
std::u32string cut_to(const Font& font, const std::u32string& line, float width, float size,
                      float spacing, float scale) {
    float x = 0.0f;
    for (std::size_t i = 0; i < line.size(); ++i) {
        float ink = 0.0f;
        const float step = font.advance(line[i], size, spacing, scale, &ink);
        // The test uses the ink, not the step: at x = 92 in a width of 100, a glyph with 7 of ink
        // and a step of 9 still fits. When the first character is too wide the result is empty.
        if (x + ink > width) {
            return line.substr(0, i);
        }
        x += step;
    }
    return line;
}

// Linear in all four channels, alpha included; progress 0 gives `from` and 1 gives `to`.
Rgba mix(const Rgba& from, const Rgba& to, float progress) {
    Rgba out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = progress * to[i] + (1.0f - progress) * from[i];
    }
    return out;
}

}  // namespace

std::vector<GlyphInstance> layout_text(const Font& font, std::string_view text, const Rect& box,
                                       float size, float spacing, float scale, TextAlign align) {
    std::vector<GlyphInstance> out;
    // Written as negated comparisons so that a NaN size also yields no glyphs.
    if (!(box.width > 0.0f) || !(box.height > 0.0f)) {
        return out;
    }
    if (!font.glyphs.contains(0)) {
        util::panic("The font has no glyph 0");
    }
    const float line_height = size * scale;

    std::vector<std::u32string> kept;
    for (std::u32string& line : lines_of(util::utf8_code_points(text))) {
        const std::size_t j = kept.size() + 1;
        // The first line is kept however low the box is. With lines of 20 in a box of 50, the
        // second ends at 40 and stays; the third would end at 60, and it and all after it are
        // dropped.
        if (j >= 2 && static_cast<float>(j) * line_height > box.height) {
            break;
        }
        if (width_of(font, line, line_height, spacing, scale) > box.width) {
            line = cut_to(font, line, box.width, line_height, spacing, scale);
        }
        kept.push_back(std::move(line));
    }

    // Bottom wins over Center, and Top cancels vertical centring. For two lines of 20 in a box at
    // y = 10 with height 100, the block starts at 70 for Bottom, 40 for Center and 10 otherwise. A
    // single line taller than the box starts above it when centred.
    const float block = static_cast<float>(kept.size()) * line_height;
    float y = box.y;
    if (align.has(TextAlign::kBottom)) {
        y = box.y + box.height - block;
    } else if (align.has(TextAlign::kCenter) && !align.has(TextAlign::kTop)) {
        y = box.y + (box.height - block) / 2.0f;
    }
    // Center serves both axes, so it centres a line only when neither Left nor Right is set: Left
    // | Center is left-aligned and vertically centred. Left and Right together align right.
    const std::uint32_t horizontal =
        align.bits & (TextAlign::kLeft | TextAlign::kRight | TextAlign::kCenter);
    for (const std::u32string& line : kept) {
        const float w = width_of(font, line, line_height, spacing, scale);
        float x = box.x;
        if (horizontal == TextAlign::kCenter) {
            x = box.x + (box.width - w) / 2.0f;
        } else if (align.has(TextAlign::kRight)) {
            x = box.x + box.width - w;
        }
        for (const char32_t c : line) {
            float ink = 0.0f;
            const float step = font.advance(c, line_height, spacing, scale, &ink);
            // A space makes no quad but still moves the pen by its step.
            if (c != U' ') {
                const auto glyph = font.glyphs.find(glyph_key(c));
                if (glyph == font.glyphs.end()) {
                    continue;  // a private-use code point the font lacks: no pen move either
                }
                const SvgPath& g = glyph->second;
                const auto& cell = g.atlas_rect;
                // The source is narrowed to the glyph's ink in x but keeps the full height of its
                // atlas cell, and the quad is one line high, so a glyph needs no vertical offset
                // of its own.
                out.push_back({{cell[0] + g.ink_bbox[0] * font.atlas_scale, cell[1],
                                g.ink_bbox[2] * font.atlas_scale, cell[3]},
                               {x, y, ink, line_height}});
            }
            x += step;
        }
        y += line_height;
    }
    return out;
}

TextWidget::TextWidget(engine::Scene& scene, std::string text, float size, float spacing,
                       TextAlign align, UiClock clock)
    : font_(shared_font()),
      text_(std::move(text)),
      size_(size),
      spacing_(spacing),
      align_(align),
      clock_(std::move(clock)) {
    // Mesh and pipeline are found by name and shared by the text widgets of a scene; the first one
    // made adds them.
    if (!scene.meshes.contains(kFontMeshName)) {
        scene.add_mesh(engine::unit_quad_mesh(kFontMeshName));
    }
    if (!scene.pipelines.contains(kFontPipelineName)) {
        scene.add_pipeline(font_pipeline());
    }
    dim_ = {0.0f, 0.0f, font_->atlas_size[0], font_->atlas_size[1]};
    const Rgba white{1.0f, 1.0f, 1.0f, 1.0f};
    // The idle entry comes first and no method removes an entry, so update can read
    // colors_.front() without a check.
    colors_.push_back({std::nullopt, white, white, white, kNodeIdle});
    relayout();
    auto builder = scene.entity<TextUniforms, GlyphInstance>(kFontMeshName, kFontPipelineName);
    builder.with_texture(kFontAtlasTextureName);
    builder.uniform = TextUniforms{dim_, col_};
    // One empty quad stands for no glyphs: the pipeline reads an instance buffer, and an
    // entity without one would draw with nothing bound there.
    builder.instances = std::vector<GlyphInstance>{GlyphInstance{}};
    builder.without_shadows();
    entity_ = builder.build();
}

// Changes only instances_; the entity keeps its old glyphs until write runs.
void TextWidget::relayout() {
    instances_ = layout_text(*font_, text_, box_, size_, spacing_, scale_, align_);
}

void TextWidget::write(engine::Scene& scene) {
    const TextUniforms block{dim_, col_};
    // The same empty quad as in the constructor stands in when no glyph is left, for example after
    // the text is set to an empty string.
    if (instances_.empty()) {
        scene.set_entity_instances_and_uniforms(entity_, std::vector<GlyphInstance>{{}}, block);
    } else {
        scene.set_entity_instances_and_uniforms(entity_, instances_, block);
    }
}

void TextWidget::set_text(engine::Scene& scene, std::string_view text) {
    set_text(text);
    write(scene);
    dirty_ = false;
}

void TextWidget::set_text(std::string_view text) {
    text_ = std::string(text);
    relayout();
    dirty_ = true;
}

void TextWidget::set_color(std::int32_t state, const Rgba& color) {
    for (StateColor& entry : colors_) {
        if (entry.state != state) {
            continue;
        }
        // Asking for the colour already aimed at leaves a running transition alone. A new target
        // starts from the colour reached so far, so a change midway does not jump.
        if (entry.target != color) {
            entry.from = entry.current;
            entry.target = color;
            entry.start = clock_();
            dirty_ = true;
        }
        return;
    }
    // A state that had no colour gets this one at once: with no start time there is nothing to
    // blend from.
    colors_.push_back({std::nullopt, color, color, color, state});
    dirty_ = true;
}

void TextWidget::remove_entity(engine::Scene& scene) {
    scene.remove_entity(entity_);
}

void TextWidget::update(engine::Scene& scene, const UiNode& node) {
    const bool moved = node.visual_rect != box_;
    if (moved) {
        box_ = node.visual_rect;
        scale_ = node.scale;
        relayout();
    }
    // Tracks whether a transition is still under way after this step. The last step clears the
    // entry's start time, but dirty_ is set by then, so the final colour is written too.
    bool running = false;
    if (is_animating()) {
        const UiInstant now = clock_();
        for (StateColor& entry : colors_) {
            if (!entry.start) {
                continue;
            }
            const float progress = transition_progress(seconds_between(*entry.start, now));
            entry.current = mix(entry.from, entry.target, progress);
            dirty_ = true;
            if (progress >= 1.0f) {
                entry.start.reset();
            } else {
                running = true;
            }
        }
    }
    // Entries stand in the order their states were first given a colour, and the last one whose
    // state is not above the node's wins. With colours for states 0 and 2, a node in state 1 shows
    // that of 0.
    Rgba shown = colors_.front().current;
    for (const StateColor& entry : colors_) {
        if (entry.state <= node.state) {
            shown = entry.current;
        }
    }
    const glm::vec4 color(shown[0], shown[1], shown[2], shown[3]);
    // A widget whose colour, rectangle and text stand still costs no scene write.
    if (color == col_ && !moved && !running && !dirty_) {
        return;
    }
    col_ = color;
    dirty_ = false;
    write(scene);
}

// The copy keeps entity_, so it drives the entity with that id in the scene it is updated with;
// the font is shared, not copied.
std::unique_ptr<Widget> TextWidget::box_clone() const {
    return std::make_unique<TextWidget>(*this);
}

bool TextWidget::is_animating() const {
    return std::any_of(colors_.begin(), colors_.end(),
                       [](const StateColor& entry) { return entry.start.has_value(); });
}

}  // namespace core::base
