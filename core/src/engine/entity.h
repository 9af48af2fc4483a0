#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/transform.h"

namespace core::engine {

// One drawable of a scene: a mesh drawn with a pipeline. The dirty flags say what the update
// thread still has to send to the renderer.
struct Entity {
    std::uint64_t id = 0;
    std::string mesh;
    std::string pipeline;
    std::optional<std::string> texture;  // "font_atlas" names the process-wide font atlas
    Transform transform;
    std::vector<std::uint8_t> uniforms;  // follows the model matrix in the per-object block
    bool uniforms_dirty = true;
    std::optional<std::vector<std::uint8_t>> instances;
    bool instances_dirty = true;
    std::uint32_t instance_count = 1;
    std::uint32_t shadow_instance_count = std::numeric_limits<std::uint32_t>::max();
    bool visible = true;
    bool visibility_dirty = true;
    // Two options on unless the spawning code clears them, each with its change mark: drawn
    // into the shadow map, and lit by it (which the object's shaders decide). Both marks clear
    // when the object is created, which carries the first.
    bool casts_shadow = true;
    bool casts_shadow_dirty = true;
    bool receives_shadow = true;
    bool receives_shadow_dirty = true;

    // The block's bytes as they lie in memory.
    template <class Block>
    void set_uniforms(const Block& block) {
        uniforms = as_bytes(block);
        uniforms_dirty = true;
    }

    // Copies the elements' bytes; an empty list leaves empty instance bytes and a count of 0.
    template <class Instance>
    void set_instances(const std::vector<Instance>& list) {
        instances = as_bytes(list);
        instance_count = static_cast<std::uint32_t>(list.size());
        instances_dirty = true;
    }

    template <class T>
    static std::vector<std::uint8_t> as_bytes(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "copied as raw bytes");
        std::vector<std::uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        return bytes;
    }

    template <class T>
    static std::vector<std::uint8_t> as_bytes(const std::vector<T>& list) {
        static_assert(std::is_trivially_copyable_v<T>, "copied as raw bytes");
        std::vector<std::uint8_t> bytes(list.size() * sizeof(T));
        if (!bytes.empty()) {
            std::memcpy(bytes.data(), list.data(), bytes.size());
        }
        return bytes;
    }
};

}  // namespace core::engine
