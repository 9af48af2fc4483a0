/*
 * Keeps each scene's camera data, frame descriptor sets and shadow map, and records the shadow
 * pass that fills the map. The setters only store values by scene id; the ensure methods create
 * the GPU objects, and the write, refresh and record methods use them for a frame. Frame sets
 * start with the default texture in binding 1 and receive the shadow map through bind_shadow_map,
 * which passes over sets a submitted frame may still read. Such sets catch up when
 * refresh_shadow_binding is called again, so a change of map can take several frames to reach
 * every swapchain image.
 */
#include "vulkan/scene_frames.h"

#include "vulkan/command_recorder.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/shadow_matrix.h"
#include "vulkan/vulkan_context.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace core::vulkan {

namespace {

// One 4x4 float matrix: 16 values of 4 bytes. It is both the size of the push constant and the
// part copied from the front of the shadow uniforms.
constexpr std::size_t kLightMatrixBytes = 64;

// A layout transition of a combined depth-stencil image normally has to name both aspects, so the
// shadow barrier asks this before choosing its aspect mask.
bool has_stencil(VkFormat format) {
    return format == VK_FORMAT_D16_UNORM_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// Whether no submitted frame may still read the frame sets of swapchain image `image`: no
// frame has drawn into it, or the fence of the slot that last did has signalled.
bool image_settled(const VulkanContext& ctx, std::size_t image) {
    if (image >= ctx.images_in_flight().size() || !ctx.images_in_flight()[image]) {
        return true;
    }
    const std::size_t slot = *ctx.images_in_flight()[image];
    if (slot >= ctx.in_flight_fences().size()) {
        return true;
    }
    const Device& device = *ctx.device();
    // This polls and never blocks. A fence that is not ready, or a query that fails, counts as
    // still in use, which merely puts the descriptor write off to a later call.
    return device.fns().vkGetFenceStatus(device.handle(), ctx.in_flight_fences()[slot].handle()) ==
           VK_SUCCESS;
}

}  // namespace

// Writes `binding` into binding 1 of every frame set of the scene that holds something else
// and that no frame in flight may read (a set in use must not be written). The others follow
// when their image is recorded next (refresh_shadow_binding).
void SceneFrames::bind_shadow_map(std::uint64_t scene_id, const BoundShadowMap& binding) {
    const auto sets = sets_.find(scene_id);
    if (sets == sets_.end()) {
        return;
    }
    for (std::size_t image = 0; image < sets->second.size(); ++image) {
        FrameSet& frame_set = sets->second[image];
        // A set passed over because it is busy keeps its old value in shadow_map, so the next call
        // sees the difference and tries again. A set that already matches costs no fence query and
        // no write.
        if (frame_set.shadow_map == binding || !image_settled(*context_, image)) {
            continue;
        }
        write_combined_image_sampler(frame_set.set, *context_->device(), 1, binding.view,
                                     binding.sampler);
        frame_set.shadow_map = binding;
    }
}

// Dereferences the context's default texture, so one has to exist whenever this is called.
BoundShadowMap SceneFrames::default_binding() const {
    return {context_->default_texture()->view(), context_->default_texture()->sampler()};
}

// The scene's target leaves the frame sets that are free to be written and waits out the
// release delay: frames in flight may still sample it, and the sets they use still name it
// until their images come round again.
void SceneFrames::release_shadow_target(std::uint64_t scene_id) {
    const auto target = targets_.find(scene_id);
    if (target == targets_.end()) {
        return;
    }
    bound_maps_.erase(scene_id);
    bind_shadow_map(scene_id, default_binding());
    context_->retire(std::move(target->second));
    // The entry now holds only a moved-from target; left in place, record_shadow_pass would still
    // find it and take it for a usable map.
    targets_.erase(target);
}

void SceneFrames::set_frame_uniforms(std::uint64_t scene_id, const FrameUboBytes& bytes) {
    ubo_data_[scene_id] = bytes;
}

void SceneFrames::set_shadow_light(std::uint64_t scene_id, const ShadowLight& light) {
    lights_[scene_id] = light;
}

void SceneFrames::set_shadow_uniforms(std::uint64_t scene_id, const ShadowUniformBytes& bytes) {
    shadow_uniforms_[scene_id] = bytes;
}

// The buffers are retired because frames in flight may still read them. The camera bytes, the
// light and the shadow target stay, but sets made afterwards start with the default texture and
// need ensure_shadow_resources or refresh_shadow_binding to get the map back.
void SceneFrames::forget_frame_sets(std::uint64_t scene_id) {
    if (auto buffers = uniform_buffers_.find(scene_id); buffers != uniform_buffers_.end()) {
        context_->retire(std::move(buffers->second));
        uniform_buffers_.erase(buffers);
    }
    sets_.erase(scene_id);
    bound_maps_.erase(scene_id);
}

// Unlike forget_frame_sets, this drops the buffer references at once with no release delay, so it
// depends on the device being idle. Stored camera bytes, lights and shadow targets survive.
void SceneFrames::forget_all_frame_sets() {
    sets_.clear();
    uniform_buffers_.clear();
    bound_maps_.clear();
}

namespace {

// The pointer refers to the element inside the map. Later insertions do not move it, since
// unordered_map keeps its elements in place, but erasing the key or clearing the map ends its
// life.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, std::uint64_t key) {
    const auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}

}  // namespace

