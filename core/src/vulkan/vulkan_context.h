#pragma once

#include <vulkan/vulkan_core.h>

#include "platform/window_handle_source.h"
#include "util/result.h"
#include "vulkan/capture_pending.h"
#include "vulkan/capture_slot.h"
#include "vulkan/capture_slots.h"
#include "vulkan/command_buffer.h"
#include "vulkan/command_pool.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/frame_loop_state.h"
#include "vulkan/framebuffer.h"
#include "vulkan/gpu_device.h"
#include "vulkan/gpu_timer.h"
#include "vulkan/instance.h"
#include "vulkan/loader.h"
#include "vulkan/material_generation_request.h"
#include "vulkan/materials.h"
#include "vulkan/mesh_jobs_state.h"
#include "vulkan/offscreen_image_file.h"
#include "vulkan/pipeline.h"
#include "vulkan/pipeline_build_context.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/pipeline_source.h"
#include "vulkan/pipelines.h"
#include "vulkan/preview_registry.h"
#include "vulkan/preview_targets.h"
#include "vulkan/procedural_textures.h"
#include "vulkan/records/offscreen_scene_desc.h"
#include "vulkan/records/render_object_desc.h"
#include "vulkan/records/render_target_anchor.h"
#include "vulkan/records/shadow_light.h"
#include "vulkan/render_object.h"
#include "vulkan/render_objects.h"
#include "vulkan/render_pass.h"
#include "vulkan/render_target.h"
#include "vulkan/render_target_regions.h"
#include "vulkan/render_target_registry.h"
#include "vulkan/renderer_settings.h"
#include "vulkan/resettable_descriptor_allocator.h"
#include "vulkan/scene_frames.h"
#include "vulkan/shadow_map_target.h"
#include "vulkan/surface.h"
#include "vulkan/swapchain.h"
#include "vulkan/sync.h"
#include "vulkan/texture.h"
#include "vulkan/unfinished_renders.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core::vulkan {

inline constexpr std::size_t kFramesInFlight = 3;

// Additions that only diagnostics and tests ask for (a debug messenger on the instance,
// wrappers around the loaded functions); the engine itself creates the context with none.
struct InstanceHooks {
    std::vector<std::string> extra_extensions;
    const void* next = nullptr;                // chained to VkInstanceCreateInfo; not owned
    GlobalFunctionsHook global_functions;      // applied to the library's functions once loaded
    InstanceFunctionsHook instance_functions;  // applied to the instance's functions once loaded
    DeviceFunctionsHook device_functions;      // applied to the device's functions once loaded
};

// The whole renderer state, owned by the render thread alone. Creation makes the core in
// order and leaves the rest empty; the members are declared in that order. What frames and
// messages fill in later is held by parts with state of their own (RenderObjects, SceneFrames,
// Materials, PreviewTargets, ProceduralTextures, CaptureSlots, Pipelines), which reach the
// core through the context they are given. The state is private: others read the core through
// const accessors and change it only through the operations below.
//
// Teardown: the pipeline builds are joined and the device is waited on; then the members go in
// reverse order: what frames and messages made (capture slots, procedural textures, previews,
// materials, pipelines with their joined builds, shadow maps and frame sets), the render
// objects with what waits for them, the pipeline cache, the GPU timer, the frame set layout, the
// shadow pipelines, the default texture, the descriptor allocators, the fences and
// semaphores, the framebuffers, the multisample and depth attachments, the shadow and main
// render passes, the command pools, the swapchain, the device's release queue and reference,
// the surface, and last the instance and library references. The logical device itself is
// destroyed with its last reference.
class VulkanContext {
  public:
    // Everything up to the empty per-frame state, with the renderer switches of `settings`;
    // frames take their scene previews from `previews`, which must outlive the context. The
    // first failure returns its error and releases what was made before it.
    static util::Result<std::unique_ptr<VulkanContext>> create(
        const platform::WindowHandleSource& source, const ViewRect& viewport,
        const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform,
        const RendererSettings& settings, PreviewRegistry& previews,
        const InstanceHooks& hooks = {});

    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    const std::shared_ptr<Device>& device() const { return gpu_.device; }
    const RendererSettings& settings() const { return settings_; }
    // Where frames take their scene previews from.
    PreviewRegistry& preview_registry() const { return *previews_; }
    // What a pipeline build is handed (the main pass, the frame layout, the cache).
    PipelineBuildContext build_context() const;
    // Device-idle wait; the result of vkDeviceWaitIdle. Only for teardown, a swapchain
    // rebuild and a context replaced on Init: anything else retires what it replaces.
    util::Result<void> wait_idle() const;
    // For every image of the current swapchain: the depth (and multisample) attachment and the
    // main pass's framebuffer, sized for the render rectangle.
    util::Result<void> create_image_attachments(const ViewRect& render_rect,
                                                VkSurfaceTransformFlagBitsKHR pre_transform);

