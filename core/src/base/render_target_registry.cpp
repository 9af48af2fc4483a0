/*
 * Keeps one process-wide list behind a reader-writer lock. Changes happen in place under the write
 * lock, while readers get a copy, so nobody holds the lock while working with the specs. Entries
 * are found by a linear scan over their ids.
 */
#include "base/render_target_registry.h"

#include <algorithm>

#include "engine/rw_lock.h"

namespace core::base {

namespace {

engine::RwLock<std::vector<RenderTargetSpec>>& specs() {
    static engine::RwLock<std::vector<RenderTargetSpec>> instance;
    return instance;
}

}  // namespace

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
    return *list;
}

std::vector<std::uint64_t> ids_with_render_targets(const std::vector<std::uint64_t>& ids) {
    std::vector<std::uint64_t> all = ids;
    for (const RenderTargetSpec& spec : snapshot_render_targets()) {
        // Searches the growing result, not only the input, so each missing id is added once: ids
        // {5, 2} with specs 2 and 9 give {5, 2, 9}.
        if (std::find(all.begin(), all.end(), spec.id) == all.end()) {
            all.push_back(spec.id);
        }
    }
    return all;
}

}  // namespace core::base
