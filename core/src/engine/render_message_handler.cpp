/*
 * Carries out one engine message on the render thread and reports whether the thread should go on.
 * The message's kind selects a branch at compile time, and kinds that need a Vulkan context are
 * dropped while the slot is empty. Init, Execute and ViewportChanged can fill the slot through
 * recreate_surface; other handlers use it to change pipelines, objects and scene uniforms, and
 * send finished textures and notices to the main thread through the hub. Failures are logged and
 * still count as handled; only Shutdown, alone or inside a batch, gives false.
 */
#include "engine/render_message_handler.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

#include "engine/font_atlas_render.h"
#include "engine/offscreen_description.h"
#include "engine/render_terrain_messages.h"
#include "engine/scene.h"
#include "platform/path_text.h"
#include "util/log.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/material_generator.h"
#include "vulkan/render_target_registry.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::render_thread";

// Folds over the list with ||, so it is true only for an exact type match; conversions do not
// count.
template <class M, class... Kinds>
inline constexpr bool is_one_of = (std::is_same_v<M, Kinds> || ...);

// Kinds the render thread receives but has nothing to do with.
template <class M>
inline constexpr bool kIgnored =
    is_one_of<M, msg::Tick, msg::FramePresented, msg::WindowEvent, msg::Pointer, msg::Presence,
              msg::RawDeviceInput, msg::Resize, msg::RefreshViewport, msg::Back, msg::SetViewport,
              msg::Reserved, msg::ShaderReloaded, msg::OctreeMeshReady, msg::TextureReady,
              msg::UiDrag, msg::UiClick, msg::MaterialReady, msg::HeightProbeResult,
              msg::CaptureSaved, msg::CaptureFrame>;

// Kinds that work without a context; every other one is dropped while there is none.
template <class M>
inline constexpr bool kContextFree =
    is_one_of<M, msg::Init, msg::Execute, msg::Pause, msg::Shutdown, msg::ViewportChanged,
              msg::ActiveScenes, msg::Batch, msg::SetFrameCapture>;

// Terrain meshing kinds, handled in render_terrain_messages.cpp.
template <class M>
inline constexpr bool kTerrain =
    is_one_of<M, msg::RegisterHermiteVariant, msg::UploadObjectParams, msg::BodyProbe,
              msg::RegisterDensityVariant, msg::DispatchSurfaceNet, msg::EnsureHeightProbes,
              msg::CancelMeshJobs, msg::SetMeshFocus, msg::UploadTerrainEdits>;

// Packs view, projection and light back to back; this order is the byte layout of the uniform
// block. The assertion ties the three sizes to the block size, so the copies neither run past the
// array nor leave a tail unset.
vulkan::FrameUboBytes frame_uniform_bytes(const msg::SceneCamera& camera) {
    static_assert(sizeof(camera.view) + sizeof(camera.projection) +
                      sizeof(camera.light_dir_intensity) ==
                  vulkan::kFrameUboSize);
    vulkan::FrameUboBytes bytes{};
    std::uint8_t* at = bytes.data();
    std::memcpy(at, &camera.view, sizeof(camera.view));
    at += sizeof(camera.view);
    std::memcpy(at, &camera.projection, sizeof(camera.projection));
    at += sizeof(camera.projection);
    std::memcpy(at, &camera.light_dir_intensity, sizeof(camera.light_dir_intensity));
    return bytes;
}

// Every failed operation is logged with its name; the message counts as handled either way.
void log_failure(const util::Result<void>& result, const char* operation) {
    if (!result.ok()) {
        KLOG_ERROR(kTarget, "{} failed: {}", operation, result.error());
    }
}

void log_failure(const util::Result<void>& result, const char* operation, const char* what,
                 std::uint64_t id) {
    if (!result.ok()) {
        KLOG_ERROR(kTarget, "{} failed for {} {}: {}", operation, what, id, result.error());
    }
}

// Lives for a single handle_render_message call and holds references to the caller's state, so a
// context made by one message is there for the next.
class Handler {
  public:
    Handler(const MessageHub& hub, ContextSlot& context, EngineSharedLock& shared,
            vulkan::MeshVariantStore* keep)
        : hub_(hub), context_(context), shared_(shared), keep_(keep) {}