const FrameUboBytes* SceneFrames::frame_uniforms(std::uint64_t scene_id) const {
    return find_in(ubo_data_, scene_id);
}

const ShadowLight* SceneFrames::shadow_light(std::uint64_t scene_id) const {
    return find_in(lights_, scene_id);
}

const ShadowUniformBytes* SceneFrames::shadow_uniforms(std::uint64_t scene_id) const {
    return find_in(shadow_uniforms_, scene_id);
}

const ShadowMapTarget* SceneFrames::shadow_map(std::uint64_t scene_id) const {
    return find_in(targets_, scene_id);
}

const std::vector<FrameSet>* SceneFrames::frame_sets(std::uint64_t scene_id) const {
    return find_in(sets_, scene_id);
}

const std::vector<std::shared_ptr<Buffer>>* SceneFrames::uniform_buffers(
    std::uint64_t scene_id) const {
    return find_in(uniform_buffers_, scene_id);
}

std::optional<BoundShadowMap> SceneFrames::bound_shadow_map(std::uint64_t scene_id) const {
    if (const BoundShadowMap* bound = find_in(bound_maps_, scene_id)) {
        return *bound;
    }
    return std::nullopt;
}

// Everything is built in local vectors and stored only once the last image has succeeded. A
// failure halfway therefore leaves the scene without frame sets, and the next call starts over
// from the first image. With 3 swapchain images a scene ends up with 3 buffers and 3 sets, both
// indexed by image.
util::Result<void> SceneFrames::ensure_frame_uniforms(std::uint64_t scene_id) {
    if (sets_.contains(scene_id)) {
        return util::Ok();
    }
    if (!context_->swapchain() || !context_->frame_set_allocator_ ||
        !context_->frame_set_layout() || !context_->default_texture()) {
        return util::Error::text("no swapchain for frame uniforms");
    }
    const std::shared_ptr<Device>& dev = context_->device();
    const std::uint32_t image_count = context_->swapchain()->image_count();
    std::vector<std::shared_ptr<Buffer>> buffers;
    std::vector<FrameSet> sets;
    buffers.reserve(image_count);
    sets.reserve(image_count);
    for (std::uint32_t image = 0; image < image_count; ++image) {
        auto buffer = Buffer::create(
            dev, kFrameUboSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (!buffer.ok()) {
            // Sets handed out so far go back with the allocator's next reset.
            return std::move(buffer).error();
        }
        KTRY_ASSIGN(auto set, context_->frame_set_allocator_->allocate(
                                  context_->frame_set_layout()->handle()));
        write_uniform_buffer(set, *dev, 0, *buffer);
        // Binding 1 gets a valid image right away, so the set can be used by scenes that have no
        // shadow map.
        write_combined_image_sampler(set, *dev, 1, context_->default_texture()->view(),
                                     context_->default_texture()->sampler());
        buffers.push_back(std::make_shared<Buffer>(std::move(buffer).value()));
        sets.push_back(FrameSet{set, context_->frame_set_layout(), default_binding()});
    }
    uniform_buffers_[scene_id] = std::move(buffers);
    sets_[scene_id] = std::move(sets);
    // The new sets hold the default texture, whatever the old ones held.
    bound_maps_.erase(scene_id);
    return util::Ok();
}

util::Result<void> SceneFrames::ensure_shadow_resources(std::uint64_t scene_id,
                                                        const ShadowLight& light) {
    auto target = targets_.find(scene_id);
    // A light asking for 2048 while the map is 1024 goes through the replacement; a light of the
    // same size keeps the existing target and only has its binding checked below.
    if (target == targets_.end() || target->second.size() != light.map_size) {
        // Refused before the old map is touched: a size the device cannot make keeps the
        // scene's current shadows.
        KTRY(check_shadow_map_size(*context_->device(), light.map_size));
        // The old entry has to leave targets_ first, because emplace does not replace an existing
        // key. If the creation that follows fails, the scene has no shadow map until a later call
        // succeeds.
        release_shadow_target(scene_id);
        KTRY_ASSIGN(auto created, ShadowMapTarget::create(context_->device(),
                                                          context_->shadow_render_pass()->handle(),
                                                          light.map_size, context_->depth_format(),
                                                          "engine_shadow_depth"));
        target = targets_.emplace(scene_id, std::move(created)).first;
    }

    (void)ensure_frame_uniforms(scene_id);

    const BoundShadowMap wanted{target->second.depth().view(), target->second.sampler()};
    // Without sets there is nothing to write, and nothing is recorded: the sets made later must
    // still get the map.
    if (!sets_.contains(scene_id)) {
        return util::Ok();
    }
    bind_shadow_map(scene_id, wanted);
    // Records the map the scene is meant to use, even if some sets were busy and still hold the
    // previous one.
    bound_maps_[scene_id] = wanted;
    return util::Ok();
}

// The binding is worked out from targets_ and not from bound_maps_, so sets that were remade with
// the default texture also get the scene's map. When nothing has changed, each set costs one
// comparison.
void SceneFrames::refresh_shadow_binding(std::uint64_t scene_id) {
    const auto target = targets_.find(scene_id);
    bind_shadow_map(scene_id,
                    target != targets_.end()
                        ? BoundShadowMap{target->second.depth().view(), target->second.sampler()}
                        : default_binding());
}

// Only the buffer of this image is written, since frames in flight may be reading those of the
// other images. Nothing happens when the scene has no bytes or no buffers yet, or when the index
// lies past the images the buffers were made for. The memory is host-coherent, so no flush is
// needed.
void SceneFrames::write_frame_uniforms(std::uint64_t scene_id, std::uint32_t image_index) {
    const auto data = ubo_data_.find(scene_id);
    const auto buffers = uniform_buffers_.find(scene_id);
    if (data == ubo_data_.end() || buffers == uniform_buffers_.end() ||
        image_index >= buffers->second.size()) {
        return;
    }
    // A failed map leaves last frame's values; the next frame tries again.
    (void)buffers->second[image_index]->upload_bytes(data->second);
}

// Goes from barrier to render pass to one draw per shadow caster. It begins its own render pass,
// so the command buffer must be recording and outside any other one.
void SceneFrames::record_shadow_pass(VkCommandBuffer cmd, std::uint64_t scene_id) const {
    const auto target_entry = targets_.find(scene_id);
    if (target_entry == targets_.end() || !context_->shadow_render_pass()) {
        return;
    }
    const ShadowMapTarget& target = target_entry->second;
    const DeviceFunctions& fns = context_->device()->fns();
    const std::uint32_t size = target.size();

    // Earlier frames may still be sampling the map in their fragment shaders, or writing it in
    // their own shadow pass: both must be done before this pass clears it.
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask =
        VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // An undefined old layout lets the driver discard the previous contents. That suits a map that
    // is redrawn in full, and it also covers the first use, when the image has no contents yet.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = target.depth().image();
    barrier.subresourceRange.aspectMask =
        VK_IMAGE_ASPECT_DEPTH_BIT |
        (has_stencil(context_->depth_format()) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    barrier.subresourceRange.levelCount = 1;
    barrier.subresourceRange.layerCount = 1;
    constexpr VkPipelineStageFlags kDepthTests =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    CommandRecorder(*context_->device(), cmd)
        .barrier(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | kDepthTests, kDepthTests, barrier);

    VkClearValue clear{};
    // 1.0 is the far end of the depth range, so texels that no caster covers hold the greatest
    // possible depth.
    clear.depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = context_->shadow_render_pass()->handle();
    begin.framebuffer = target.framebuffer();
    begin.renderArea = {{0, 0}, {size, size}};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Viewport and scissor are set here from the target's size, so they follow the map when a
    // light changes its resolution.
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size),
                              0.0f, 1.0f};
    fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {size, size}};
    fns.vkCmdSetScissor(cmd, 0, 1, &scissor);

    std::array<std::uint8_t, kLightMatrixBytes> light_vp{};
    // Stored shadow uniforms win: their first 64 of 128 bytes are used as the light matrix.
    // Without them the matrix is computed from the scene's light, or from a default ShadowLight if
    // it has none.
    if (const auto uniforms = shadow_uniforms_.find(scene_id); uniforms != shadow_uniforms_.end()) {
        std::memcpy(light_vp.data(), uniforms->second.data(), kLightMatrixBytes);
    } else {
        const auto light = lights_.find(scene_id);
        const glm::mat4 matrix =
            compute_shadow_light_matrix(light != lights_.end() ? light->second : ShadowLight{},
                                        glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        static_assert(sizeof(matrix) == kLightMatrixBytes);
        std::memcpy(light_vp.data(), &matrix, kLightMatrixBytes);
    }

    // Both pipelines must exist before anything is drawn. Otherwise, or when the object list
    // cannot be read, the render pass still begins and ends, so the map is cleared instead of
    // keeping an old picture.
    if (context_->shadow_pipeline() && context_->instanced_shadow_pipeline()) {
        if (const auto objects = context_->render_objects().read()) {
            const Pipeline* bound = nullptr;
            for (const auto& [id, object] : *objects) {
                // The object list is shared by all scenes, so the owner is taken from the id. An
                // object without a shadow descriptor set or vertex buffer has nothing that could
                // be bound and is passed over.
                if (object_owner(id) != scene_id || !object.visible || !object.casts_shadow ||
                    !object.shadow_set || !object.vertex_buffer) {
                    continue;
                }
                const bool instanced = object.instance_buffer != nullptr;
                // The shadow count can lower the number of instances but not raise it past what
                // the object has: with 100 instances, a shadow count of 30 draws 30 and one of 500
                // draws 100.
                const std::uint32_t instances =
                    instanced ? std::min(object.shadow_instance_count, object.instance_count)
                              : object.instance_count;
                if (instances == 0) {
                    continue;
                }
                const Pipeline& pipeline = instanced ? *context_->instanced_shadow_pipeline()
                                                     : *context_->shadow_pipeline();
                // Binds a pipeline only when it differs from the previous object's. Three plain
                // objects followed by an instanced one need two binds.
                if (bound != &pipeline) {
                    fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                          pipeline.pipeline());
                    bound = &pipeline;
                }
                const VkDescriptorSet set = object.shadow_set->handle();
                fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(),
                                            0, 1, &set, 0, nullptr);
                // The matrix is pushed again for each object, through the layout of the pipeline
                // in use, so it stays valid when the loop switches between the two pipelines.
                fns.vkCmdPushConstants(cmd, pipeline.layout(), VK_SHADER_STAGE_VERTEX_BIT, 0,
                                       kLightMatrixBytes, light_vp.data());
                const VkDeviceSize offset = 0;
                const VkBuffer vertex = object.vertex_buffer->handle();
                fns.vkCmdBindVertexBuffers(cmd, 0, 1, &vertex, &offset);
                if (instanced) {
                    const VkBuffer instances_buffer = object.instance_buffer->handle();
                    // Vertex binding 1 carries the per-instance data beside the mesh in binding 0;
                    // the plain pipeline is drawn with binding 0 alone.
                    fns.vkCmdBindVertexBuffers(cmd, 1, 1, &instances_buffer, &offset);
                }
                // Indices are read as 32-bit values, so the index buffer has to be filled that
                // way. Objects without one draw their vertices in order.
                if (object.index_buffer) {
                    fns.vkCmdBindIndexBuffer(cmd, object.index_buffer->handle(), 0,
                                             VK_INDEX_TYPE_UINT32);
                    fns.vkCmdDrawIndexed(cmd, object.index_count, instances, 0, 0, 0);
                } else {
                    fns.vkCmdDraw(cmd, object.vertex_count, instances, 0, 0);
                }
            }
        }
    }

    fns.vkCmdEndRenderPass(cmd);
}

// Each step does nothing when the scene lacks the entry, so calling this twice is harmless. Frame
// sets, camera bytes and stored shadow uniforms remain.
void SceneFrames::remove_shadow_light(std::uint64_t scene_id) {
    lights_.erase(scene_id);
    release_shadow_target(scene_id);
}

}  // namespace core::vulkan
