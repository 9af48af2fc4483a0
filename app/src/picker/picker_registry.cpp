/*
 * Keeps what page builders register for a scene id and hands copies of it back to later lookups.
 * All of it goes through one template: registry_of<V>() yields a process-wide map with its own
 * mutex for the value type V, and the public functions differ mainly in the V they pick. Single
 * node ids are wrapped in a tag type by insert_node and unwrapped again by node_of. Since lookups
 * copy, a caller may keep a result after the mutex is released, but later registrations do not
 * reach that copy.
 */
#include "picker/picker_registry.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace drelvane {

namespace {

// The mutex guards `values` and nothing else, so registries of different value types do not block
// one another. Code that reaches into `values` directly, as set_binding_slot does, has to take the
// mutex itself.
template <class V>
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, V> values;

    void insert(std::uint64_t scene_id, V value) {
        std::lock_guard lock(mutex);
        values.insert_or_assign(scene_id, std::move(value));
    }
    // Returns a copy made under the mutex. A reference would be open to a concurrent insert that
    // replaces the value while the caller still reads it.
    std::optional<V> find(std::uint64_t scene_id) {
        std::lock_guard lock(mutex);
        const auto found = values.find(scene_id);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    // f runs on the scene's value, made empty when missing, under the mutex.
    template <class F>
    void update(std::uint64_t scene_id, F&& f) {
        // f must not call back into a registry of the same V: the mutex is not recursive and is
        // held until f returns.
        std::lock_guard lock(mutex);
        f(values[scene_id]);
    }
};

// The function-local static gives one registry per V, created on first use, with thread-safe
// initialisation by the language. Two uses with the same V share one map, so a new kind of entry
// needs its own type even if it holds the same data.
template <class V>
Registry<V>& registry_of() {
    static Registry<V> r;
    return r;
}

// Distinct types so that two registries of the same value type stay apart.
struct ResolutionLabel {
    std::uint64_t node = 0;
};
struct PreviewArea {
    std::uint64_t node = 0;
};
struct PreviewBack {
    std::uint64_t node = 0;
};
struct SettingsButton {
    std::uint64_t node = 0;
};
struct SettingsPage {
    std::uint64_t node = 0;
};
struct SettingsNodes {
    std::vector<std::uint64_t> nodes;
};
using Sliders = std::vector<std::pair<std::uint8_t, SliderNodes>>;

// The tag chooses the map as well as wrapping the node: the same scene id can hold a
// ResolutionLabel and a PreviewArea without one replacing the other.
template <class Tag>
void insert_node(std::uint64_t scene_id, std::uint64_t node) {
    registry_of<Tag>().insert(scene_id, Tag{node});
}

template <class Tag>
std::optional<std::uint64_t> node_of(std::uint64_t scene_id) {
    const auto found = registry_of<Tag>().find(scene_id);
    if (!found) {
        return std::nullopt;
    }
    return found->node;
}

}  // namespace

void register_option_buttons(std::uint64_t scene_id, std::vector<OptionButton> buttons) {
    registry_of<std::vector<OptionButton>>().insert(scene_id, std::move(buttons));
}

std::optional<std::vector<OptionButton>> option_buttons_of(std::uint64_t scene_id) {
    return registry_of<std::vector<OptionButton>>().find(scene_id);
}

// Searches a copy of the scene's list, so the mutex is already free during the search. An
// unregistered scene and a node that is no option button both give nullopt.
std::optional<OptionButton> option_button_of_node(std::uint64_t scene_id, std::uint64_t node) {
    const auto buttons = option_buttons_of(scene_id);
    if (!buttons) {
        return std::nullopt;
    }
    const auto found = std::find_if(buttons->begin(), buttons->end(),
                                    [&](const OptionButton& b) { return b.button == node; });
    if (found == buttons->end()) {
        return std::nullopt;
    }
    return *found;
}

// Erase and append happen in one update, so no other thread sees the slider missing in between.
// Registering an index again moves it to the end: after 0, 1, 2 and then 1 once more, the order is
// 0, 2, 1.
void register_slider(std::uint64_t scene_id, std::uint8_t index, const SliderNodes& nodes) {
    registry_of<Sliders>().update(scene_id, [&](Sliders& sliders) {
        std::erase_if(sliders, [&](const auto& entry) { return entry.first == index; });
        sliders.emplace_back(index, nodes);
    });
}

std::optional<SliderNodes> slider_of(std::uint64_t scene_id, std::uint8_t index) {
    const auto sliders = registry_of<Sliders>().find(scene_id);
    if (!sliders) {
        return std::nullopt;
    }
    for (const auto& [i, nodes] : *sliders) {
        if (i == index) {
            return nodes;
        }
    }
    return std::nullopt;
}