    // Chooses the branch per message type at compile time. A new kind must be listed in kIgnored
    // or kTerrain or get a handle overload, otherwise this does not compile. A kind that needs no
    // context must also be listed in kContextFree, or it is silently dropped before the first
    // surface exists.
    template <class M>
    bool dispatch([[maybe_unused]] const M& message) {
        if constexpr (kIgnored<M>) {
            return true;
        } else if constexpr (std::is_same_v<M, msg::RequestOctree>) {
            // Without a context the request is dropped and no answer is sent from here.
            if (context_) {
                handle_octree_request(message, *context_, hub_, keep_);
            }
            return true;
        } else if constexpr (kTerrain<M>) {
            if (context_) {
                handle_terrain_message(message, *context_, keep_);
            }
            return true;
        } else {
            if constexpr (!kContextFree<M>) {
                if (!context_) {
                    return true;
                }
            }
            return handle(message);
        }
    }

  private:
    // Dereferences the slot unchecked. Dispatch has tested it for kinds outside kContextFree;
    // handlers of context-free kinds must test context_ themselves, as Shutdown does.
    vulkan::VulkanContext& ctx() { return *context_; }

    // Shared by RenderOffscreen and CaptureScene. A message without a scene becomes an ordinary
    // error, so both callers log it like a failed render.
    util::Result<vulkan::Texture> render_snapshot(
        const SceneSnapshot& scene, const std::array<float, 4>& rect,
        const std::optional<vulkan::OffscreenSave>& save) {
        if (!scene) {
            return util::Error::text("The message carries no scene");
        }
        return ctx().render_offscreen(offscreen_description(*scene), rect, save);
    }

    // Starts over with a new window: everything tied to the old device is released, then a fresh
    // context is attempted.
    bool handle(const msg::Init&) {
        // Emptying the slot first makes recreate_surface below take its creation path instead of
        // rebuilding the old swapchain.
        ContextSlot old = std::move(context_);
        // Nothing made from the old device may outlive it: the atlas texture goes first.
        vulkan::store_font_atlas_texture(nullptr);
        KLOG_INFO(kTarget, "Render thread: Font atlas cleared for context reset");
        vulkan::clear_ready_previews();
        if (old) {
            // The GPU must have finished with the old device's objects before they are destroyed.
            // A failed wait is logged and the context is dropped all the same.
            log_failure(old->wait_idle(), "wait_idle");
            KLOG_INFO(kTarget, "Render thread: Old context dropped during Init");
            old.reset();
        }
        // Stays false until Execute is handled with a context in place.
        write_shared(shared_)->render_ready = false;
        // The main thread stored the message's window source before passing it on.
        recreate_surface(hub_, context_, shared_);
        // Also sent when the surface was deferred; the Execute handler then tries once more. With
        // a context present, a repeated Execute just sets the flags again and checks the atlas.
        hub_.send(MessageTarget::All, msg::Execute{});
        return true;
    }

    // Starts or resumes drawing. It creates the context if there is none yet, then publishes the
    // ready state and makes sure the font atlas exists.
    bool handle(const msg::Execute&) {
        if (!context_) {
            KLOG_INFO(kTarget, "Render thread: Execute signal received, initializing context.");
            recreate_surface(hub_, context_, shared_);
            // recreate_surface returns nothing, so the slot itself tells whether a context came
            // out of it.
            if (!context_) {
                return true;  // the flags stay: nothing can be drawn either way
            }
        }
        {
            const VkPhysicalDeviceLimits& limits = context_->device()->caps().properties.limits;
            auto state = write_shared(shared_);
            state->paused = false;
            state->render_ready = true;
            // An image drawn into must satisfy the image limit and both framebuffer limits, so the
            // smallest counts: 16384, 16384 and 8192 give 8192.
            state->max_image_size =
                std::min({limits.maxImageDimension2D, limits.maxFramebufferWidth,
                          limits.maxFramebufferHeight});
        }
        // Copied out after the write guard above has gone. The read guard ends with this
        // statement, so the atlas is built without holding the lock.
        const FontAtlasSceneSource atlas = read_shared(shared_)->font_atlas_scene;
        ensure_font_atlas(*context_, atlas);
        return true;
    }

