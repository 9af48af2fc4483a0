/*
 * Keeps one descriptor set, uniform buffer and slot array per material pipeline, and fills the
 * slots with textures painted by compute pipelines. A generation run paints its pairs one after
 * another, blocking on a fence for each, builds their mips on the graphics queue, and only then
 * binds the results. Binding never edits a live set: it writes a fresh one and retires the old one
 * with its textures. Requests whose pipelines do not exist yet wait in a list, which the owner has
 * to drain by calling the processing method.
 */
#include "vulkan/materials.h"

#include "vulkan/command_recorder.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/material_generator.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/submission.h"
#include "vulkan/sync.h"
#include "vulkan/vulkan_context.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace core::vulkan {

namespace {

// Frees a command buffer of the compute pool however the dispatch ends.
class PooledCommandBuffer {
  public:
    PooledCommandBuffer(const CommandPool& pool, VkCommandBuffer handle)
        : pool_(pool), handle_(handle) {}
    ~PooledCommandBuffer() {
        const Device& device = pool_.device();
        // When the device says that it may not destroy objects, the buffer is left allocated.
        if (!device.may_destroy()) {
            return;
        }
        device.fns().vkFreeCommandBuffers(device.handle(), pool_.handle(), 1, &handle_);
    }
    PooledCommandBuffer(const PooledCommandBuffer&) = delete;
    PooledCommandBuffer& operator=(const PooledCommandBuffer&) = delete;

    VkCommandBuffer handle() const { return handle_; }

  private:
    // Held by reference, so the pool must outlive this guard.
    const CommandPool& pool_;
    VkCommandBuffer handle_;
};

VkImageView storage_view_of(const Texture& texture) {
    // A one-level texture has no separate level-0 view; its own view is that level.
    return texture.storage_view() != VK_NULL_HANDLE ? texture.storage_view() : texture.view();
}

// Hands the whole image (in GENERAL) from one queue family to another; recorded once on each
// side with the access of that side.
VkImageMemoryBarrier family_handover(const Texture& texture, std::uint32_t from, std::uint32_t to,
                                     VkAccessFlags src_access, VkAccessFlags dst_access) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = src_access;
    barrier.dstAccessMask = dst_access;
    // Equal layouts make this a pure ownership transfer. Vulkan requires the release and the
    // acquire to name the same layouts, families and range, which is why both are built here.
    barrier.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = from;
    barrier.dstQueueFamilyIndex = to;
    barrier.image = texture.image();
    // Every level changes owner, not just the painted one, because the graphics queue goes on to
    // fill the rest of the chain.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, texture.desc().mip_levels, 0, 1};
    return barrier;
}

}  // namespace

