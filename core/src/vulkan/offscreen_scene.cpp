/*
 * Builds all GPU objects for one offscreen render up front and then records them as a single
 * render pass. create makes the target, the camera's descriptor set, the pipelines and finally one
 * drawable for each entity that can be drawn; this order matters, since pipelines need the render
 * pass and drawables need the pipelines and the descriptor allocator. record only reads what
 * create stored. Scene data is copied into buffers on the way, so later changes to the description
 * do not show. Descriptor sets follow one scheme: the frame's first, the object's last, and a
 * material set between them when a pipeline has three.
 */
#include "vulkan/offscreen_scene.h"

#include "util/saturating.h"
#include "vulkan/pipeline_build_context.h"
#include "vulkan/pipeline_builder.h"

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace core::vulkan {

namespace {

constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Two 64-byte matrices and one vector of four floats: 2 x 64 + 16 = 144.
constexpr std::size_t kFrameBlockSize = 144;
constexpr std::size_t kMatrixSize = 64;
constexpr std::size_t kMaterialSlots = 8;
constexpr VkDeviceSize kMaterialBlockSize = 256;

// The buffer is exactly as large as the data, and Vulkan has no buffers of size zero, so callers
// must rule out empty input first.
util::Result<std::shared_ptr<Buffer>> filled_buffer(const std::shared_ptr<Device>& device,
                                                    std::span<const std::uint8_t> bytes,
                                                    VkBufferUsageFlags usage) {
    KTRY_ASSIGN(auto buffer, Buffer::create(device, bytes.size(), usage, kHostMemory));
    KTRY(buffer.upload_bytes(bytes));
    return std::make_shared<Buffer>(std::move(buffer));
}

// Tells whether the pipeline has this binding in this set; a set number beyond its list counts as
// no. build_drawables asks before each write to an object set, because writing a descriptor to a
// binding the layout lacks is invalid.
bool set_declares(const Pipeline& pipeline, std::size_t set, std::uint32_t binding) {
    const SetBindingLists& lists = pipeline.set_bindings();
    return set < lists.size() &&
           std::find(lists[set].begin(), lists[set].end(), binding) != lists[set].end();
}

util::Result<RenderPassHandle> create_target_pass(const std::shared_ptr<Device>& device,
                                                  VkFormat format) {
    VkAttachmentDescription color{};
    color.format = format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // The stencil operations have no effect on a colour format.
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    // An undefined initial layout lets the driver discard the old contents, which is fine because
    // the pass clears the image anyway. The pass leaves the image in the shader-read layout, so a
    // copy out of it has to start with a transition from there.
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    const VkResult result =
        device->fns().vkCreateRenderPass(device->handle(), &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return RenderPassHandle(device, pass);
}

}  // namespace

// The scene's own textures hide procedural ones of the same name. An unknown name gives null,
// which build_drawables replaces with the default texture.
std::shared_ptr<Texture> find_by_name_scoped(const OffscreenSceneDesc& scene,
                                             const TextureMap& procedural,
                                             const std::string& name) {
    if (auto own = scene.textures.find(name); own != scene.textures.end()) {
        return own->second;
    }
    if (auto found = procedural.find(name); found != procedural.end()) {
        return found->second;
    }
    return nullptr;
}

util::Result<OffscreenScene> OffscreenScene::create(
    std::shared_ptr<Device> device, const OffscreenSceneDesc& scene,
    const std::array<float, 4>& viewport, std::shared_ptr<DescriptorSetLayout> frame_layout,
    const std::shared_ptr<Texture>& default_texture, const TextureMap& procedural) {
    // Built in place, so a failure half-way releases what exists in the record's own order.
    OffscreenScene out;
    out.device_ = std::move(device);
    out.frame_layout_ = std::move(frame_layout);
    out.viewport_ = viewport;
    // The target comes first because it also makes the render pass that the pipelines are built
    // against. The descriptor allocator has to exist before the frame set and the drawables, which
    // both allocate from it.
    KTRY(out.build_target(viewport, scene.target_format));
    KTRY_ASSIGN(auto descriptors, DescriptorPoolAllocator::create(out.device_));
    out.descriptor_allocator_.emplace(std::move(descriptors));
    KTRY(out.build_frame_set(scene, *default_texture));
    KTRY(out.build_pipelines(scene));
    KTRY(out.build_drawables(scene, default_texture, procedural));
    return out;
}

// Releases users before what they use: drawables before pipelines, the framebuffer before the
// render pass and the image whose view it holds. Resetting device_ only gives up this object's
// share of the device. The GPU must have finished the recorded commands by then, since Vulkan
// forbids destroying objects still in use.
OffscreenScene::~OffscreenScene() {
    drawables_.clear();
    pipelines_.clear();
    material_sets_.clear();
    material_blocks_.clear();
    framebuffer_.reset();
    render_pass_.reset();
    device_.reset();
    target_.reset();
    descriptor_allocator_.reset();
    frame_layout_.reset();
    frame_block_.reset();
}

util::Result<void> OffscreenScene::build_target(const std::array<float, 4>& viewport,
                                                VkFormat format) {
    // Only the viewport's third and fourth values count, as width and height. A viewport of {10,
    // 20, 640, 480} gives a 640 x 480 target, and record draws from its corner, not from 10, 20.
    width_ = util::saturating_cast<std::uint32_t>(viewport[2]);
    height_ = util::saturating_cast<std::uint32_t>(viewport[3]);
    const VkPhysicalDeviceLimits& limits = device_->caps().properties.limits;
    // Image and framebuffer limits are separate in Vulkan and the target is bound by both: with an
    // image limit of 16384 and a framebuffer limit of 8192, a width of 10000 is refused here with
    // a readable text.
    const std::uint32_t widest = std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth);
    const std::uint32_t tallest = std::min(limits.maxImageDimension2D, limits.maxFramebufferHeight);
    if (width_ > widest || height_ > tallest) {
        return util::Error::text(fmt::format("Offscreen target {}x{} exceeds the device's {}x{}",
                                             width_, height_, widest, tallest));
    }
    // The usage flags cover drawing into the image, copying it out and sampling it; sampling also
    // has to be allowed because the render pass ends in the shader-read layout.
    const ImageDesc desc{
        .format = format,
        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .width = width_,
        .height = height_,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .with_sampler = true,
    };
    KTRY_ASSIGN(auto target, create_image(device_, desc));
    target_.emplace(std::move(target));

    KTRY_ASSIGN(render_pass_, create_target_pass(device_, format));

    // The framebuffer keeps only the raw view handle, so target_ has to outlive framebuffer_.
    const VkImageView view = target_->view();
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = render_pass_.handle();
    info.attachmentCount = 1;
    info.pAttachments = &view;
    info.width = width_;
    info.height = height_;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    const VkResult result =
        device_->fns().vkCreateFramebuffer(device_->handle(), &info, nullptr, &framebuffer);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    framebuffer_ = FramebufferHandle(device_, framebuffer);
    return util::Ok();
}

// Fills the one uniform block that all drawables share through set 0. The layout must have a
// uniform buffer at binding 0 and a combined image sampler at binding 1.
util::Result<void> OffscreenScene::build_frame_set(const OffscreenSceneDesc& scene,
                                                   const Texture& default_texture) {
    // The camera as the scene carries it: an offscreen render does not resize it to the image.
    const glm::mat4& view = scene.view;
    const glm::mat4& proj = scene.projection;
    const float light[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    std::array<std::uint8_t, kFrameBlockSize> bytes{};
    // glm keeps a matrix as 16 consecutive floats in column order, so each is copied whole: view
    // at byte 0, projection at 64 and the light vector at 128. Shaders have to declare the block
    // in this order.
    std::memcpy(bytes.data(), glm::value_ptr(view), kMatrixSize);
    std::memcpy(bytes.data() + kMatrixSize, glm::value_ptr(proj), kMatrixSize);
    std::memcpy(bytes.data() + 2 * kMatrixSize, light, sizeof light);
    KTRY_ASSIGN(frame_block_, filled_buffer(device_, bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));

    KTRY_ASSIGN(frame_set_, descriptor_allocator_->allocate(frame_layout_->handle()));
    write_uniform_buffer(frame_set_, *device_, 0, *frame_block_);
    // No shadow map here: binding 1 gets the stand-in texture.
    write_combined_image_sampler(frame_set_, *device_, 1, default_texture.view(),
                                 default_texture.sampler());
    return util::Ok();
}

// Builds the graphics pipelines only, as compute ones cannot run inside a render pass. One failing
// pipeline fails the whole scene, even if no entity uses it.
util::Result<void> OffscreenScene::build_pipelines(const OffscreenSceneDesc& scene) {
    PipelineBuildContext context;
    context.device = device_;
    context.frame_set_layout = frame_layout_;
    // A pipeline works only with a compatible render pass, so the pass and the sample count here
    // have to match what build_target set up.
    context.render_pass = render_pass_.handle();
    context.pipeline_cache = VK_NULL_HANDLE;
    context.samples = VK_SAMPLE_COUNT_1_BIT;
    for (const auto& [name, desc] : scene.pipelines) {
        if (desc.is_compute) {
            continue;
        }
        KTRY_ASSIGN(auto built, build_pipeline(context, desc));
        // Stored under the description's own name, which is what entities are matched against; if
        // two descriptions share a name, the later one stays.
        pipelines_.insert_or_assign(desc.name, std::move(built));
    }
    return util::Ok();
}

// Makes at most one material set for each pipeline name, shared by all drawables of that pipeline.
// The caller must have checked that the pipeline has three sets, because the layout at index 1 is
// taken unchecked.
util::Result<void> OffscreenScene::ensure_material_set(const std::string& pipeline_name,
                                                       const Pipeline& pipeline,
                                                       const Texture& default_texture) {
    if (material_sets_.contains(pipeline_name)) {
        return util::Ok();
    }
    KTRY_ASSIGN(auto set, descriptor_allocator_->allocate(pipeline.set_layouts()[1]->handle()));
    // All eight array elements get the default texture, so a shader may sample any slot without
    // meeting an unwritten descriptor.
    const std::vector<VkImageView> views(kMaterialSlots, default_texture.view());
    const std::vector<VkSampler> samplers(kMaterialSlots, default_texture.sampler());
    write_combined_image_sampler_array(set, *device_, 0, views, samplers);
    // Left unwritten: nothing in an offscreen render sets material values.
    KTRY_ASSIGN(auto block, Buffer::create(device_, kMaterialBlockSize,
                                           VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, kHostMemory));
    auto shared_block = std::make_shared<Buffer>(std::move(block));
    write_uniform_buffer(set, *device_, 1, *shared_block);
    material_sets_.emplace(pipeline_name, set);
    // A descriptor set does not keep its buffer alive, so the block is stored beside it for as
    // long as the scene exists.
    material_blocks_.emplace(pipeline_name, std::move(shared_block));
    return util::Ok();
}

// Turns entities into self-contained drawables in scene order, which is also the order record
// draws them in. Entities that are hidden, or name an unknown pipeline or mesh, are passed over
// silently, while a failed buffer or descriptor allocation ends the whole build.
util::Result<void> OffscreenScene::build_drawables(const OffscreenSceneDesc& scene,
                                                   const std::shared_ptr<Texture>& default_texture,
                                                   const TextureMap& procedural) {
    for (const OffscreenEntity& entity : scene.entities) {
        if (!entity.visible) {
            continue;
        }
        auto pipeline_at = pipelines_.find(entity.pipeline);
        auto mesh_at = scene.meshes.find(entity.mesh);
        if (pipeline_at == pipelines_.end() || mesh_at == scene.meshes.end()) {
            continue;
        }
        const Pipeline& pipeline = pipeline_at->second;
        const OffscreenMesh& mesh = mesh_at->second;
        // A mesh without vertex bytes (empty, or living on the GPU only) has nothing to draw
        // here; a zero-sized buffer would fail the whole render instead.
        if (mesh.vertices == nullptr || mesh.vertices->empty()) {
            continue;
        }

        OffscreenDrawable drawable;
        drawable.pipeline_name = entity.pipeline;
        // Each drawable gets its own copy of the mesh: three entities with the same mesh make
        // three vertex buffers.
        KTRY_ASSIGN(drawable.vertex_buffer,
                    filled_buffer(device_, *mesh.vertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
        drawable.vertex_count = mesh.vertex_count;

        // Without indices the index buffer stays null, and record takes that as the sign to draw
        // the vertices in plain order.
        if (mesh.indices != nullptr && !mesh.indices->empty()) {
            const std::vector<std::uint32_t>& list = *mesh.indices;
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(list.data()),
                list.size() * sizeof(std::uint32_t));
            KTRY_ASSIGN(drawable.index_buffer,
                        filled_buffer(device_, bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
            // The count is capped because a plain cast would wrap: 2^32 + 3 indices would become
            // 3.
            drawable.index_count = static_cast<std::uint32_t>(
                std::min<std::size_t>(list.size(), std::numeric_limits<std::uint32_t>::max()));
        }

        // An entity without instance data keeps the count a drawable starts with. One with data
        // and a count gets a buffer. One whose data is empty or whose count is zero ends up with
        // zero instances, which makes record skip it.
        if (entity.instances && !entity.instances->empty() && entity.instance_count != 0) {
            KTRY_ASSIGN(drawable.instance_buffer, filled_buffer(device_, *entity.instances,
                                                                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
            drawable.instance_count = entity.instance_count;
        } else if (entity.instances) {
            // Instanced with no instances: nothing to draw, and no buffer to bind.
            drawable.instance_count = 0;
        }

        // The model matrix comes first and the entity's own uniforms follow at byte 64, so 32
        // bytes of uniforms make a block of 96. The block is never empty, as the matrix is always
        // there.
        std::vector<std::uint8_t> block(kMatrixSize + entity.uniforms.size());
        const glm::mat4& model = entity.model;
        std::memcpy(block.data(), glm::value_ptr(model), kMatrixSize);
        if (!entity.uniforms.empty()) {
            std::memcpy(block.data() + kMatrixSize, entity.uniforms.data(), entity.uniforms.size());
        }
        KTRY_ASSIGN(drawable.uniform_buffer,
                    filled_buffer(device_, block, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));

        // A pipeline with a single set has only the frame's, so it gets no object set. Otherwise
        // the object's is the last: index 1 of two sets, or index 2 of three, where index 1 is the
        // material's.
        const std::size_t set_count = pipeline.set_layouts().size();
        if (set_count >= 2) {
            const std::size_t last = set_count - 1;
            KTRY_ASSIGN(drawable.object_set,
                        descriptor_allocator_->allocate(pipeline.set_layouts()[last]->handle()));
            if (set_declares(pipeline, last, 0)) {
                write_uniform_buffer(drawable.object_set, *device_, 0, *drawable.uniform_buffer);
            }
            if (set_declares(pipeline, last, 1)) {
                std::shared_ptr<Texture> chosen;
                if (entity.texture) {
                    chosen = find_by_name_scoped(scene, procedural, *entity.texture);
                }
                // Covers both an entity that names no texture and a name that neither map knows.
                if (chosen == nullptr) {
                    chosen = default_texture;
                }
                // A texture may come without a sampler of its own; a combined image sampler needs
                // one, so the default texture's is borrowed.
                const VkSampler sampler = chosen->sampler() != VK_NULL_HANDLE
                                              ? chosen->sampler()
                                              : default_texture->sampler();
                write_combined_image_sampler(drawable.object_set, *device_, 1, chosen->view(),
                                             sampler);
            }
        }
        if (set_count == 3) {
            KTRY(ensure_material_set(entity.pipeline, pipeline, *default_texture));
        }
        // Moving the drawable leaves its buffers where they are, because it holds them by shared
        // pointer; the descriptors written above stay valid.
        drawables_.push_back(std::move(drawable));
    }
    return util::Ok();
}

// Records the whole pass into a command buffer that must already be recording and outside any
// render pass. Nothing is allocated on the GPU or changed in the scene, but the scene has to live
// until the commands have run.
void OffscreenScene::record(VkCommandBuffer cmd) const {
    const DeviceFunctions& fns = device_->fns();
    VkClearValue clear{};
    // Pixels that no drawable covers stay black with an alpha of zero.
    clear.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass_.handle();
    begin.framebuffer = framebuffer_.handle();
    begin.renderArea = {{0, 0}, {width_, height_}};
    begin.clearValueCount = 1;
    begin.pClearValues = &clear;
    fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);

    // The viewport keeps the size as floats while the scissor uses the converted whole numbers, so
    // a fractional size scales the image but never draws beyond the target.
    const VkViewport viewport{0.0f, 0.0f, viewport_[2], viewport_[3], 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {width_, height_}};
    fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
    fns.vkCmdSetScissor(cmd, 0, 1, &scissor);

    for (const OffscreenDrawable& drawable : drawables_) {
        if (!drawable.visible) {
            continue;
        }
        auto found = pipelines_.find(drawable.pipeline_name);
        if (found == pipelines_.end()) {
            continue;
        }
        const Pipeline& pipeline = found->second;
        const std::size_t set_count = pipeline.set_layouts().size();
        // Drawing with an object set that was never allocated would be invalid, so such a drawable
        // is skipped, as is one with zero instances.
        if ((set_count > 1 && drawable.object_set == VK_NULL_HANDLE) ||
            drawable.instance_count == 0) {
            continue;
        }
        fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline());
        if (set_count > 0) {
            // The sets are bound in one call starting at index 0, so their place in the vector is
            // their set number: the frame's is 0 and the material's 1.
            std::vector<VkDescriptorSet> sets{frame_set_};
            if (set_count == 3) {
                if (auto material = material_sets_.find(drawable.pipeline_name);
                    material != material_sets_.end()) {
                    sets.push_back(material->second);
                }
            }
            fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0,
                                        static_cast<std::uint32_t>(sets.size()), sets.data(), 0,
                                        nullptr);
        }
        if (set_count > 1) {
            // The object's set is the pipeline's last one, wherever that is.
            fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(),
                                        static_cast<std::uint32_t>(set_count - 1), 1,
                                        &drawable.object_set, 0, nullptr);
        }
        const VkDeviceSize offset = 0;
        const VkBuffer vertices = drawable.vertex_buffer->handle();
        fns.vkCmdBindVertexBuffers(cmd, pipeline.vertex_binding(), 1, &vertices, &offset);
        if (drawable.instance_buffer) {
            const VkBuffer instances = drawable.instance_buffer->handle();
            fns.vkCmdBindVertexBuffers(cmd, pipeline.instance_binding(), 1, &instances, &offset);
        }
        // The index type has to match the 32-bit list that build_drawables uploaded. Both draws
        // use the same instance count, so instancing works with and without indices.
        if (drawable.index_buffer) {
            fns.vkCmdBindIndexBuffer(cmd, drawable.index_buffer->handle(), 0, VK_INDEX_TYPE_UINT32);
            fns.vkCmdDrawIndexed(cmd, drawable.index_count, drawable.instance_count, 0, 0, 0);
        } else {
            fns.vkCmdDraw(cmd, drawable.vertex_count, drawable.instance_count, 0, 0);
        }
    }
    // Ending the pass also moves the target to its final shader-read layout, the one that later
    // commands have to expect.
    fns.vkCmdEndRenderPass(cmd);
}

}  // namespace core::vulkan