    // Keeps the context, so a later Execute has only the flags to flip and the atlas to check.
    bool handle(const msg::Pause&) {
        KLOG_INFO(kTarget, "Render thread: Pause signal received.");
        auto state = write_shared(shared_);
        state->paused = true;
        state->render_ready = false;
        return true;
    }

    // Waits for the GPU so that the caller can tear down the context afterwards. The false result
    // is what stops the thread.
    bool handle(const msg::Shutdown&) {
        if (context_) {
            log_failure(ctx().wait_idle(), "wait_idle");
        }
        KLOG_INFO(kTarget, "Render thread shutting down.");
        return false;
    }

    bool handle(const msg::ViewportChanged&) {
        recreate_surface(hub_, context_, shared_);
        return true;
    }

    // The ids are worked out before the lock is taken, which is then held just for the move.
    bool handle(const msg::ActiveScenes& m) {
        std::vector<std::uint64_t> ids = vulkan::ids_with_render_targets(m.scene_ids);
        write_shared(shared_)->active_scene_ids = std::move(ids);
        return true;
    }

    bool handle(const msg::RenderTargets& m) {
        ctx().preview_targets().set_target_placements(m.placements);
        return true;
    }

    // Each inner message goes through the full dispatch, nested batches included, and is checked
    // against the context as it is at that moment. An Execute early in the batch can therefore
    // enable the messages after it. A Shutdown in the middle ends the batch, and the messages
    // behind it are not run.
    bool handle(const msg::Batch& m) {
        for (const EngineMessage& inner : m.messages) {
            if (!handle_render_message(inner, hub_, context_, shared_, keep_)) {
                return false;
            }
        }
        return true;
    }

    bool handle(const msg::SceneCamera& m) {
        log_failure(ctx().scene_frames().ensure_frame_uniforms(m.scene_id), "ensure_frame_uniforms",
                    "scene", m.scene_id);
        ctx().scene_frames().set_frame_uniforms(m.scene_id, frame_uniform_bytes(m));
        return true;
    }

    bool handle(const msg::SceneLight& m) {
        // Any value other than 1 removes the scene's shadow light.
        if (m.has_light == 1) {
            ctx().scene_frames().set_shadow_light(m.scene_id, m.light);
        } else {
            ctx().scene_frames().remove_shadow_light(m.scene_id);
        }
        return true;
    }

    bool handle(const msg::SceneShadow& m) {
        ctx().scene_frames().set_shadow_uniforms(m.scene_id, m.shadow_uniforms);
        return true;
    }

    // Besides creating the pipeline, this retries material generations that GenerateMaterial had
    // to put off because a pipeline was missing.
    bool handle(const msg::AddPipeline& m) {
        if (auto created = ctx().create_pipeline(m.desc); !created.ok()) {
            KLOG_ERROR(kTarget, "Failed to add pipeline {}: {}", m.desc.name, created.error());
            return true;
        }
        auto generated = ctx().materials().process_pending_material_generations();
        if (!generated.ok()) {
            KLOG_ERROR(kTarget, "Failed to process pending material generations: {}",
                       generated.error());
            return true;
        }
        // One material can own several textures. The set reduces them to one MaterialReady per
        // material, sent after all the textures: two textures of the same material give two
        // TextureReady, then one MaterialReady.
        std::set<std::string> materials;
        for (vulkan::GeneratedMaterialTexture& made : *generated) {
            hub_.send(MessageTarget::Main,
                      msg::TextureReady{std::move(made.texture_name), std::move(made.texture)});
            materials.insert(std::move(made.material_name));
        }
        for (const std::string& material : materials) {
            hub_.send(MessageTarget::Main, msg::MaterialReady{material});
        }
        return true;
    }

    bool handle(const msg::RemovePipeline& m) {
        ctx().destroy_pipeline(m.name);
        return true;
    }

