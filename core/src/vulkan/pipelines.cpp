/*
 * Builds graphics and compute pipelines, keeps them by name beside the source each was made from,
 * and rebuilds them when a shader is replaced. A description first gets the recorded shader
 * overrides, then is built on the calling thread or on a thread of its own, whose result waits in
 * `builds_` until `finish_pipeline_builds` collects it. Builds that ran short of resources are
 * tried again alone, and from then on `one_at_a_time_` stays set. Pipelines kept under a name go
 * in through `install`, which retires the one it replaces. `sources_` holds the bytes after
 * overrides, and `reload_shader` finds its matches by comparing them.
 */
#include "vulkan/pipelines.h"

#include "util/log.h"
#include "vulkan/compute_pipeline.h"
#include "vulkan/pipeline_builder.h"
#include "vulkan/render_objects.h"
#include "vulkan/shader_module.h"
#include "vulkan/vulkan_context.h"

#include <fmt/format.h>

#include <algorithm>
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

// Moves the bytes out, lets the overrides swap them and puts the result back. A stage the
// description lacks stays absent.
void apply_overrides(const ShaderOverrides& overrides,
                     std::optional<std::vector<std::uint8_t>>& field) {
    if (field.has_value()) {
        field = apply_shader_overrides(overrides, std::move(*field));
    }
}

// An absent stage equals nothing, not even an empty byte vector.
bool field_equals(const std::optional<std::vector<std::uint8_t>>& field,
                  const std::vector<std::uint8_t>& bytes) {
    return field.has_value() && *field == bytes;
}

// Matches by content, not by name or pointer, so pipelines that share the same SPIR-V all match.
// One matching stage is enough.
bool source_uses(const PipelineSource& source, const std::vector<std::uint8_t>& bytes) {
    if (const auto* desc = std::get_if<PipelineDesc>(&source)) {
        return field_equals(desc->vertex_spirv, bytes) ||
               field_equals(desc->fragment_spirv, bytes) ||
               field_equals(desc->compute_spirv, bytes);
    }
    // The variant holds either a description or a compute source; `std::get` would throw on
    // anything else.
    return std::get<ComputePipelineSource>(source).spirv == bytes;
}

// Changes the stage only if it held the old bytes, so a reload of a fragment shader leaves a
// different vertex shader alone.
void replace_field(std::optional<std::vector<std::uint8_t>>& field,
                   const std::vector<std::uint8_t>& old_bytes,
                   const std::vector<std::uint8_t>& new_bytes) {
    if (field_equals(field, old_bytes)) {
        field = new_bytes;
    }
}

// [("name", bytes), ...] of every compute source, for a replacement that matched nothing.
std::string compute_records(const std::unordered_map<std::string, PipelineSource>& sources_) {
    // Gives the byte count of each source, not the bytes, for example [("blur", 1024), ("sky",
    // 980)].
    std::string out = "[";
    for (const auto& [name, source] : sources_) {
        if (const auto* compute = std::get_if<ComputePipelineSource>(&source)) {
            // Past the opening bracket the text is longer than one character, so a separator goes
            // before every entry but the first.
            if (out.size() > 1) {
                out += ", ";
            }
            out += fmt::format("(\"{}\", {})", name, compute->spirv.size());
        }
    }
    out += "]";
    return out;
}

}  // namespace

// Ok means the description was accepted, not that the pipeline exists: the failure of a build on
// its own thread is logged by `collect_builds`, not returned here.
util::Result<void> Pipelines::create_pipeline(PipelineDesc desc) {
    if (pipelines_.contains(desc.name)) {
        return util::Ok();
    }
    // A build in progress is not in `pipelines_` yet, so without this check a second request for
    // the name would start a second build.
    for (const PendingPipelineBuild& pending : builds_) {
        if (pending.name == desc.name) {
            return util::Ok();
        }
    }
    // Done before any build, so that `sources_` records the bytes really used. After a reload from
    // A to B, a description that brings A is stored with B, and a later reload from B to C finds
    // it.
    apply_overrides(overrides_, desc.vertex_spirv);
    apply_overrides(overrides_, desc.fragment_spirv);
    apply_overrides(overrides_, desc.compute_spirv);

    if (!context_->settings().async_pipeline_builds || desc.is_compute || one_at_a_time_) {
        return build_and_install(std::move(desc));
    }

    // `desc` is still needed afterwards: it goes into `builds_` for the source record and a
    // possible second try, or is built here if no thread starts.
    auto thread = PipelineBuildThread::start(desc, context_->build_context());
    if (!thread.ok()) {
        // Nothing but a want of threads or memory keeps a thread from starting.
        build_alone(thread.error().description(), {});
        return build_and_install(std::move(desc));
    }
    // The name is copied out first, because `desc` is moved in the same initializer.
    std::string name = desc.name;
    builds_.push_back(
        PendingPipelineBuild{std::move(name), std::move(desc), std::move(thread).value()});
    return util::Ok();
}