util::Result<void> Materials::ensure_material_set(const std::string& pipeline_name) {
    // A repeated call stops here, so textures bound since the first call are not reset to the
    // default.
    if (sets_.contains(pipeline_name)) {
        return util::Ok();
    }
    auto found = context_->pipelines().find(pipeline_name);
    if (found == context_->pipelines().end()) {
        return util::Error::text("pipeline missing");
    }
    const Pipeline& pipeline = found->second;
    // This reports success without creating an entry, so callers must still look the set up and
    // cope with its absence.
    if (pipeline.set_layouts().size() != 3) {
        return util::Ok();
    }
    KTRY_ASSIGN(auto set, context_->object_set_allocator_->allocate(pipeline.set_layouts()[1]));
    const Device& device = *context_->gpu().device;
    // All eight array elements are written, so a shader that samples a slot nobody filled reads
    // the default texture and not an undefined descriptor.
    const std::vector<VkImageView> views(kMaterialTextureSlots,
                                         context_->default_texture()->view());
    const std::vector<VkSampler> samplers(kMaterialTextureSlots,
                                          context_->default_texture()->sampler());
    write_combined_image_sampler_array(set.handle(), device, 0, views, samplers);

    // Host-coherent memory lets the CPU write the block without explicit flushes.
    KTRY_ASSIGN(auto buffer, Buffer::create(context_->gpu().device, kMaterialUniformSize,
                                            VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    auto uniforms = std::make_shared<Buffer>(std::move(buffer));
    write_uniform_buffer(set.handle(), device, 1, *uniforms);

    // The maps are touched only after the steps that can return an error, so a failed call leaves
    // no partial entry and a later call starts over. The three maps gain their entries together.
    sets_.emplace(pipeline_name, std::move(set));
    uniforms_.insert_or_assign(pipeline_name, std::move(uniforms));
    MaterialSlots slots;
    slots.fill(context_->default_texture());
    textures_.try_emplace(pipeline_name, slots);
    return util::Ok();
}

// Checks the generator first, then handles each pair in full: create, move to GENERAL, dispatch,
// wait, hand over, build mips. An error at any point returns at once, and the textures made so far
// are released with the local vectors.
util::Result<std::vector<NamedTexture>> Materials::generate_material_textures(
    const MaterialGenerationRequest& request) {
    auto found = context_->pipelines().find(request.generator_name);
    if (found == context_->pipelines().end()) {
        return util::Error::text("material generator pipeline missing");
    }
    const Pipeline& generator = found->second;
    if (generator.set_layouts().empty()) {
        return util::Error::text("material generator descriptor set layout missing");
    }
    // Binding a graphics pipeline at the compute bind point is not something a driver forgives.
    if (generator.bind_point() != Pipeline::kComputeBindPoint) {
        return util::Error::text("material generator pipeline is not a compute pipeline");
    }
    const VkDescriptorSetLayout set_layout = generator.set_layouts().front()->handle();
    const Device& device = *context_->gpu().device;
    const DeviceFunctions& fns = device.fns();
    const std::uint32_t compute_family = context_->compute_command_pool()->queue_family_index();
    const std::uint32_t graphics_family = context_->graphics_command_pool()->queue_family_index();
    // Images owned by one queue family need an explicit transfer before another family may rely on
    // their contents. With a shared family both barriers are skipped.
    const bool handover = compute_family != graphics_family;
    const std::uint32_t groups = material_dispatch_groups(request.size);

    std::vector<NamedTexture> made;
    std::vector<MaterialSlotTexture> slots;
    made.reserve(request.params.size() * 2);
    slots.reserve(request.params.size() * 2);
    for (const MaterialTexturePair& pair : request.params) {
        std::array<std::shared_ptr<Texture>, 2> textures;
        for (std::shared_ptr<Texture>& texture : textures) {
            KTRY_ASSIGN(auto created,
                        create_image(context_->gpu().device, material_texture_desc(request.size)));
            texture = std::make_shared<Texture>(std::move(created));
        }
        for (const std::shared_ptr<Texture>& texture : textures) {
            // Storage images are written in GENERAL. Starting from UNDEFINED discards the old
            // contents, which is fine for an image that has just been created.
            KTRY(transition_image_layout(*texture, *context_->compute_command_pool(),
                                         context_->gpu().compute, VK_IMAGE_LAYOUT_UNDEFINED,
                                         VK_IMAGE_LAYOUT_GENERAL));
        }

        KTRY_ASSIGN(auto set, context_->descriptor_allocator_->allocate(set_layout));
        // Binding 0 is the pair's first texture and binding 1 its second, matching the names and
        // slots recorded at the end of the loop.
        write_storage_image(set, device, 0, storage_view_of(*textures[0]));
        write_storage_image(set, device, 1, storage_view_of(*textures[1]));

        KTRY_ASSIGN(auto allocated, context_->allocate_command_buffer());
        const PooledCommandBuffer cmd(*context_->compute_command_pool(), allocated);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        KTRY(util::vk_check(fns.vkBeginCommandBuffer(cmd.handle(), &begin)));
        fns.vkCmdBindPipeline(cmd.handle(), VK_PIPELINE_BIND_POINT_COMPUTE, generator.pipeline());
        fns.vkCmdBindDescriptorSets(cmd.handle(), VK_PIPELINE_BIND_POINT_COMPUTE,
                                    generator.layout(), 0, 1, &set, 0, nullptr);
        const MaterialPushBlock push = material_push_block(pair, request.size);
        fns.vkCmdPushConstants(cmd.handle(), generator.layout(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                               kMaterialPushConstantBytes, push.data());
        // For a size of 512 this is 64 × 64 groups, and with 8 × 8 invocations each that makes one
        // invocation per texel.
        fns.vkCmdDispatch(cmd.handle(), groups, groups, 1);
        if (handover) {
            // The release half. Its destination access is 0 because visibility on the other queue
            // is set up by the acquire half.
            const std::array<VkImageMemoryBarrier, 2> release = {
                family_handover(*textures[0], compute_family, graphics_family,
                                VK_ACCESS_SHADER_WRITE_BIT, 0),
                family_handover(*textures[1], compute_family, graphics_family,
                                VK_ACCESS_SHADER_WRITE_BIT, 0)};
            CommandRecorder(device, cmd.handle())
                .barrier(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                         release);
        }
        KTRY(util::vk_check(fns.vkEndCommandBuffer(cmd.handle())));
        KTRY_ASSIGN(auto fence, Fence::create(context_->gpu().device, false));
        KTRY(submit_commands(device, context_->gpu().compute, cmd.handle(),
                             {.fence = fence.handle()}));
        // The wait puts the release before the acquire without a semaphore. It also has to come
        // before the end of this iteration, where cmd frees its buffer, since a buffer may not be
        // freed while it is still executing.
        KTRY(fence.wait());

        if (handover) {
            // The mip blits on the graphics queue read what the compute family wrote.
            const std::array<VkImageMemoryBarrier, 2> take = {
                family_handover(*textures[0], compute_family, graphics_family, 0,
                                VK_ACCESS_TRANSFER_READ_BIT),
                family_handover(*textures[1], compute_family, graphics_family, 0,
                                VK_ACCESS_TRANSFER_READ_BIT)};
            // The acquire half, recorded on the graphics queue. It must be submitted before
            // generate_mipmaps touches the images there.
            KTRY(run_single_time_commands(
                *context_->graphics_command_pool(), context_->gpu().graphics,
                [&](const CommandRecorder& commands) {
                    commands.barrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                     VK_PIPELINE_STAGE_TRANSFER_BIT, take);
                }));
        }
        // Image blits need a queue with graphics support, so the mips are not built on the compute
        // queue.
        for (const std::shared_ptr<Texture>& texture : textures) {
            KTRY(texture->generate_mipmaps(*context_->graphics_command_pool(),
                                           context_->gpu().graphics, VK_IMAGE_LAYOUT_GENERAL));
        }

        made.push_back({pair.first_name, textures[0]});
        made.push_back({pair.second_name, textures[1]});
        slots.push_back({pair.first_slot, textures[0]});
        slots.push_back({pair.second_slot, textures[1]});
    }

    // Binding once after the last pair means that a failure midway leaves the material's slots as
    // they were, and that the whole request costs a single set replacement.
    KTRY(bind_material_textures(request.material_name, slots));
    return made;
}

util::Result<void> Materials::bind_material_textures(
    const std::string& material_name, const std::vector<MaterialSlotTexture>& slots) {
    KTRY(ensure_material_set(material_name));
    auto cache = textures_.find(material_name);
    // This is the path taken for a pipeline without exactly three set layouts: ensure_material_set
    // succeeded but stored nothing.
    if (cache == textures_.end()) {
        return util::Error::text("missing material slot cache");
    }
    auto set = sets_.find(material_name);
    auto uniforms = uniforms_.find(material_name);
    if (set == sets_.end() || uniforms == uniforms_.end()) {
        return util::Error::text("missing material set");
    }
    // The changes go into a copy, so if the allocation below fails the cache still matches the set
    // in use.
    MaterialSlots textures = cache->second;
    assign_material_slots(textures, slots);

    // Frames in flight may still sample the current set and the textures it is about to lose.
    KTRY_ASSIGN(auto fresh, context_->object_set_allocator_->allocate(set->second.layout()));
    std::array<VkImageView, kMaterialTextureSlots> views{};
    std::array<VkSampler, kMaterialTextureSlots> samplers{};
    // A new set starts with no contents, so unchanged slots are written too. No slot is null here:
    // ensure_material_set fills them all, and assign_material_slots skips entries without a
    // texture.
    for (std::size_t slot = 0; slot < kMaterialTextureSlots; ++slot) {
        views[slot] = textures[slot]->view();
        samplers[slot] = textures[slot]->sampler();
    }
    write_combined_image_sampler_array(fresh.handle(), *context_->gpu().device, 0, views, samplers);
    // The same uniform buffer is attached again, so values already written to it carry over to the
    // fresh set.
    write_uniform_buffer(fresh.handle(), *context_->gpu().device, 1, *uniforms->second);

    // The set goes before the textures it names.
    struct RetiredMaterial {
        // Members are destroyed in reverse order of declaration, so set has to stay below
        // textures.
        MaterialSlots textures;
        PooledDescriptorSet set;
    };
    // Each exchange installs the new value and hands the old one to the retired object, so lookups
    // see the fresh set from here on while the old one stays alive.
    context_->retire(RetiredMaterial{std::exchange(cache->second, std::move(textures)),
                                     std::exchange(set->second, std::move(fresh))});
    return util::Ok();
}

void Materials::defer_material_generation(MaterialGenerationRequest request) {
    pending_.push_back(std::move(request));
}

util::Result<std::vector<GeneratedMaterialTexture>>
Materials::process_pending_material_generations() {
    // Taking the whole list first lets requests be put back into pending_ during the loop without
    // being visited again in this pass.
    std::vector<MaterialGenerationRequest> waiting = std::exchange(pending_, {});
    std::vector<GeneratedMaterialTexture> out;
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        MaterialGenerationRequest& request = waiting[index];
        // Both pipelines are needed: the generator to paint, and the material pipeline for the set
        // layout that receives the result.
        if (!context_->has_pipeline(request.material_name) ||
            !context_->has_pipeline(request.generator_name)) {
            pending_.push_back(std::move(request));
            continue;
        }
        util::Result<std::vector<NamedTexture>> made = generate_material_textures(request);
        if (!made.ok()) {
            // Only the failed request is given up: the ones behind it still wait their turn.
            for (std::size_t later = index + 1; later < waiting.size(); ++later) {
                pending_.push_back(std::move(waiting[later]));
            }
            return std::move(made).error();
        }
        for (NamedTexture& texture : *made) {
            // The material name is copied, not moved, because each texture of the request needs
            // it.
            out.push_back(
                {std::move(texture.name), std::move(texture.texture), request.material_name});
        }
    }
    return out;
}

namespace {

// The pointer leads into the map itself. An unordered_map keeps it valid when other keys are
// added, and a later bind changes the value behind it.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found != map.end() ? &found->second : nullptr;
}

}  // namespace

const PooledDescriptorSet* Materials::material_set(const std::string& pipeline_name) const {
    return find_in(sets_, pipeline_name);
}

const Buffer* Materials::material_uniforms(const std::string& pipeline_name) const {
    const std::shared_ptr<Buffer>* found = find_in(uniforms_, pipeline_name);
    return found != nullptr ? found->get() : nullptr;
}

const MaterialSlots* Materials::material_textures(const std::string& pipeline_name) const {
    return find_in(textures_, pipeline_name);
}

}  // namespace core::vulkan
