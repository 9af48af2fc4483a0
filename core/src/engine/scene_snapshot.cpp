/*
 * Lets a scene be copied like a value: copying a snapshot clones the scene it holds, while moving
 * or releasing hands that scene over and leaves null behind. Copying an empty snapshot gives
 * another empty one.
 */
#include "engine/scene_snapshot.h"

#include <utility>

#include "engine/scene.h"

namespace core::engine {

namespace {

std::unique_ptr<Scene> deep_copy(const Scene* scene) {
    if (scene == nullptr) {
        return nullptr;
    }
    // Direct-initialised from the prvalue so that Scene needs no move constructor.
    return std::unique_ptr<Scene>(new Scene(scene->clone()));
}

}  // namespace

SceneSnapshot::SceneSnapshot() noexcept = default;
SceneSnapshot::SceneSnapshot(std::unique_ptr<Scene> scene) noexcept : scene_(std::move(scene)) {}

SceneSnapshot SceneSnapshot::copy_of(const Scene& scene) {
    return SceneSnapshot(deep_copy(&scene));
}

SceneSnapshot::SceneSnapshot(const SceneSnapshot& other) : scene_(deep_copy(other.scene_.get())) {}
SceneSnapshot::SceneSnapshot(SceneSnapshot&& other) noexcept = default;

SceneSnapshot& SceneSnapshot::operator=(const SceneSnapshot& other) {
    if (this != &other) {
        // The clone is finished before the old scene is released, so if cloning throws, this
        // snapshot keeps what it had.
        scene_ = deep_copy(other.scene_.get());
    }
    return *this;
}

SceneSnapshot& SceneSnapshot::operator=(SceneSnapshot&& other) noexcept = default;
SceneSnapshot::~SceneSnapshot() = default;

std::unique_ptr<Scene> SceneSnapshot::release() noexcept {
    return std::move(scene_);
}

}  // namespace core::engine
