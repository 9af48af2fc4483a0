#pragma once

#include <memory>

namespace core::engine {

class Scene;

// A scene carried by value inside a message. Copying it deep-copies the scene, so two copies
// of a message never share scene state. Empty only when default-constructed or moved from.
class SceneSnapshot {
  public:
    SceneSnapshot() noexcept;
    explicit SceneSnapshot(std::unique_ptr<Scene> scene) noexcept;
    // Takes a deep copy of `scene`.
    static SceneSnapshot copy_of(const Scene& scene);

    SceneSnapshot(const SceneSnapshot& other);
    SceneSnapshot(SceneSnapshot&& other) noexcept;
    SceneSnapshot& operator=(const SceneSnapshot& other);
    SceneSnapshot& operator=(SceneSnapshot&& other) noexcept;
    ~SceneSnapshot();

    explicit operator bool() const noexcept { return scene_ != nullptr; }
    const Scene* get() const noexcept { return scene_.get(); }
    Scene* get() noexcept { return scene_.get(); }
    const Scene& operator*() const noexcept { return *scene_; }
    Scene& operator*() noexcept { return *scene_; }
    const Scene* operator->() const noexcept { return scene_.get(); }
    Scene* operator->() noexcept { return scene_.get(); }

    // Leaves the snapshot empty.
    std::unique_ptr<Scene> release() noexcept;

  private:
    std::unique_ptr<Scene> scene_;
};

}  // namespace core::engine
