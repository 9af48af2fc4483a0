/*
 * Holds the nodes that previews follow, in four process-wide maps keyed by scene id, each with its
 * own mutex. The register functions overwrite, the lookups return copies, and forget_preview_nodes
 * clears a scene from the four maps. preview_registry_size counts the distinct scenes left, which
 * shows whether pages that came and went were forgotten.
 */
#include "picker/preview_registry.h"

#include <cstddef>
#include <mutex>
#include <set>
#include <unordered_map>

namespace drelvane {

namespace {

// Each call locks for itself, so a sequence of calls is not one atomic step.
template <class V>
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, V> values;

    void insert(std::uint64_t scene_id, V value) {
        std::lock_guard lock(mutex);
        values.insert_or_assign(scene_id, std::move(value));
    }
    std::optional<V> find(std::uint64_t scene_id) {
        std::lock_guard lock(mutex);
        const auto found = values.find(scene_id);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    void erase(std::uint64_t scene_id) {
        std::lock_guard lock(mutex);
        values.erase(scene_id);
    }
    // Adds to the caller's set, so running it over several registries gives the union of their
    // scene ids.
    void collect(std::set<std::uint64_t>& ids) {
        std::lock_guard lock(mutex);
        for (const auto& [id, value] : values) {
            ids.insert(id);
        }
    }
};

Registry<PreviewAnchorNodes>& anchor_nodes() {
    static Registry<PreviewAnchorNodes> r;
    return r;
}
Registry<SettingsPreviewNodes>& settings_nodes() {
    static Registry<SettingsPreviewNodes> r;
    return r;
}
// Has the same value type as back_buttons; being separate functions, each with its own static,
// keeps the two maps apart.
Registry<std::uint64_t>& preview_areas() {
    static Registry<std::uint64_t> r;
    return r;
}
Registry<std::uint64_t>& back_buttons() {
    static Registry<std::uint64_t> r;
    return r;
}

}  // namespace

void register_preview_anchor_nodes(std::uint64_t scene_id, PreviewAnchorNodes nodes) {
    anchor_nodes().insert(scene_id, nodes);
}
std::optional<PreviewAnchorNodes> preview_anchor_nodes_of(std::uint64_t scene_id) {
    return anchor_nodes().find(scene_id);
}

void register_settings_preview_nodes(std::uint64_t scene_id, SettingsPreviewNodes nodes) {
    settings_nodes().insert(scene_id, nodes);
}
std::optional<SettingsPreviewNodes> settings_preview_nodes_of(std::uint64_t scene_id) {
    return settings_nodes().find(scene_id);
}

void register_preview_area(std::uint64_t scene_id, std::uint64_t node) {
    preview_areas().insert(scene_id, node);
}
std::optional<std::uint64_t> preview_area_of(std::uint64_t scene_id) {
    return preview_areas().find(scene_id);
}

void register_preview_nodes(std::uint64_t scene_id, std::uint64_t back_button) {
    back_buttons().insert(scene_id, back_button);
}
std::optional<std::uint64_t> preview_nodes_of(std::uint64_t scene_id) {
    return back_buttons().find(scene_id);
}

// Erasing a missing key does nothing, so a scene with entries in some of the maps, or in none, may
// be passed. A fifth registry would have to be added both here and in preview_registry_size.
void forget_preview_nodes(std::uint64_t scene_id) {
    anchor_nodes().erase(scene_id);
    settings_nodes().erase(scene_id);
    preview_areas().erase(scene_id);
    back_buttons().erase(scene_id);
}

std::size_t preview_registry_size() {
    // A set, because one scene may appear in several maps: a preview page with an area and a Back
    // button counts as 1, not 2.
    std::set<std::uint64_t> ids;
    anchor_nodes().collect(ids);
    settings_nodes().collect(ids);
    preview_areas().collect(ids);
    back_buttons().collect(ids);
    return ids.size();
}

}  // namespace drelvane
