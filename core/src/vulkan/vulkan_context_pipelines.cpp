/*
 * Builds named pipelines, keeps beside each the source it was made from, and swaps in new ones
 * when a shader changes. A graphics pipeline may be built on a thread, in which case it becomes
 * usable only once finish_pipeline_builds collects it, so that method has to be called repeatedly.
 * Sources are stored with shader overrides already applied, and reload_shader compares bytes
 * against them to choose what to rebuild. A replaced or destroyed pipeline goes through retire
 * instead of being freed on the spot.
 */
#include "util/log.h"
#include "vulkan/compute_pipeline.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/shader_module.h"
#include "vulkan/vulkan_context.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

// A burst of new pipelines is written to the cache file once, this long after the last one.
constexpr std::chrono::seconds kCacheSaveDelay{2};

void apply_overrides(const ShaderOverrides& overrides,
                     std::optional<std::vector<std::uint8_t>>& field) {
    if (field.has_value()) {
        field = apply_shader_overrides(overrides, std::move(*field));
    }
}

// An absent stage matches nothing, not even an empty byte vector.
bool field_equals(const std::optional<std::vector<std::uint8_t>>& field,
                  const std::vector<std::uint8_t>& bytes) {
    return field.has_value() && *field == bytes;
}

// Compute code can sit in either form: create_pipeline stores a whole PipelineDesc,
// register_compute_pipeline a ComputePipelineSource. Both are searched, by full byte equality.
bool source_uses(const PipelineSource& source, const std::vector<std::uint8_t>& bytes) {
    if (const auto* desc = std::get_if<PipelineDesc>(&source)) {
        return field_equals(desc->vertex_spirv, bytes) ||
               field_equals(desc->fragment_spirv, bytes) ||
               field_equals(desc->compute_spirv, bytes);
    }
    return std::get<ComputePipelineSource>(source).spirv == bytes;
}

void replace_field(std::optional<std::vector<std::uint8_t>>& field,
                   const std::vector<std::uint8_t>& old_bytes,
                   const std::vector<std::uint8_t>& new_bytes) {
    if (field_equals(field, old_bytes)) {
        field = new_bytes;
    }
}

// [("name", bytes), ...] of every compute source, for a replacement that matched nothing.
std::string compute_records(
    const std::unordered_map<std::string, PipelineSource>& pipeline_sources) {
    std::string out = "[";
    for (const auto& [name, source] : pipeline_sources) {
        if (const auto* compute = std::get_if<ComputePipelineSource>(&source)) {
            // The text starts as "[", so a length above 1 means an entry is already there and
            // needs a comma: [("a", 16), ("b", 32)].
            if (out.size() > 1) {
                out += ", ";
            }
            out += fmt::format("(\"{}\", {})", name, compute->spirv.size());
        }
    }
    out += "]";
    return out;
}

// Puts `pipeline` under `name`; one it replaces may still be bound by frames in flight, so it
// waits out the release delay.
void install(VulkanContext& ctx, const std::string& name, Pipeline pipeline) {
    // try_emplace leaves its argument untouched when the name is taken, which is why `pipeline`
    // can still be moved into the old slot below.
    auto [at, inserted] = ctx.pipelines.try_emplace(name, std::move(pipeline));
    if (!inserted) {
        ctx.retire(std::exchange(at->second, std::move(pipeline)));
    }
}

}  // namespace

// The name alone decides: if it is live or still building, the call succeeds and ignores the new
// description, even when its shaders differ. To change shaders under a live name, use
// reload_shader.
util::Result<void> VulkanContext::create_pipeline(PipelineDesc desc) {
    if (pipelines.contains(desc.name)) {
        return util::Ok();
    }
    for (const PendingPipelineBuild& pending : pending_pipeline_builds) {
        if (pending.name == desc.name) {
            return util::Ok();
        }
    }
    apply_overrides(shader_overrides, desc.vertex_spirv);
    apply_overrides(shader_overrides, desc.fragment_spirv);
    apply_overrides(shader_overrides, desc.compute_spirv);

    // Compute descriptions are built here and now even with async builds on, so their errors reach
    // the caller; a failed threaded build is only logged later.
    if (!settings_.async_pipeline_builds || desc.is_compute) {
        KTRY_ASSIGN(auto built, build_pipeline_now(desc));
        std::string name = desc.name;
        pipeline_sources.insert_or_assign(name, PipelineSource(std::move(desc)));
        install(*this, name, std::move(built));
        if (pipeline_cache) {
            pipeline_cache->mark_dirty();
        }
        last_pipeline_added = std::chrono::steady_clock::now();
        return util::Ok();
    }

    // If the thread can't start, nothing has been queued, so a later call with the same name tries
    // again.
    KTRY_ASSIGN(auto thread, PipelineBuildThread::start(desc, build_context()));
    std::string name = desc.name;
    pending_pipeline_builds.push_back(
        PendingPipelineBuild{std::move(name), std::move(desc), std::move(thread)});
    return util::Ok();
}