// Builds on the calling thread and records the source only on success, so a failure leaves the
// maps as they were.
util::Result<void> Pipelines::build_and_install(PipelineDesc desc) {
    auto built = build_pipeline_now(desc);
    if (!built.ok()) {
        // Only a want of resources is kept for `take_unbuildable`; other errors, such as a bad
        // shader, just go back to the caller.
        if (lacks_resources(built.error())) {
            note_unbuildable(desc.name, built.error().description());
        }
        return std::move(built).error();
    }
    std::string name = desc.name;
    sources_.insert_or_assign(name, PipelineSource(std::move(desc)));
    install(name, std::move(built).value());
    installed();
    return util::Ok();
}

// Builds without installing: the caller owns the result and has to record source and pipeline
// itself.
util::Result<Pipeline> Pipelines::build_pipeline_now(const PipelineDesc& desc) const {
    return build_pipeline(context_->build_context(), desc);
}

void Pipelines::finish_pipeline_builds() {
    std::vector<StarvedBuild> starved;
    // Passing false joins only threads that have finished, so this call does not wait. The caller
    // stalls only if a build came back starved, since `build_alone` waits for the rest.
    collect_builds(false, starved);
    if (!starved.empty()) {
        // Copied first: the vector moves into the call, and may be moved before it is read.
        const std::string reason = starved.front().reason;
        build_alone(reason, std::move(starved));
    }
    // Comes after the collection, so a pipeline installed just now restarts the delay before the
    // cache is written.
    save_cache_if_due(std::chrono::steady_clock::now());
}

void Pipelines::collect_builds(bool wait, std::vector<StarvedBuild>& starved) {
    std::size_t index = 0;
    while (index < builds_.size()) {
        if (!wait && !builds_[index].thread.finished()) {
            ++index;
            continue;
        }
        // The entry leaves the list before its result is handled. The last entry fills the gap and
        // `index` stays put, so that the moved entry is looked at next: taking 0 from [a, b, c]
        // leaves [c, b], and c is checked.
        PendingPipelineBuild build = std::move(builds_[index]);
        // Skipped for the last entry, which would otherwise be moved onto itself.
        if (index + 1 != builds_.size()) {
            builds_[index] = std::move(builds_.back());
        }
        builds_.pop_back();

        // Taken whatever the outcome. The descriptions go on with an installed or starved build,
        // and are dropped with one that panicked or failed for another reason.
        std::vector<RenderObjectDesc> waiting = context_->render_objects().take_pending(build.name);

        PipelineBuildOutcome outcome = build.thread.join();
        if (outcome.panicked || !outcome.result.has_value()) {
            KLOG_ERROR(kTarget, "Pipeline build for {} panicked", build.name);
            continue;
        }
        if (!outcome.result->ok()) {
            // Not logged as a failure yet: the description and its waiting objects travel together
            // to the second try in `build_alone`.
            if (outcome.lacks_resources) {
                starved.push_back(StarvedBuild{std::move(build.name), std::move(build.desc),
                                               std::move(waiting),
                                               outcome.result->error().description()});
                continue;
            }
            KLOG_ERROR(kTarget, "Failed to build pipeline {}: {}", build.name,
                       outcome.result->error());
            continue;
        }
        install_built(build.name, std::move(build.desc), std::move(*outcome.result).value(),
                      std::move(waiting));
    }
}

void Pipelines::build_alone(const std::string& reason, std::vector<StarvedBuild> starved) {
    // The switch is one way, so the warning appears once, with the first reason.
    if (!one_at_a_time_) {
        KLOG_WARN(kTarget, "Pipelines are built one at a time from now on: {}", reason);
        one_at_a_time_ = true;
    }
    // The builds still running hold threads and memory of their own: they end first.
    collect_builds(true, starved);
    // The list now also holds the builds that starved during the wait above, since
    // `collect_builds` appends to it.
    for (StarvedBuild& build : starved) {
        auto built = build_pipeline_now(build.desc);
        if (!built.ok()) {
            KLOG_ERROR(kTarget, "Failed to build pipeline {}: {}", build.name, built.error());
            // With no other build running there is nothing left to wait for, so this build is
            // given up, noted, and its waiting objects are dropped.
            if (lacks_resources(built.error())) {
                note_unbuildable(build.name, built.error().description());
            }
            continue;
        }
        install_built(build.name, std::move(build.desc), std::move(built).value(),
                      std::move(build.waiting));
    }
}