    bool handle(const msg::CreateRenderObject& m) {
        log_failure(ctx().render_objects().create_render_object(m.desc), "create_render_object",
                    "object", m.desc.id);
        return true;
    }

    // Takes buffers that already live on the GPU, where CreateRenderObject takes a full
    // description.
    bool handle(const msg::CreateGpuRenderObject& m) {
        auto created = ctx().render_objects().create_gpu_render_object(
            m.object_id, m.pipeline_name, m.vertex_buffer, m.index_buffer, m.index_count,
            m.uniform_bytes, m.visible, m.casts_shadow);
        if (!created.ok()) {
            KLOG_ERROR(kTarget, "create_gpu_render_object failed: {}", created.error());
        }
        return true;
    }

    bool handle(const msg::DestroyRenderObject& m) {
        ctx().render_objects().destroy_render_object(m.object_id);
        return true;
    }

    bool handle(const msg::UpdateUniforms& m) {
        log_failure(ctx().render_objects().update_object_uniforms(m.object_id, m.bytes),
                    "update_object_uniforms", "object", m.object_id);
        return true;
    }

    bool handle(const msg::UpdateVertices& m) {
        log_failure(
            ctx().render_objects().update_object_vertices(m.object_id, m.vertex_count, m.vertices),
            "update_object_vertices", "object", m.object_id);
        return true;
    }

    bool handle(const msg::UpdateIndices& m) {
        log_failure(
            ctx().render_objects().update_object_indices(m.object_id, m.index_count, m.indices),
            "update_object_indices", "object", m.object_id);
        return true;
    }

    bool handle(const msg::UpdateInstances& m) {
        log_failure(ctx().render_objects().update_object_instances(
                        m.object_id, m.instance_count, m.shadow_instance_count, m.instances),
                    "update_object_instances", "object", m.object_id);
        return true;
    }

    bool handle(const msg::SetVisibility& m) {
        // A failure here is logged at debug level, not as an error like the other object updates.
        if (auto set = ctx().render_objects().set_object_visibility(m.object_id, m.visible);
            !set.ok()) {
            KLOG_DEBUG(kTarget, "Could not update visibility for {}: {}", m.object_id, set.error());
        }
        return true;
    }

    // Pipelines are matched by the old SPIR-V. The main thread hears of the reload only if at
    // least one pipeline used it.
    bool handle(const msg::ReloadShader& m) {
        const std::uint64_t count = ctx().reload_shader(m.old_spirv, m.new_spirv);
        if (count > 0) {
            KLOG_INFO(kTarget, "shader reloaded in {} pipeline(s)", count);
            hub_.send(MessageTarget::Main, msg::ShaderReloaded{});
        } else {
            KLOG_WARN(kTarget, "recompiled shader is not used by any registered pipeline");
        }
        return true;
    }

    // Renders a scene into a texture, binds it to the object and announces it by name. After a
    // failed render nothing is bound and no TextureReady is sent.
    bool handle(const msg::RenderOffscreen& m) {
        std::optional<vulkan::OffscreenSave> save;
        if (m.output_path) {
            // The second field is the one CaptureScene fills from save_rgb; here it is off.
            save = vulkan::OffscreenSave{*m.output_path, false};
        }
        auto rendered = render_snapshot(m.scene, m.rect, save);
        if (!rendered.ok()) {
            KLOG_ERROR(kTarget, "Failed offscreen render: {}", rendered.error().description());
            return true;
        }
        // Shared because the render object and the main thread both hold on to it. The bind gets a
        // copy of the pointer, and the message takes the last one by move.
        auto texture = std::make_shared<vulkan::Texture>(std::move(rendered).value());
        // A failed bind does not stop the announcement, so the main thread still receives the
        // texture.
        if (auto bound = ctx().render_objects().set_object_texture(m.object_id, texture);
            !bound.ok()) {
            KLOG_ERROR(kTarget, "Failed to auto-bind offscreen texture: {}", bound.error());
        }
        hub_.send(MessageTarget::Main, msg::TextureReady{m.texture_name, std::move(texture)});
        return true;
    }