util::Result<Pipeline> VulkanContext::build_pipeline_now(const PipelineDesc& desc) {
    return build_pipeline(build_context(), desc);
}

void VulkanContext::finish_pipeline_builds() {
    std::size_t index = 0;
    while (index < pending_pipeline_builds.size()) {
        // A thread still running is passed over, never waited for.
        if (!pending_pipeline_builds[index].thread.finished()) {
            ++index;
            continue;
        }
        PendingPipelineBuild build = std::move(pending_pipeline_builds[index]);
        // The last entry fills the gap and the index stays put, so the moved entry is checked
        // next. With A, B, C and A finished, the list becomes C, B and slot 0 is looked at again.
        // The test avoids moving an entry onto itself.
        if (index + 1 != pending_pipeline_builds.size()) {
            pending_pipeline_builds[index] = std::move(pending_pipeline_builds.back());
        }
        pending_pipeline_builds.pop_back();

        // Objects waiting for this pipeline are taken out before the result is known; if the build
        // failed, they are dropped at the `continue` below.
        std::vector<RenderObjectDesc> waiting;
        if (auto found = pending_objects.find(build.name); found != pending_objects.end()) {
            waiting = std::move(found->second);
            pending_objects.erase(found);
        }

        PipelineBuildOutcome outcome = build.thread.join();
        if (outcome.panicked || !outcome.result.has_value()) {
            KLOG_ERROR(kTarget, "Pipeline build for {} panicked", build.name);
            continue;
        }
        if (!outcome.result->ok()) {
            KLOG_ERROR(kTarget, "Failed to build pipeline {}: {}", build.name,
                       outcome.result->error());
            continue;
        }
        pipeline_sources.insert_or_assign(build.name, PipelineSource(std::move(build.desc)));
        // The pipeline is installed before the waiting objects are created, since it is what they
        // were held back for.
        install(*this, build.name, std::move(*outcome.result).value());
        if (pipeline_cache) {
            pipeline_cache->mark_dirty();
        }
        last_pipeline_added = std::chrono::steady_clock::now();
        for (RenderObjectDesc& object : waiting) {
            auto created = create_render_object(std::move(object));
            // One object's failure is logged and the rest are still created.
            if (!created.ok()) {
                KLOG_ERROR(kTarget, "Failed to create deferred render object for {}: {}",
                           build.name, created.error());
            }
        }
    }

    // Each new pipeline restarts the delay: with additions at 0 s and 1.5 s, the first call from
    // 3.5 s on writes the file, provided no build is pending. Clearing the time first limits a
    // burst to one write.
    if (pending_pipeline_builds.empty() && last_pipeline_added.has_value() &&
        std::chrono::steady_clock::now() - *last_pipeline_added >= kCacheSaveDelay) {
        last_pipeline_added.reset();
        if (pipeline_cache) {
            save_pipeline_cache(*pipeline_cache);
        }
    }
}

void VulkanContext::destroy_pipeline(const std::string& name) {
    // The source goes even when no pipeline is live under the name, so a later reload can't
    // rebuild it from there.
    pipeline_sources.erase(name);
    auto found = pipelines.find(name);
    if (found == pipelines.end()) {
        KLOG_WARN(kTarget, "VulkanContext: Attempted to destroy non-existent pipeline {}", name);
        return;
    }
    retire(std::move(found->second));
    pipelines.erase(found);
}