// The pipeline goes in before the waiting objects are created, so that they find it under its
// name. One object that fails is logged and does not stop the others.
void Pipelines::install_built(const std::string& name, PipelineDesc desc, Pipeline pipeline,
                              std::vector<RenderObjectDesc> waiting) {
    sources_.insert_or_assign(name, PipelineSource(std::move(desc)));
    install(name, std::move(pipeline));
    installed();
    for (RenderObjectDesc& object : waiting) {
        auto created = context_->render_objects().create_render_object(std::move(object));
        if (!created.ok()) {
            KLOG_ERROR(kTarget, "Failed to create deferred render object for {}: {}", name,
                       created.error());
        }
    }
}

// Keeps the first failure only; later ones change nothing, even after the first was handed out.
void Pipelines::note_unbuildable(const std::string& name, const std::string& reason) {
    if (!unbuildable_) {
        unbuildable_ = fmt::format("the pipeline {} could not be built: {}", name, reason);
    }
}

std::optional<std::string> Pipelines::take_unbuildable() {
    if (unbuildable_taken_) {
        return std::nullopt;
    }
    // Set only when there was something to hand out, so asking early does not use up the one
    // report.
    unbuildable_taken_ = unbuildable_.has_value();
    return unbuildable_;
}

void Pipelines::save_cache_if_due(std::chrono::steady_clock::time_point now) {
    // With the last install at 10.0 s, a call at 11.5 s writes nothing and one at 12.0 s writes.
    // Another install at 11.0 s moves the earliest write to 13.0 s.
    if (builds_.empty() && last_added_.has_value() && now - *last_added_ >= kCacheSaveDelay) {
        // Cleared even without a cache object, so `cache_save_pending` does not stay true with
        // nothing to write.
        last_added_.reset();
        if (context_->pipeline_cache_) {
            save_pipeline_cache(*context_->pipeline_cache_);
        }
    }
}

void Pipelines::destroy_pipeline(const std::string& name) {
    // The source goes first, even if no pipeline is found, so that a later `reload_shader` does
    // not bring the name back.
    sources_.erase(name);
    auto found = pipelines_.find(name);
    if (found == pipelines_.end()) {
        KLOG_WARN(kTarget, "VulkanContext: Attempted to destroy non-existent pipeline {}", name);
        return;
    }
    // Frames in flight may still use the pipeline, so it is handed to the context to be released
    // later instead of being destroyed by the erase.
    context_->retire(std::move(found->second));
    pipelines_.erase(found);
}

util::Result<Pipeline> Pipelines::build_compute_pipeline(
    std::span<const std::uint8_t> spirv, const SharedSetLayouts& set_layouts,
    const SetBindingLists& set_bindings, std::span<const VkPushConstantRange> ranges) const {
    // The module goes when this returns, whether the pipeline was made or not.
    KTRY_ASSIGN(auto module, create_owned_shader_module(context_->gpu().device, spirv));
    // The stage carries only the module's handle, so `module` has to stay alive until the create
    // call below has returned.
    const ShaderStage stage{VK_SHADER_STAGE_COMPUTE_BIT, module.handle(), "main"};
    return create_compute_pipeline(stage, context_->gpu().device, set_layouts, set_bindings,
                                   std::vector<VkPushConstantRange>(ranges.begin(), ranges.end()));
}

// Unlike `create_pipeline`, a name already in use is built again and replaced. The source is
// recorded after the build, since its parts are moved away.
util::Result<void> Pipelines::register_compute_pipeline(const std::string& name,
                                                        std::vector<std::uint8_t> spirv,
                                                        SharedSetLayouts set_layouts,
                                                        SetBindingLists set_bindings,
                                                        std::vector<VkPushConstantRange> ranges) {
    spirv = apply_shader_overrides(overrides_, std::move(spirv));
    KTRY_ASSIGN(auto built, build_compute_pipeline(spirv, set_layouts, set_bindings, ranges));
    // Compute pipelines are made without the pipeline cache, so it is not marked.
    sources_.insert_or_assign(
        name, PipelineSource(ComputePipelineSource{std::move(spirv), std::move(set_layouts),
                                                   std::move(set_bindings), std::move(ranges)}));
    install(name, std::move(built));
    return util::Ok();
}

