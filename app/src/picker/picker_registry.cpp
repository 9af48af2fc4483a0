#include "picker/picker_registry.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace drelvane {

namespace {

struct PickerRegistry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, StyleBindings> bindings;
};

PickerRegistry& registry() {
    static PickerRegistry r;
    return r;
}

}  // namespace

void register_bindings(std::uint64_t scene_id, StyleBindings bindings) {
    PickerRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.bindings[scene_id] = std::move(bindings);
}

std::optional<StyleBindings> bindings_of(std::uint64_t scene_id) {
    PickerRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.bindings.find(scene_id);
    if (found == r.bindings.end()) {
        return std::nullopt;
    }
    return found->second;
}

void forget_bindings(std::uint64_t scene_id) {
    PickerRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.bindings.erase(scene_id);
}

std::size_t bindings_count() {
    PickerRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.bindings.size();
}

}  // namespace drelvane
