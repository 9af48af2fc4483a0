#pragma once

#include "util/result.h"
#include "vulkan/pipeline.h"
#include "vulkan/pipeline_build_context.h"
#include "vulkan/records/pipeline_desc.h"

namespace core::vulkan {

// Builds the pipeline a description asks for on the calling thread: set layouts 1.. from the
// description (set 0 is always the context's frame layout, with bindings [0, 1]), shader
// modules, pipeline layout and the graphics or compute pipeline. A Vulkan failure returns its
// code with nothing created left alive. A description without the shaders or vertex input
// its kind needs, or SPIR-V whose length is not a multiple of 4, stops the calling thread.
util::Result<Pipeline> build_pipeline(const PipelineBuildContext& context,
                                      const PipelineDesc& desc);

// Whether a build failed for want of host or device memory, which a build with fewer others
// beside it may still find.
bool lacks_resources(const util::Error& error);

// How a build on a "pipeline-build" thread ended: the pipeline, or the failure as the
// description text of its Vulkan code ("A device memory allocation has failed").
struct ThreadBuild {
    util::Result<Pipeline> result;
    // Failed for want of memory or threads, in the driver or here.
    bool lacks_resources = false;
};

// Body of a "pipeline-build" thread: build_pipeline, with a failure handed back as text. Running
// out of memory (std::bad_alloc) or of threads (std::system_error) is a failure too.
ThreadBuild pipeline_build_thread_main(PipelineDesc desc, PipelineBuildContext context);

}  // namespace core::vulkan