std::uint64_t Pipelines::reload_shader(const SharedSpirv& old_spirv, const SharedSpirv& new_spirv) {
    // Recorded before the search, so the pair also reaches descriptions that arrive later, even if
    // no pipeline matches now.
    record_shader_override(overrides_, old_spirv, new_spirv);
    const std::vector<std::uint8_t>& old_bytes = *old_spirv;
    const std::vector<std::uint8_t>& new_bytes = *new_spirv;

    std::vector<std::string> names;
    for (const auto& [name, source] : sources_) {
        if (source_uses(source, old_bytes)) {
            names.push_back(name);
        }
    }
    if (names.empty()) {
        KLOG_WARN(kTarget, "no pipeline matches shader of {} bytes; compute records: {}",
                  old_bytes.size(), compute_records(sources_));
        return 0;
    }

    std::uint64_t rebuilt = 0;
    for (const std::string& name : names) {
        // The name came from this map and the loop only reassigns entries, so `at` finds it.
        const PipelineSource& current = sources_.at(name);
        std::optional<util::Result<Pipeline>> built;
        std::optional<PipelineSource> replacement;
        if (const auto* compute = std::get_if<ComputePipelineSource>(&current)) {
            built = build_compute_pipeline(new_bytes, compute->set_layouts, compute->set_bindings,
                                           compute->push_constant_ranges);
            // Works on a copy, as the graphics branch does: the recorded source has to stay true
            // to the old pipeline if the build fails.
            ComputePipelineSource next = *compute;
            next.spirv = new_bytes;
            replacement = PipelineSource(std::move(next));
        } else {
            PipelineDesc next = std::get<PipelineDesc>(current);
            replace_field(next.vertex_spirv, old_bytes, new_bytes);
            replace_field(next.fragment_spirv, old_bytes, new_bytes);
            replace_field(next.compute_spirv, old_bytes, new_bytes);
            // Always here on the render thread: the old pipeline stays until this one exists.
            built = build_pipeline_now(next);
            replacement = PipelineSource(std::move(next));
        }
        // Neither the pipeline nor its source has changed at this point, so another reload from
        // the same old bytes still matches it. The other names are still tried, and only successes
        // are counted.
        if (!built->ok()) {
            KLOG_ERROR(kTarget, "pipeline {} rejected the new shader, keeping the old one: {}",
                       name, built->error().description());
            continue;
        }
        KLOG_INFO(kTarget, "reloaded pipeline {}", name);
        install(name, std::move(*built).value());
        sources_.insert_or_assign(name, std::move(*replacement));
        ++rebuilt;
    }
    return rebuilt;
}

void Pipelines::install(const std::string& name, Pipeline pipeline) {
    // `try_emplace` leaves its argument unmoved when the name exists, so `pipeline` is still whole
    // for the exchange below.
    auto [at, inserted] = pipelines_.try_emplace(name, std::move(pipeline));
    if (!inserted) {
        context_->retire(std::exchange(at->second, std::move(pipeline)));
    }
}

// Marks the cache as changed and restarts the save delay, so it has to follow every install whose
// build used the cache.
void Pipelines::installed() {
    if (context_->pipeline_cache_) {
        context_->pipeline_cache_->mark_dirty();
    }
    last_added_ = std::chrono::steady_clock::now();
}

// Blocks until each thread has ended. Nothing is installed, and no waiting render object is
// created.
void Pipelines::join_builds() {
    // A build thread holds its own device reference; its result is of no use any more.
    for (PendingPipelineBuild& build : builds_) {
        (void)build.thread.join();
    }
}

// The pointer leads into `sources_`: it is good until the name is destroyed, and what it points to
// changes when a reload replaces the source.
const PipelineSource* Pipelines::source(const std::string& name) const {
    const auto found = sources_.find(name);
    return found != sources_.end() ? &found->second : nullptr;
}

// A build that has ended but is not yet collected still counts.
bool Pipelines::building(const std::string& name) const {
    return std::any_of(builds_.begin(), builds_.end(),
                       [&](const PendingPipelineBuild& build) { return build.name == name; });
}

}  // namespace core::vulkan
