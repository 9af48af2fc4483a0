/*
 * Holds process-wide lists of render target specs, of preview ids and of the previews that are
 * ready, along with a scrolling flag. Each list has its own lock, and no function holds two of
 * them at once, so there is no lock order to keep, but a change to several lists is not one atomic
 * step. Specs are handed out as copies, which callers can place and combine without a lock. When a
 * lock gives no guard, writes are skipped and reads answer empty or false.
 */
#include "vulkan/render_target_registry.h"

#include <algorithm>
#include <atomic>

#include "util/log.h"
#include "util/rw_lock.h"

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::base::render_target";

// The list is built on first use, so code that runs during static initialisation can already call
// in. The same holds for the accessors below.
util::RwLock<std::vector<RenderTargetSpec>>& specs() {
    static util::RwLock<std::vector<RenderTargetSpec>> instance;
    return instance;
}

util::RwLock<std::vector<std::uint64_t>>& preview_ids() {
    static util::RwLock<std::vector<std::uint64_t>> instance;
    return instance;
}

util::RwLock<std::vector<std::uint64_t>>& ready_previews() {
    static util::RwLock<std::vector<std::uint64_t>> instance;
    return instance;
}

std::atomic<bool>& scrolling_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A list that cannot be read counts as not containing the id.
bool list_contains(const util::RwLock<std::vector<std::uint64_t>>& lock, std::uint64_t id) {
    auto list = lock.read();
    return list && contains(*list, id);
}

void erase_id(util::RwLock<std::vector<std::uint64_t>>& lock, std::uint64_t id) {
    if (auto list = lock.write()) {
        list->erase(std::remove(list->begin(), list->end(), id), list->end());
    }
}

}  // namespace

// Replacing in place keeps one spec per id and its position in the list, so the order stays that
// of first registration. To move a spec to the end it must be removed and set again.
void set_render_target(const RenderTargetSpec& spec) {
    auto list = specs().write();
    if (!list) {
        return;
    }
    auto it = std::find_if(list->begin(), list->end(),
                           [&](const RenderTargetSpec& s) { return s.id == spec.id; });
    if (it != list->end()) {
        *it = spec;
    } else {
        list->push_back(spec);
    }
}

void remove_render_target(std::uint64_t id) {
    auto list = specs().write();
    if (!list) {
        return;
    }
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const RenderTargetSpec& s) { return s.id == id; }),
                list->end());
}

std::vector<RenderTargetSpec> snapshot_render_targets() {
    auto list = specs().read();
    if (!list) {
        return {};
    }
    // The copy is made before the guard is released, so the caller gets a consistent list that
    // later changes do not touch.
    return *list;
}

std::vector<std::uint64_t> render_target_ids() {
    std::vector<std::uint64_t> ids;
    for (const RenderTargetSpec& spec : snapshot_render_targets()) {
        ids.push_back(spec.id);
    }
    return ids;
}

// Only a spec with an anchor is moved, and only its rect, clip and exclusions change; the rest
// stays as registered. If several placements carry the id, the first one counts.
RenderTargetSpec placed_spec(const RenderTargetSpec& spec,
                             const std::vector<RenderTargetPlacement>& placements) {
    if (!spec.anchor) {
        return spec;
    }
    auto placement = std::find_if(placements.begin(), placements.end(),
                                  [&](const RenderTargetPlacement& p) { return p.id == spec.id; });
    if (placement == placements.end()) {
        return spec;
    }
    RenderTargetSpec placed = spec;
    placed.rect = placement->rect;
    placed.clip = placement->clip;
    placed.exclusions = placement->exclusions;
    return placed;
}

// `specs` is the caller's list here and hides the accessor of the same name, so the registered
// specs stay unchanged.
void apply_placements(std::vector<RenderTargetSpec>& specs,
                      const std::vector<RenderTargetPlacement>& placements) {
    for (RenderTargetSpec& spec : specs) {
        spec = placed_spec(spec, placements);
    }
}

void add_preview_id(std::uint64_t id) {
    // The check and the insertion share one write lock, so two threads adding the same id cannot
    // both insert it.
    if (auto list = preview_ids().write(); list && !contains(*list, id)) {
        list->push_back(id);
    }
}

// The ready mark goes too, otherwise an id added again would count as ready at once. The three
// steps lock separately, so another thread may briefly see the id gone from one list and still
// present in another.
void remove_preview_id(std::uint64_t id) {
    erase_id(preview_ids(), id);
    erase_id(ready_previews(), id);
    remove_render_target(id);
}

bool is_preview_id(std::uint64_t id) {
    return list_contains(preview_ids(), id);
}

// Only the first call for an id adds and logs it; repeats return early until the mark is cleared.
void mark_preview_ready(std::uint64_t id) {
    auto list = ready_previews().write();
    if (!list || contains(*list, id)) {
        return;
    }
    list->push_back(id);
    // The count travels as a field after the message.
    KLOG_DEBUG(kTarget, "Preview {} ready count={}", id, list->size());
}

bool is_preview_ready(std::uint64_t id) {
    return list_contains(ready_previews(), id);
}

// The ids remain previews, but each has to be marked ready again.
void clear_ready_previews() {
    if (auto list = ready_previews().write()) {
        list->clear();
    }
}

// Relaxed order is enough for the flag's own value, but it orders no other memory: seeing the flag
// change does not mean that other writes made before it are visible.
void set_targets_scrolling(bool scrolling) {
    scrolling_flag().store(scrolling, std::memory_order_relaxed);
}

bool targets_scrolling() {
    return scrolling_flag().load(std::memory_order_relaxed);
}

std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids) {
    return ids_with_render_targets(ids, snapshot_render_targets());
}

// The given ids come first in their own order, then the spec ids not yet present: {3, 1} with
// specs 1 and 7 gives {3, 1, 7}. Duplicates already in `ids` are kept.
std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids,
                                                   const std::vector<RenderTargetSpec>& specs) {
    std::vector<std::uint64_t> all = ids;
    for (const RenderTargetSpec& spec : specs) {
        if (std::find(all.begin(), all.end(), spec.id) == all.end()) {
            all.push_back(spec.id);
        }
    }
    return all;
}

}  // namespace core::vulkan