    // ---- Frame loop (vulkan_context_frame_loop.cpp) ----
    // One frame: size check, pipeline installs, release queue, fences, acquire, record,
    // submit, present. VK_SUCCESS or VK_SUBOPTIMAL_KHR, else the error (out of date among
    // them).
    util::Result<VkResult> draw_frame(const std::vector<std::uint64_t>& active_scene_ids,
                                      const ViewRect& viewport, const ViewRect& render_rect,
                                      const ViewRect& insets);
    util::Result<void> recreate_swapchain(const ViewRect& viewport, const ViewRect& render_rect,
                                          VkSurfaceTransformFlagBitsKHR pre_transform);
    // The GPU time of the last frame whose timer was read, once: nothing again until the
    // timer of a later frame is read.
    std::optional<float> take_gpu_frame_ms() {
        return std::exchange(frame_.gpu_frame_ms, std::nullopt);
    }

    // ---- Frame recording (vulkan_context_record.cpp) ----
    util::Result<void> record_frame(std::uint32_t image_index,
                                    const std::vector<std::uint64_t>& active_scene_ids,
                                    float viewport_width, float viewport_height, float render_width,
                                    float render_height, const ViewRect& insets);
    // With a viewport size, draws hidden by a later one over the whole viewport are skipped.
    void draw_render_objects(VkCommandBuffer cmd, std::uint32_t image_index,
                             const std::vector<std::uint64_t>& owner_ids,
                             std::optional<VkExtent2D> viewport = std::nullopt);
    bool hides_earlier_draws(const RenderObject* object, const Pipeline* pipeline,
                             std::uint64_t owner, const VkExtent2D& viewport) const;

    // ---- Pipelines (the Pipelines part) ----
    util::Result<void> create_pipeline(PipelineDesc desc) {
        return pipelines_.create_pipeline(std::move(desc));
    }
    util::Result<Pipeline> build_pipeline_now(const PipelineDesc& desc) const {
        return pipelines_.build_pipeline_now(desc);
    }
    void finish_pipeline_builds() { pipelines_.finish_pipeline_builds(); }
    void destroy_pipeline(const std::string& name) { pipelines_.destroy_pipeline(name); }
    util::Result<Pipeline> build_compute_pipeline(
        std::span<const std::uint8_t> spirv, const SharedSetLayouts& set_layouts,
        const SetBindingLists& set_bindings, std::span<const VkPushConstantRange> ranges) const {
        return pipelines_.build_compute_pipeline(spirv, set_layouts, set_bindings, ranges);
    }
    util::Result<void> register_compute_pipeline(const std::string& name,
                                                 std::vector<std::uint8_t> spirv,
                                                 SharedSetLayouts set_layouts,
                                                 SetBindingLists set_bindings,
                                                 std::vector<VkPushConstantRange> ranges) {
        return pipelines_.register_compute_pipeline(name, std::move(spirv), std::move(set_layouts),
                                                    std::move(set_bindings), std::move(ranges));
    }
    std::uint64_t reload_shader(const SharedSpirv& old_spirv, const SharedSpirv& new_spirv) {
        return pipelines_.reload_shader(old_spirv, new_spirv);
    }
    bool has_pipeline(const std::string& name) const { return pipelines_.contains(name); }
    // Whether graphics pipelines are built on their own threads from now on (the settings'
    // choice until then).
    void set_async_pipeline_builds(bool async) { settings_.async_pipeline_builds = async; }