    // Here the file is what matters: the rendered texture is released when the handler returns.
    bool handle(const msg::CaptureScene& m) {
        auto rendered =
            render_snapshot(m.scene, m.rect, vulkan::OffscreenSave{m.output_path, m.save_rgb});
        if (!rendered.ok()) {
            KLOG_ERROR(kTarget, "Failed to capture scene to {}: {}",
                       platform::path_to_utf8(m.output_path), rendered.error());
        }
        // Sent either way: the capture tool waits for it to move on to its next shot.
        hub_.send(MessageTarget::Main, msg::CaptureSaved{m.output_path});
        return true;
    }

    bool handle(const msg::CreateMaterialGenerator& m) {
        // Makes repeated messages for one name harmless, since the pipeline is built once.
        if (ctx().has_pipeline(m.name)) {
            return true;
        }
        // A failed set-up registers nothing, so the next message for this name tries again.
        const auto bindings = vulkan::material_generator_bindings();
        auto layout = vulkan::DescriptorSetLayout::create(ctx().device(), bindings);
        if (!layout.ok()) {
            KLOG_ERROR(kTarget, "Failed to create material generator descriptor set layout: {}",
                       layout.error());
            return true;
        }
        // The message is const, so its SPIR-V is copied before being moved on. A null pointer
        // turns into an empty vector, leaving registration to report the outcome.
        std::vector<std::uint8_t> spirv = m.spirv ? *m.spirv : std::vector<std::uint8_t>{};
        auto registered = ctx().register_compute_pipeline(
            m.name, std::move(spirv),
            {std::make_shared<vulkan::DescriptorSetLayout>(std::move(layout).value())}, {{0, 1}},
            {vulkan::material_generator_push_range()});
        if (!registered.ok()) {
            KLOG_ERROR(kTarget, "Failed to create material generator compute pipeline: {}",
                       registered.error());
        }
        return true;
    }

    // Runs at once if both the material's pipeline and the generator's exist, otherwise the
    // request is queued.
    bool handle(const msg::GenerateMaterial& m) {
        vulkan::MaterialGenerationRequest request{m.generator_name, m.material_name, m.params,
                                                  m.size};
        if (!ctx().has_pipeline(m.material_name) || !ctx().has_pipeline(m.generator_name)) {
            // Tried again after every AddPipeline.
            ctx().materials().defer_material_generation(std::move(request));
            return true;
        }
        auto generated = ctx().materials().generate_material_textures(request);
        if (!generated.ok()) {
            KLOG_ERROR(kTarget, "Failed to generate material textures: {}", generated.error());
            return true;
        }
        // Textures go out before MaterialReady, so they are already on their way when the material
        // is declared ready.
        for (vulkan::NamedTexture& made : *generated) {
            hub_.send(MessageTarget::Main,
                      msg::TextureReady{std::move(made.name), std::move(made.texture)});
        }
        hub_.send(MessageTarget::Main, msg::MaterialReady{m.material_name});
        return true;
    }

    // Needs no context, so capture can be switched on before the first surface exists.
    bool handle(const msg::SetFrameCapture& m) {
        auto state = write_shared(shared_);
        state->frame_capture = m.enabled;
        // Logged under the lock, so the line and the flag change are seen in one order.
        KLOG_INFO(kTarget, "Render thread: Frame capture {}.", m.enabled ? "enabled" : "disabled");
        return true;
    }

    const MessageHub& hub_;
    ContextSlot& context_;
    EngineSharedLock& shared_;
    // Not used here beyond handing it to the octree and terrain handlers and to inner batch
    // messages.
    vulkan::MeshVariantStore* keep_;
};

}  // namespace

// Batch handling calls this again for each inner message, so it must stay re-entrant and must not
// be called with the shared lock held, since handlers take it themselves.
bool handle_render_message(const EngineMessage& message, const MessageHub& hub,
                           ContextSlot& context, EngineSharedLock& shared,
                           vulkan::MeshVariantStore* keep) {
    Handler handler(hub, context, shared, keep);
    return std::visit([&](const auto& kind) { return handler.dispatch(kind); }, message.value);
}

}  // namespace core::engine
