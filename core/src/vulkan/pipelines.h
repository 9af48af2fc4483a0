#pragma once

#include <vulkan/vulkan_core.h>

#include "util/result.h"
#include "vulkan/pipeline.h"
#include "vulkan/pipeline_source.h"
#include "vulkan/records/pipeline_desc.h"
#include "vulkan/records/render_object_desc.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

class VulkanContext;

// The named graphics and compute pipelines, what each was made from, the shader replacements
// so far and the graphics builds still running on their own threads. Pipelines are built
// with the context's main pass, frame layout and cache, which outlive them; a replaced or
// removed one waits out the release delay. Render thread only.
class Pipelines {
  public:
    using Map = std::unordered_map<std::string, Pipeline>;

    explicit Pipelines(VulkanContext& context) : context_(&context) {}
    Pipelines(const Pipelines&) = delete;
    Pipelines& operator=(const Pipelines&) = delete;

    // Builds and installs the pipeline (on a thread of its own with async builds); a name
    // already installed or being built is left as it is. Once a build lacked threads or memory,
    // every later one is built here, one at a time.
    util::Result<void> create_pipeline(PipelineDesc desc);
    util::Result<Pipeline> build_pipeline_now(const PipelineDesc& desc) const;
    // Installs the builds that have ended, creates the render objects that waited for them,
    // and saves the pipeline cache when it is due. A build that ended for want of memory or
    // threads is built again here, alone, once the others still running have ended.
    void finish_pipeline_builds();
    void destroy_pipeline(const std::string& name);
    util::Result<Pipeline> build_compute_pipeline(
        std::span<const std::uint8_t> spirv, const SharedSetLayouts& set_layouts,
        const SetBindingLists& set_bindings, std::span<const VkPushConstantRange> ranges) const;
    util::Result<void> register_compute_pipeline(const std::string& name,
                                                 std::vector<std::uint8_t> spirv,
                                                 SharedSetLayouts set_layouts,
                                                 SetBindingLists set_bindings,
                                                 std::vector<VkPushConstantRange> ranges);
    // Rebuilds every pipeline made from `old_spirv` with `new_spirv` and keeps the pair for
    // later descriptions; how many were rebuilt.
    std::uint64_t reload_shader(const SharedSpirv& old_spirv, const SharedSpirv& new_spirv);
    // Puts `pipeline` under `name`; one it replaces may still be bound by frames in flight, so
    // it waits out the release delay.
    void install(const std::string& name, Pipeline pipeline);
    // Writes the pipeline cache when no build is running and the last install was at least
    // the save delay before `now`: a burst of new pipelines is written once.
    void save_cache_if_due(std::chrono::steady_clock::time_point now);
    // Joins every build still running; their results are dropped.
    void join_builds();

    // The installed pipelines, read like a map.
    Map::const_iterator find(const std::string& name) const { return pipelines_.find(name); }
    Map::const_iterator begin() const { return pipelines_.begin(); }
    Map::const_iterator end() const { return pipelines_.end(); }
    bool contains(const std::string& name) const { return pipelines_.contains(name); }
    const Pipeline& at(const std::string& name) const { return pipelines_.at(name); }
    // What the pipeline was made from; null for an unknown name.
    const PipelineSource* source(const std::string& name) const;
    // The builds still running, in no particular order.
    const std::vector<PendingPipelineBuild>& builds() const { return builds_; }
    bool building(const std::string& name) const;
    // Whether an install since the last cache save waits to be written.
    bool cache_save_pending() const { return last_added_.has_value(); }
    // Whether builds run on the calling thread, one at a time, for want of resources.
    bool one_at_a_time() const { return one_at_a_time_; }
    // The first pipeline that could not be built even alone for want of memory, and why;
    // handed out once. What needs it cannot be drawn.
    std::optional<std::string> take_unbuildable();

  private:
    // A background build that failed for want of resources, to be built again alone.
    struct StarvedBuild {
        std::string name;
        PipelineDesc desc;
        std::vector<RenderObjectDesc> waiting;
        std::string reason;
    };

    util::Result<void> build_and_install(PipelineDesc desc);
    // Joins the ended builds (every build when `wait`) and installs what they made; those
    // that lacked resources go to `starved`.
    void collect_builds(bool wait, std::vector<StarvedBuild>& starved);
    // From now on builds run here one at a time; the ones running end first, then the
    // starved ones are built again.
    void build_alone(const std::string& reason, std::vector<StarvedBuild> starved);
    void install_built(const std::string& name, PipelineDesc desc, Pipeline pipeline,
                       std::vector<RenderObjectDesc> waiting);
    void note_unbuildable(const std::string& name, const std::string& reason);
    void installed();

    VulkanContext* context_;
    Map pipelines_;
    std::unordered_map<std::string, PipelineSource> sources_;
    ShaderOverrides overrides_;
    std::optional<std::chrono::steady_clock::time_point> last_added_;
    std::vector<PendingPipelineBuild> builds_;
    bool one_at_a_time_ = false;
    std::optional<std::string> unbuildable_;
    bool unbuildable_taken_ = false;
};

}  // namespace core::vulkan