    // ---- Release queue ----
    // Releases the retired objects whose delay has passed at frame_counter (the frame loop
    // calls it right after raising the counter).
    void drain_release_queue() { gpu_.releases.release_due(frame_.frame_counter); }
    // Hands an object that frames in flight may still use to the device's release queue at
    // the current frame.
    template <class T>
    void retire(T object) {
        gpu_.releases.retire(frame_.frame_counter, std::move(object));
    }

    // ---- Offscreen rendering (vulkan_context_offscreen.cpp) ----
    // Draws `scene` into a texture of its own (viewport width × height) outside
    // the frame loop and waits for the GPU; with `save`, also writes the image file. Renders
    // given up before wait first: the queue runs them ahead of this one. A draw that outlives
    // its wait fails the render and is kept with all it uses until it ends.
    util::Result<Texture> render_offscreen(const OffscreenSceneDesc& scene,
                                           const std::array<float, 4>& viewport,
                                           const std::optional<OffscreenSave>& save);
    util::Result<Texture> render_offscreen_rgba(const OffscreenSceneDesc& scene,
                                                const std::array<float, 4>& viewport,
                                                const std::optional<std::filesystem::path>& path);
    util::Result<Texture> render_offscreen_to_file(const OffscreenSceneDesc& scene,
                                                   const std::array<float, 4>& viewport,
                                                   const std::filesystem::path& path,
                                                   bool drop_alpha);

    // ---- Frame capture (vulkan_context_capture.cpp) ----
    // Copies the colour target of the last submitted image into a free capture slot and
    // submits the copy. Nothing when no frame has been drawn into the current swapchain, the
    // frame is empty or every slot is busy; an error for a failed wait, allocation,
    // submission or map, and the text "capture slots busy during resize" while frames of an
    // older size are held.
    util::Result<std::optional<PendingCapture>> capture_frame();
    // Waits for the copy of every busy slot; the first error met.
    util::Result<void> wait_capture_slots();
    // Puts a returned slot back on the free list; an unknown or already free index, or one
    // whose buffer a frame or copy still holds, is ignored.
    void release_capture_slot(std::uint64_t slot);

    // A set from the long-lived pool, kept as long as the context.
    util::Result<VkDescriptorSet> allocate_descriptor_set(VkDescriptorSetLayout layout) {
        return descriptor_allocator_->allocate(layout);
    }
    // One primary command buffer from the compute family's pool; free it to that pool.
    util::Result<VkCommandBuffer> allocate_command_buffer();
    // The first `size` bytes of `source` into `destination` on the graphics queue, waited for
    // (set-up work). Text "Failed to copy buffer: {}".
    util::Result<void> copy_buffer(const Buffer& source, const Buffer& destination,
                                   VkDeviceSize size);

    // ---- Terrain mesh jobs (vulkan_context_mesh_jobs.cpp) ----
    // The render loop's step before a frame: retires finished surface-net jobs and height
    // probes and starts queued ones, for about 4 ms at most. What finished, for the caller to
    // announce (OctreeMeshReady, HeightProbeResult).
    MeshJobResults pump_mesh_jobs();
    // The surface net (chunk size 16, 8 slots) with its contour and density_fill pipelines,
    // made on first use. A new net registers every variant `keep` holds again and, with
    // `upload_edits`, receives every chunk of the process's edit store. Texts "Failed to init
    // SurfaceNet: {}" and "Failed to create density_fill pipeline: {}".
    util::Result<void> prepare_surface_net(bool upload_edits, const MeshVariantStore* keep);
    util::Result<void> ensure_density_fill_pipeline();
    // "surfacenet_hermite_{key}" and "density_fill_{key}", each built once, then named for the
    // key. Where the parameter block goes through the uniform buffer, SPIR-V that declares push
    // constants is refused.
    util::Result<void> register_hermite_variant(std::uint64_t key, const util::SharedBytes& spirv);
    util::Result<void> register_density_variant(std::uint64_t key, const util::SharedBytes& spirv);
    // The object net (chunk size 64, 3 slots) on the surface net's shared resources.
    util::Result<void> ensure_object_net(const MeshVariantStore* keep);
    // Into the shared object-parameter buffer at byte 4 x word_offset; nothing without a net.
    util::Result<void> upload_object_params(std::span<const std::uint8_t> bytes,
                                            std::uint32_t word_offset);
    // Copies the listed chunks' grids and table entries of the process's edit store
    // (TerrainEdits::instance) into the edit buffer; indices the store does not hold, or that
    // lie outside the buffer, are skipped. Nothing without a surface net.
    void upload_terrain_edits(std::span<const std::uint32_t> indices);
    void queue_surface_net_job(std::uint64_t object_id, std::uint64_t variant_key,
                               std::vector<std::uint8_t> params, bool priority);
    // Starts queued jobs, best first, while fewer than the job limit run. A job that cannot
    // start is logged "dispatch_surfacenet failed: {}" and dropped.
    void dispatch_surfacenet();
    // Queued jobs of these objects are dropped; jobs in flight still report.
    void cancel_mesh_jobs(std::span<const std::uint64_t> object_ids);
    void set_mesh_focus(std::array<float, 3> focus);
    // Queues the request and serves it with an idle probe, making probes as needed (at most
    // kMaxHeightProbes).
    util::Result<void> ensure_height_probes(HeightProbeRequest request);
    const MeshJobsState& mesh_jobs() const { return mesh_jobs_; }
    // Runs `spirv` ("body_probe", built once) over the points in batches on the object net's
    // last slot, waiting for each, and writes the file: u32 points, u32 values per point, the
    // values. Texts "object net missing", "no slot", and a busy slot; no file on failure.
    util::Result<void> probe_body(const util::SharedBytes& spirv, const util::SharedFloats& points,
                                  const std::filesystem::path& path, std::uint32_t flags,
                                  const MeshVariantStore* keep);

