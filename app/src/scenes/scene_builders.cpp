/*
 * Makes the drawable part of a scene and the widget that drives it. The builders go through
 * build_quad_entity, which shares meshes and pipelines by name, creates one entity and returns its
 * id for the widget to keep. Some kinds have a builder of their own; nineteen others differ only
 * in name and fragment shader, so they come from a table and go through build_shader_scene.
 */
#include "scenes/scene_builders.h"

#include <array>
#include <random>
#include <string>

#include "embedded/app_assets.h"
#include "engine/scene.h"
#include "engine/unit_quad.h"
#include "scenes/noise.h"
#include "scenes/scene_quad.h"

namespace drelvane {

namespace {

using core::util::EmbeddedBlob;
namespace assets = embedded::app_assets;

// The mesh and pipeline are looked up by name alone. A second call with the same name but other
// shaders or another texture would silently reuse the first pipeline, so a name must stand for one
// combination.
std::uint64_t build_quad_entity(core::engine::Scene& scene, std::string_view name,
                                const EmbeddedBlob& vertex, const EmbeddedBlob& fragment,
                                SceneTexture texture) {
    if (texture == SceneTexture::Noise) {
        create_noise_texture();
    }
    const std::string mesh = std::string(name) + "_mesh";
    const std::string pipeline = std::string(name) + "_pipeline";
    if (!scene.meshes.contains(mesh)) {
        scene.add_mesh(core::engine::unit_quad_mesh(mesh));
    }
    if (!scene.pipelines.contains(pipeline)) {
        scene.add_pipeline(scene_quad_pipeline(pipeline, vertex, fragment, texture));
    }
    auto builder = scene.entity(mesh, pipeline);
    // The pipeline declares a sampler binding only for Noise, so the texture is attached under the
    // same condition; the two must change together.
    if (texture == SceneTexture::Noise) {
        builder.with_texture(kNoiseTexture);
    }
    builder.without_shadows();
    return builder.build();
}

std::uint64_t build_quad_entity(core::engine::Scene& scene, std::string_view name,
                                const EmbeddedBlob& fragment, SceneTexture texture) {
    return build_quad_entity(scene, name, scene_quad_vertex_shader(), fragment, texture);
}

// Uniform in [0, 1) from the top 24 bits of a draw, one generator per thread.
float random_unit() {
    // One generator per thread needs no lock, and seeding it from random_device gives each thread
    // its own sequence.
    thread_local std::mt19937 generator{std::random_device{}()};
    // A float holds 24 bits exactly and 16777216 is 2 to the 24th, so the largest result is
    // 16777215 / 16777216 and rounding can't produce 1.
    return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
}

// Given to the lava lamp and tiles widgets when they are made; build_scene then sets their idle
// colour to its panel colour before spawning them.
constexpr core::base::Rgba kSceneColor = {0.0f, 0.02f, 0.0f, 1.0f};

// Indexed by scene id minus Aurora's id, so the rows must follow the enum from Aurora (10) to
// Facets (28) without a gap. For example, HexGrid has id 22 and must stand at index 12.
const std::array<ShaderSceneSource, 19> kShaderScenes = {{
    {"aurora", assets::aurora_frag},
    {"caustics", assets::caustics_frag},
    {"snowfall", assets::snowfall_frag},
    {"nebula", assets::nebula_frag},
    {"event_horizon", assets::event_horizon_frag},
    {"kaleidoscope", assets::kaleidoscope_frag},
    {"meteor_shower", assets::meteor_shower_frag},
    {"fireworks", assets::fireworks_frag},
    {"ink", assets::ink_frag},
    {"jellyfish", assets::jellyfish_frag},
    {"valley", assets::valley_frag},
    {"dusk_tide", assets::dusk_tide_frag},
    {"hex_grid", assets::hex_grid_frag},
    {"rain", assets::rain_frag},
    {"papercut", assets::papercut_frag},
    {"halo", assets::halo_frag},
    {"vines", assets::vines_frag},
    {"damask", assets::damask_frag},
    {"facets", assets::facets_frag},
}};

}  // namespace

const EmbeddedBlob& scene_quad_vertex_shader() {
    return assets::scene_quad_vert;
}

const ShaderSceneSource* shader_scene_source(SceneKind kind) {
    const std::uint8_t id = scene_id(kind);
    // The range is tested before the subtraction because an id below 10 would give a negative
    // offset, and Korvel (29) would land one past the last row.
    if (id < scene_id(SceneKind::Aurora) || id > scene_id(SceneKind::Facets)) {
        return nullptr;
    }
    // Points into a table that lives as long as the process, so the caller may keep the pointer
    // and must not free it.
    return &kShaderScenes[id - scene_id(SceneKind::Aurora)];
}

YinYangWidget build_yinyang(core::engine::Scene& scene) {
    return YinYangWidget(
        build_quad_entity(scene, "yinyang", assets::yinyang_frag, SceneTexture::None));
}

PlasmaRingWidget build_plasma_ring(core::engine::Scene& scene) {
    return PlasmaRingWidget(
        build_quad_entity(scene, "plasma_ring", assets::plasma_ring_frag, SceneTexture::None));
}

LoveWidget build_love(core::engine::Scene& scene) {
    return LoveWidget(build_quad_entity(scene, "love", assets::love_frag, SceneTexture::None));
}

LavaWidget build_lava(core::engine::Scene& scene) {
    return LavaWidget(build_quad_entity(scene, "lava", assets::lava_frag, SceneTexture::None));
}

LavaLampWidget build_lava_lamp(core::engine::Scene& scene) {
    return LavaLampWidget(kSceneColor, build_quad_entity(scene, "lava_lamp", assets::lava_lamp_frag,
                                                         SceneTexture::Noise));
}

TilesWidget build_tiles(core::engine::Scene& scene) {
    return TilesWidget(kSceneColor,
                       build_quad_entity(scene, "tiles", assets::tiles_frag, SceneTexture::None));
}

FireWidget build_fire(core::engine::Scene& scene) {
    return FireWidget(build_quad_entity(scene, "fire", assets::fire_frag, SceneTexture::None));
}

// The mesh and pipeline are shared between cloud scenes, but each call draws its own seeds. The
// first three are spread over [0, 256), while the fourth stays in [0, 1).
CloudsWidget build_clouds(core::engine::Scene& scene) {
    const std::uint64_t entity =
        build_quad_entity(scene, "clouds", assets::clouds_frag, SceneTexture::Noise);
    std::array<float, 4> seeds{};
    for (std::size_t i = 0; i < 3; ++i) {
        seeds[i] = 256.0f * random_unit();
    }
    seeds[3] = random_unit();
    return CloudsWidget(seeds, entity);
}

WarpWidget build_warp(core::engine::Scene& scene) {
    return WarpWidget(build_quad_entity(scene, "warp", assets::warp_frag, SceneTexture::None));
}

// Requests the noise texture for each scene, whether or not its shader samples it, so one pipeline
// layout serves the whole table.
ShaderSceneWidget build_shader_scene(core::engine::Scene& scene, std::string_view name,
                                     const EmbeddedBlob& vertex, const EmbeddedBlob& fragment) {
    return ShaderSceneWidget(build_quad_entity(scene, name, vertex, fragment, SceneTexture::Noise));
}

}  // namespace drelvane