// The areas come in the order of registration, not of slider index, so a position in the result
// must not be taken for an index; slider_of_node gives that.
std::optional<std::vector<std::uint64_t>> slider_areas_of(std::uint64_t scene_id) {
    const auto sliders = registry_of<Sliders>().find(scene_id);
    if (!sliders) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> areas;
    for (const auto& entry : *sliders) {
        areas.push_back(entry.second.area);
    }
    return areas;
}

// Compares the slider's area node alone; its other nodes do not match. An unregistered scene gives
// kNoSlider too, so that value cannot serve as the index of a real slider.
std::uint8_t slider_of_node(std::uint64_t scene_id, std::uint64_t node) {
    const auto sliders = registry_of<Sliders>().find(scene_id);
    if (sliders) {
        for (const auto& [i, nodes] : *sliders) {
            if (nodes.area == node) {
                return i;
            }
        }
    }
    return kNoSlider;
}

void register_preview_anchor_nodes(std::uint64_t scene_id, const PreviewAnchorNodes& nodes) {
    registry_of<PreviewAnchorNodes>().insert(scene_id, nodes);
}

std::optional<PreviewAnchorNodes> preview_anchor_nodes_of(std::uint64_t scene_id) {
    return registry_of<PreviewAnchorNodes>().find(scene_id);
}

void register_render_scale_rows(std::uint64_t scene_id, RenderScaleRows rows) {
    registry_of<RenderScaleRows>().insert(scene_id, std::move(rows));
}

std::optional<RenderScaleRows> render_scale_rows_of(std::uint64_t scene_id) {
    return registry_of<RenderScaleRows>().find(scene_id);
}

void register_settings_preview_nodes(std::uint64_t scene_id, const SettingsPreviewNodes& nodes) {
    registry_of<SettingsPreviewNodes>().insert(scene_id, nodes);
}

std::optional<SettingsPreviewNodes> settings_preview_nodes_of(std::uint64_t scene_id) {
    return registry_of<SettingsPreviewNodes>().find(scene_id);
}

void register_resolution_label(std::uint64_t scene_id, std::uint64_t node) {
    insert_node<ResolutionLabel>(scene_id, node);
}

std::optional<std::uint64_t> resolution_label_of(std::uint64_t scene_id) {
    return node_of<ResolutionLabel>(scene_id);
}

void register_preview_area(std::uint64_t scene_id, std::uint64_t node) {
    insert_node<PreviewArea>(scene_id, node);
}

std::optional<std::uint64_t> preview_area_of(std::uint64_t scene_id) {
    return node_of<PreviewArea>(scene_id);
}

void register_bindings(std::uint64_t scene_id, StyleBindings bindings) {
    registry_of<StyleBindings>().insert(scene_id, std::move(bindings));
}

std::optional<StyleBindings> bindings_of(std::uint64_t scene_id) {
    return registry_of<StyleBindings>().find(scene_id);
}

void set_binding_slot(std::uint64_t scene_id, std::uint64_t node, std::int32_t state,
                      std::uint8_t border, std::uint8_t slot) {
    // Locks by hand instead of using update, which would create an empty entry for an unknown
    // scene and make bindings_of return an empty set where it should find none. The stored
    // bindings alone change here; callers holding a copy from bindings_of keep the old slot.
    auto& r = registry_of<StyleBindings>();
    std::lock_guard lock(r.mutex);
    const auto found = r.values.find(scene_id);
    if (found == r.values.end()) {
        return;
    }
    for (StyleBinding& b : found->second) {
        if (b.node == node && b.state == state && b.border == border) {
            b.slot = slot;
        }
    }
}

void register_preview_nodes(std::uint64_t scene_id, std::uint64_t back_button) {
    insert_node<PreviewBack>(scene_id, back_button);
}

std::optional<std::uint64_t> preview_nodes_of(std::uint64_t scene_id) {
    return node_of<PreviewBack>(scene_id);
}

void register_settings_button(std::uint64_t scene_id, std::uint64_t node) {
    insert_node<SettingsButton>(scene_id, node);
}

std::optional<std::uint64_t> settings_button_of(std::uint64_t scene_id) {
    return node_of<SettingsButton>(scene_id);
}

void register_settings_page(std::uint64_t scene_id, std::uint64_t node) {
    insert_node<SettingsPage>(scene_id, node);
}

std::optional<std::uint64_t> settings_page_of(std::uint64_t scene_id) {
    return node_of<SettingsPage>(scene_id);
}

void register_settings_nodes(std::uint64_t scene_id, std::vector<std::uint64_t> nodes) {
    registry_of<SettingsNodes>().insert(scene_id, SettingsNodes{std::move(nodes)});
}

std::vector<std::uint64_t> settings_nodes_of(std::uint64_t scene_id) {
    const auto found = registry_of<SettingsNodes>().find(scene_id);
    // Folds "not registered" into an empty list, unlike the optional lookups above, so a caller
    // cannot tell the two apart.
    return found ? found->nodes : std::vector<std::uint64_t>{};
}

}  // namespace drelvane