    // ---- Octree requests (vulkan_context_octree.cpp) ----
    // Hands the request to the octree mesher, making the surface net and the mesher (with the
    // message's "octree_vertex" and "octree_ring" SPIR-V) on first use, rebuilding their
    // pipelines when a later message brings other SPIR-V, and registering the request's
    // pipelines unless pipelines of their names exist. The mesher announces the mesh later.
    util::Result<void> request_octree_mesh(std::uint64_t object_id, const OctreeRequest& request,
                                           const util::SharedBytes& vertex_spirv,
                                           const util::SharedBytes& ring_spirv,
                                           const MeshVariantStore* keep);
    // The mesher's current buffers for the object with no counts; none without a mesher.
    std::optional<ReadyMesh> octree_current_mesh(std::uint64_t object_id) const;

    // ---- The core, read only (made by create; changed by the context and its parts) ----
    const std::shared_ptr<const VulkanLibrary>& library() const { return library_; }
    const std::shared_ptr<const Instance>& instance() const { return instance_; }
    const std::optional<Surface>& surface() const { return surface_; }
    const GpuDevice& gpu() const { return gpu_; }
    const std::optional<Swapchain>& swapchain() const { return swapchain_; }
    const std::optional<CommandPool>& graphics_command_pool() const {
        return graphics_command_pool_;
    }
    const std::vector<CommandBuffer>& command_buffers() const { return command_buffers_; }
    const std::optional<CommandPool>& compute_command_pool() const { return compute_command_pool_; }
    VkSampleCountFlagBits msaa_samples() const { return msaa_samples_; }
    const std::optional<RenderPass>& render_pass() const { return render_pass_; }
    VkFormat depth_format() const { return depth_format_; }
    const std::optional<RenderPassHandle>& shadow_render_pass() const {
        return shadow_render_pass_;
    }
    const std::vector<Texture>& depth_textures() const { return depth_textures_; }
    const std::vector<Texture>& multisample_textures() const { return multisample_textures_; }
    const std::vector<Framebuffer>& framebuffers() const { return framebuffers_; }
    const std::vector<Semaphore>& render_finished() const { return render_finished_; }
    const std::vector<Semaphore>& image_available() const { return image_available_; }
    const std::vector<Fence>& in_flight_fences() const { return in_flight_fences_; }
    const std::vector<std::optional<std::size_t>>& images_in_flight() const {
        return images_in_flight_;
    }
    const std::optional<DescriptorPoolAllocator>& descriptor_allocator() const {
        return descriptor_allocator_;
    }
    const std::optional<ResettableDescriptorAllocator>& frame_set_allocator() const {
        return frame_set_allocator_;
    }
    const std::optional<FreeableDescriptorAllocator>& object_set_allocator() const {
        return object_set_allocator_;
    }
    const std::shared_ptr<Texture>& default_texture() const { return default_texture_; }
    const std::optional<Pipeline>& shadow_pipeline() const { return shadow_pipeline_; }
    const std::optional<Pipeline>& instanced_shadow_pipeline() const {
        return instanced_shadow_pipeline_;
    }
    const std::shared_ptr<DescriptorSetLayout>& frame_set_layout() const {
        return frame_set_layout_;
    }
    const std::optional<GpuTimer>& gpu_timer() const { return gpu_timer_; }
    const std::optional<PipelineCache>& pipeline_cache() const { return pipeline_cache_; }
    const FrameLoopState& frame_loop() const { return frame_; }
    // The allocator of the per-scene frame sets (a swapchain rebuild resets it).
    ResettableDescriptorAllocator& frame_sets() { return *frame_set_allocator_; }
    // Makes the next rebuild run even with unchanged inputs, as an acquisition or presentation
    // that reports the swapchain out of date or suboptimal does.
    void request_swapchain_rebuild() { frame_.swapchain_rebuild_requested = true; }

