/*
 * Decides whether a preview is drawn again this frame and whether it counts as complete.
 * `preview_objects_ready` feeds `next_render_count`, whose count lets `preview_should_draw` start
 * skipping. Nothing is stored here; the caller keeps the count.
 */
#include "vulkan/preview_policy.h"

#include "vulkan/render_target_regions.h"

namespace core::vulkan {

bool preview_should_draw(const PreviewDrawInputs& in) {
    // Comes before the other tests, so an unfinished preview is drawn even while scrolling or
    // outside its clip.
    if (in.render_count < 2) {
        return true;
    }
    if (in.scrolling) {
        return false;
    }
    // Only the lowest bit matters: in frame 10, id 3 gives 13 and is skipped, while id 4 gives 14
    // and goes on.
    const auto parity = static_cast<std::uint32_t>(in.frame_counter + in.id);
    if (in.spec_count >= 2 && (parity & 1u) != 0) {
        return false;
    }
    return overlaps_clip(in.rect, in.clip);
}

std::uint8_t next_render_count(std::uint8_t render_count, bool ready) {
    if (!ready) {
        return 0;
    }
    // Stops at 255, since wrapping to 0 would make a finished preview look new.
    return render_count == 255 ? render_count : static_cast<std::uint8_t>(render_count + 1);
}

bool preview_objects_ready(std::uint64_t id, const RenderObjectMap* objects,
                           const PendingObjects& pending_objects,
                           const PendingTextures& pending_textures,
                           const std::function<bool(const std::string&)>& has_pipeline) {
    for (const auto& [pipeline, descs] : pending_objects) {
        for (const RenderObjectDesc& desc : descs) {
            if (object_owner(desc.id) == id) {
                return false;
            }
        }
    }
    for (const auto& entry : pending_textures) {
        if (object_owner(entry.first) == id) {
            return false;
        }
    }
    if (objects == nullptr) {
        return false;
    }
    // Objects whose pipeline is still being built do not count.
    int drawable = 0;
    for (const auto& [object_id, object] : *objects) {
        if (object_owner(object_id) == id && has_pipeline(object.pipeline_name)) {
            ++drawable;
        }
    }
    return drawable >= 2;
}

}  // namespace core::vulkan