util::Result<Pipeline> VulkanContext::build_compute_pipeline(
    std::span<const std::uint8_t> spirv, const SharedSetLayouts& set_layouts,
    const SetBindingLists& set_bindings, std::span<const VkPushConstantRange> ranges) {
    // The module goes when this returns, whether the pipeline was made or not.
    KTRY_ASSIGN(auto module, create_owned_shader_module(gpu.device, spirv));
    // The shader's entry point has to be called "main".
    const ShaderStage stage{VK_SHADER_STAGE_COMPUTE_BIT, module.handle(), "main"};
    return create_compute_pipeline(stage, gpu.device, set_layouts, set_bindings,
                                   std::vector<VkPushConstantRange>(ranges.begin(), ranges.end()));
}

// Unlike create_pipeline, this replaces whatever holds the name, so callers wanting one
// registration check has_pipeline first. If the build fails, the earlier pipeline and its source
// stay as they were.
util::Result<void> VulkanContext::register_compute_pipeline(
    const std::string& name, std::vector<std::uint8_t> spirv, SharedSetLayouts set_layouts,
    SetBindingLists set_bindings, std::vector<VkPushConstantRange> ranges) {
    spirv = apply_shader_overrides(shader_overrides, std::move(spirv));
    KTRY_ASSIGN(auto built, build_compute_pipeline(spirv, set_layouts, set_bindings, ranges));
    // Compute pipelines are made without the pipeline cache, so it is not marked.
    pipeline_sources.insert_or_assign(
        name, PipelineSource(ComputePipelineSource{std::move(spirv), std::move(set_layouts),
                                                   std::move(set_bindings), std::move(ranges)}));
    install(*this, name, std::move(built));
    return util::Ok();
}

// Returns how many pipelines were rebuilt. Both handles are dereferenced, so neither may be null.
// The override is recorded before the search, and so also when no current pipeline uses the old
// bytes.
std::uint64_t VulkanContext::reload_shader(const SharedSpirv& old_spirv,
                                           const SharedSpirv& new_spirv) {
    record_shader_override(shader_overrides, old_spirv, new_spirv);
    const std::vector<std::uint8_t>& old_bytes = *old_spirv;
    const std::vector<std::uint8_t>& new_bytes = *new_spirv;

    // Matches are gathered first, so the rebuild loop doesn't write to the map it is walking.
    std::vector<std::string> names;
    for (const auto& [name, source] : pipeline_sources) {
        if (source_uses(source, old_bytes)) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        KLOG_WARN(kTarget, "no pipeline matches shader of {} bytes; compute records: {}",
                  old_bytes.size(), compute_records(pipeline_sources));
        return 0;
    }

    std::uint64_t rebuilt = 0;
    for (const std::string& name : names) {
        const PipelineSource& current = pipeline_sources.at(name);
        std::optional<util::Result<Pipeline>> built;
        std::optional<PipelineSource> replacement;
        if (const auto* compute = std::get_if<ComputePipelineSource>(&current)) {
            built = build_compute_pipeline(new_bytes, compute->set_layouts, compute->set_bindings,
                                           compute->push_constant_ranges);
            // The change is made on a copy; the stored source keeps the old bytes until the new
            // pipeline exists. Layouts, bindings and push ranges carry over, so the new shader has
            // to fit them.
            ComputePipelineSource next = *compute;
            next.spirv = new_bytes;
            replacement = PipelineSource(std::move(next));
        } else {
            PipelineDesc next = std::get<PipelineDesc>(current);
            // Each stage is tested by itself, so only those holding the old bytes change and the
            // others are rebuilt as they were.
            replace_field(next.vertex_spirv, old_bytes, new_bytes);
            replace_field(next.fragment_spirv, old_bytes, new_bytes);
            replace_field(next.compute_spirv, old_bytes, new_bytes);
            // Always here on the render thread: the old pipeline stays until this one exists.
            built = build_pipeline_now(next);
            replacement = PipelineSource(std::move(next));
        }
        // A rejection affects this pipeline alone: with three matches and one rejected, the other
        // two are swapped and the result is 2.
        if (!built->ok()) {
            KLOG_ERROR(kTarget, "pipeline {} rejected the new shader, keeping the old one: {}",
                       name, built->error().description());
            continue;
        }
        KLOG_INFO(kTarget, "reloaded pipeline {}", name);
        install(*this, name, std::move(*built).value());
        pipeline_sources.insert_or_assign(name, std::move(*replacement));
        ++rebuilt;
    }
    return rebuilt;
}

}  // namespace core::vulkan