    // ---- The parts ----
    RenderObjects& render_objects() { return render_objects_; }
    const RenderObjects& render_objects() const { return render_objects_; }
    SceneFrames& scene_frames() { return scene_frames_; }
    const SceneFrames& scene_frames() const { return scene_frames_; }
    Pipelines& pipelines() { return pipelines_; }
    const Pipelines& pipelines() const { return pipelines_; }
    Materials& materials() { return materials_; }
    const Materials& materials() const { return materials_; }
    PreviewTargets& preview_targets() { return preview_targets_; }
    const PreviewTargets& preview_targets() const { return preview_targets_; }
    ProceduralTextures& procedural_textures() { return procedural_textures_; }
    const ProceduralTextures& procedural_textures() const { return procedural_textures_; }
    CaptureSlots& frame_captures() { return frame_captures_; }
    const CaptureSlots& frame_captures() const { return frame_captures_; }

    // ---- For tests ----
    // Sets the frame counter as if the frames up to `frame` had been drawn and releases what
    // is due then, as the frame loop does right after raising the counter; for tests of
    // frame-deferred release and of the preview pool, which need no frame drawn.
    void skip_to_frame(std::uint64_t frame) {
        frame_.frame_counter = frame;
        drain_release_queue();
    }
    // Replaces the plain shadow pipeline and destroys the old one at once: only with no frame
    // in flight, for tests of what render objects do with its set layouts (none: nullopt or a
    // pipeline without layouts).
    void replace_shadow_pipeline(std::optional<Pipeline> pipeline) {
        shadow_pipeline_ = std::move(pipeline);
    }
    // Marks the per-image objects lost, as a failed swapchain rebuild leaves them: no frame is
    // recorded until a rebuild succeeds.
    void mark_frame_objects_lost() { frame_.frame_objects_valid = false; }

  private:
    // The parts that take descriptor sets from the core's allocators or mark its pipeline
    // cache; everything else reads the core through the accessors.
    friend class RenderObjects;
    friend class SceneFrames;
    friend class Pipelines;
    friend class Materials;

    VulkanContext(const RendererSettings& settings, PreviewRegistry& previews)
        : settings_(settings), previews_(&previews) {}

    util::Result<void> register_terrain_pipeline(const std::string& name,
                                                 std::span<const std::uint8_t> spirv,
                                                 std::span<const std::uint32_t> bindings);
    util::Result<void> dispatch_hermite(std::uint64_t object_id, std::uint64_t variant_key,
                                        std::vector<std::uint8_t> params,
                                        std::uint64_t slot_number);
    void poll_mesh_jobs(MeshJobResults& results);
    void dispatch_height_probe();
    util::Result<void> start_height_probe(std::size_t index, const HeightProbeRequest& request);
    void poll_height_probes(MeshJobResults& results);
    // Submits the image's recorded command buffer on the slot and presents the image; the
    // presentation's status, or the error of the reset, submission or presentation.
    util::Result<VkResult> submit_and_present(std::size_t slot, std::uint32_t image);

    RendererSettings settings_;
    PreviewRegistry* previews_;

