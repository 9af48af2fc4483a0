#include "support/scene_shader_render.h"

#include "engine/camera_orthographic.h"
#include "interaction_uniforms.h"
#include "noise.h"
#include "vulkan/offscreen_image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace korvel_test {

std::filesystem::path scene_png_dir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KORVEL_BINARY_DIR) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

drelvane::ObjectParams idle_params(ShaderSize size, float time, glm::vec4 bg) {
    const core::base::Rect node{0.0f, 0.0f, float(size.width), float(size.height)};
    drelvane::ObjectParams params;
    params.dim = {node.width, node.height, 0.0f, time};
    params.interaction =
        drelvane::compute_interaction_uniforms(core::engine::InteractionState{}, node, node, {});
    params.bg = bg;
    return params;
}

drelvane::ObjectParams tapped(drelvane::ObjectParams params, glm::vec2 at, float age) {
    auto& u = params.interaction;
    u.ripples[0] = {at.x, at.y, age, std::exp(-0.9f * age)};
    u.event.x = 0.45f * std::exp(-2.4f * age);
    u.event.y = age;
    u.touch = {at.x, at.y, 0.0f, 0.0f};
    u.extra.z = 1.0f;
    return params;
}

drelvane::ObjectParams held(drelvane::ObjectParams params, glm::vec2 at, float seconds) {
    auto& u = params.interaction;
    u.event.x = 1.0f;
    u.event.y = 100.0f;
    u.touch = {at.x, at.y, 0.0f, 0.0f};
    u.extra.w = seconds;
    return params;
}

drelvane::ObjectParams unlocked(drelvane::ObjectParams params, float age) {
    params.interaction.event.z = age;
    params.interaction.extra.y = age;
    return params;
}

core::engine::Scene quad_scene(const QuadShader& shader, ShaderSize size,
                               const drelvane::ObjectParams& params) {
    core::engine::Scene scene(
        1, core::engine::CameraOrthographic(0.0f, 0.0f, float(size.width), float(size.height),
                                            -1.0f, 1.0f, 0.0f, true));
    const std::string mesh = shader.slug + "_mesh";
    const std::string pipeline = shader.slug + "_pipeline";
    scene.add_mesh(drelvane::unit_quad_mesh(mesh));
    scene.add_pipeline(drelvane::scene_quad_pipeline(pipeline, shader.fragment, shader.texture));
    auto entity = scene.entity<drelvane::ObjectParams>(mesh, pipeline);
    if (shader.texture == drelvane::SceneTexture::Noise) {
        drelvane::create_noise_texture();
        entity.with_texture(drelvane::kNoiseTexture);
    }
    entity.uniform = params;
    entity.transform.translation = {0.0f, 0.0f, shader.raised ? 1.0f : 0.0f};
    entity.transform.scale = {float(size.width), float(size.height), 1.0f};
    entity.casts_shadow = false;
    entity.build();
    return scene;
}

std::uint8_t channel(const Pixels& p, ShaderSize size, std::uint32_t x, std::uint32_t y, int c) {
    return p[(std::size_t(y) * size.width + x) * 4 + c];
}

int pixel_difference(const Pixels& a, const Pixels& b, std::size_t pixel) {
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        d = std::max(d, std::abs(int{a[pixel * 4 + c]} - int{b[pixel * 4 + c]}));
    }
    return d;
}

double changed_share(const Pixels& a, const Pixels& b, int steps) {
    std::size_t changed = 0;
    const std::size_t count = a.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        changed += pixel_difference(a, b, i) > steps ? 1 : 0;
    }
    return double(changed) / double(count);
}

void SceneShaderFixture::SetUp() {
    VulkanFixture::SetUp();
    if (HasFatalFailure()) {
        return;
    }
    auto made = OffscreenSceneRender::create(device(), command_pool(), queue());
    ASSERT_TRUE(made.ok()) << made.error().name();
    renderer_.emplace(std::move(made).value());
}

void SceneShaderFixture::TearDown() {
    renderer_.reset();
    VulkanFixture::TearDown();
}

Pixels SceneShaderFixture::render(const QuadShader& shader, ShaderSize size,
                                  const drelvane::ObjectParams& params, const std::string& tag,
                                  const std::string& folder) {
    auto pixels = renderer_->render(quad_scene(shader, size, params), size.width, size.height);
    EXPECT_TRUE(pixels.ok()) << pixels.error().name();
    if (!pixels.ok()) {
        return {};
    }
    const std::filesystem::path path =
        scene_png_dir(folder) / (shader.slug + "_" + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + "_" + tag + ".png");
    EXPECT_TRUE(core::vulkan::write_image_file(path, *pixels, size.width, size.height, 4).ok());
    return std::move(pixels).value();
}

}  // namespace korvel_test