    // ---- State, in creation order: the members go in reverse order (see Teardown) ----
    // Made by create, each from the ones before it.
    std::shared_ptr<const VulkanLibrary> library_;
    std::shared_ptr<const Instance> instance_;
    std::optional<Surface> surface_;
    GpuDevice gpu_;
    std::optional<Swapchain> swapchain_;
    std::optional<CommandPool> graphics_command_pool_;
    std::vector<CommandBuffer> command_buffers_;
    std::optional<CommandPool> compute_command_pool_;
    VkSampleCountFlagBits msaa_samples_ = VK_SAMPLE_COUNT_1_BIT;
    std::optional<RenderPass> render_pass_;
    VkFormat depth_format_ = VK_FORMAT_UNDEFINED;
    std::optional<RenderPassHandle> shadow_render_pass_;
    std::vector<Texture> depth_textures_;
    std::vector<Texture> multisample_textures_;
    std::vector<Framebuffer> framebuffers_;
    std::vector<Semaphore> render_finished_;
    std::vector<Semaphore> image_available_;
    std::vector<Fence> in_flight_fences_;
    // Per swapchain image: the frame slot whose fence guards it, while one does.
    std::vector<std::optional<std::size_t>> images_in_flight_;
    std::optional<DescriptorPoolAllocator> descriptor_allocator_;
    // The per-scene frame sets come from here: a swapchain rebuild drops them all, so after
    // its device-idle wait it resets this allocator rather than leaking sets into
    // descriptor_allocator's chain.
    std::optional<ResettableDescriptorAllocator> frame_set_allocator_;
    // Render objects' own and shadow sets and the material sets, returned one by one.
    std::optional<FreeableDescriptorAllocator> object_set_allocator_;
    std::shared_ptr<Texture> default_texture_;
    std::optional<Pipeline> shadow_pipeline_;
    std::optional<Pipeline> instanced_shadow_pipeline_;
    std::shared_ptr<DescriptorSetLayout> frame_set_layout_;
    std::optional<GpuTimer> gpu_timer_;
    std::optional<PipelineCache> pipeline_cache_;
    // The live render objects and what waits for them (descriptions whose pipeline is being
    // built, textures set before their object).
    RenderObjects render_objects_{*this};

    // Frame loop.
    FrameLoopState frame_;

    // The rest starts empty and fills as frames and messages come.

    // Frame uniforms and shadows, by scene id.
    SceneFrames scene_frames_{*this};

    // Pipelines by name, with their sources and the builds in flight (joined first of all by
    // the destructor).
    Pipelines pipelines_{*this};

    // Material sets and the material generator, by pipeline name.
    Materials materials_{*this};

    // Scene previews.
    PreviewTargets preview_targets_{*this};

    // Offscreen rendering and render objects: the textures made from registered procedural
    // textures, by name.
    ProceduralTextures procedural_textures_{*this};

    // Offscreen renders given up while their draw still runs, with all it uses.
    UnfinishedRenders unfinished_renders_;
    // Whether a render was saved to a file yet: tests may give the first one's draw a bound.
    bool saved_once_ = false;

    // Frame capture.
    CaptureSlots frame_captures_;

    // Declared last so that it goes first: its submissions and sets come from the pools and
    // the device above.
    MeshJobsState mesh_jobs_;
};

// Per swapchain image, the depth texture (and, multisampled, the colour texture) of the main
// pass, each at `extent`.
util::Result<std::vector<Texture>> create_depth_textures(const std::shared_ptr<Device>& device,
                                                         VkFormat depth_format, VkExtent2D extent,
                                                         VkSampleCountFlagBits samples,
                                                         std::size_t count);
util::Result<std::vector<Texture>> create_multisample_textures(
    const std::shared_ptr<Device>& device, VkFormat color_format, VkExtent2D extent,
    VkSampleCountFlagBits samples, std::size_t count);

// The views of `textures`, in order, for create_framebuffers.
std::vector<VkImageView> texture_views(const std::vector<Texture>& textures);

// The layout of set 0 of every pipeline with sets: binding 0 the frame uniforms (vertex and
// fragment), binding 1 the shadow map (fragment).
util::Result<DescriptorSetLayout> create_frame_set_layout(std::shared_ptr<Device> device);

}  // namespace core::vulkan
