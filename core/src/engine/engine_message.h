#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/scene_snapshot.h"
#include "platform/window_handle_source.h"
#include "util/shared_bytes.h"
#include "vulkan/records/height_probe_request.h"
#include "vulkan/records/material_texture_pair.h"
#include "vulkan/records/octree_request.h"
#include "vulkan/records/pipeline_desc.h"
#include "vulkan/records/render_object_desc.h"
#include "vulkan/records/render_target_anchor.h"
#include "vulkan/records/shadow_light.h"

namespace core::platform {
struct WindowEvent;
}

namespace core::vulkan {
class Buffer;
class Texture;
struct CapturedFrame;
}  // namespace core::vulkan

namespace core::engine {

struct EngineMessage;

// Owns one message on the heap so that a message can contain a message. Copies are deep.
// Empty only when default-constructed or moved from.
class BoxedMessage {
  public:
    BoxedMessage() noexcept;
    explicit BoxedMessage(EngineMessage message);

    BoxedMessage(const BoxedMessage& other);
    BoxedMessage(BoxedMessage&& other) noexcept;
    BoxedMessage& operator=(const BoxedMessage& other);
    BoxedMessage& operator=(BoxedMessage&& other) noexcept;
    ~BoxedMessage();

    explicit operator bool() const noexcept { return message_ != nullptr; }
    const EngineMessage* get() const noexcept { return message_.get(); }
    const EngineMessage& operator*() const noexcept { return *message_; }
    const EngineMessage* operator->() const noexcept { return message_.get(); }

  private:
    std::unique_ptr<EngineMessage> message_;
};

// One struct per message kind. Rectangles are (x, y, width, height) in window pixels, origin
// top left, as the scene model keeps them.
namespace msg {

struct Init {
    std::shared_ptr<const platform::WindowHandleSource> window_source;  // null: none
};
struct Execute {};
struct Tick {};
struct FramePresented {};
struct Pause {};
struct Shutdown {};
struct WindowEvent {
    std::shared_ptr<const platform::WindowEvent> event;
};
struct Pointer {
    float x = 0.0f;  // 0..1 across the monitor or window, origin top left
    float y = 0.0f;
    float weight = 1.0f;
    std::uint8_t phase = 0;  // 0 down, 1 move, 2 up, 3 cancel
};
struct Presence {
    std::uint8_t state = 0;  // 0 screen-off, 1 screen-on, 2 locked, 3 unlocked
};
struct RawDeviceInput {
    double dx = 0.0;
    double dy = 0.0;
};
struct Resize {
    float width = 0.0f;
    float height = 0.0f;
    float aspect = 0.0f;
    float scale_factor = 1.0f;
    float rotation = 0.0f;  // quarter turns
};
struct RefreshViewport {};
struct Back {};
struct ViewportChanged {
    std::array<float, 4> viewport{};
    std::array<float, 4> ui_viewport{};
    std::array<float, 4> render_rect{};
    std::array<float, 4> scene_viewport{};
    float aspect = 0.0f;
    float scale_factor = 1.0f;
    float rotation = 0.0f;
};
struct SetViewport {
    std::array<float, 4> ui_viewport{};
    std::array<float, 4> scene_viewport{};
    float scale_factor = 1.0f;
};
struct ActiveScenes {
    std::vector<std::uint64_t> scene_ids;  // bottom first
};
struct RenderTargets {
    std::vector<vulkan::RenderTargetPlacement> placements;
};
struct Batch {
    std::vector<EngineMessage> messages;
};
struct SceneCamera {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::vec4 light_dir_intensity{0.0f};
    std::uint64_t scene_id = 0;
};
struct SceneLight {
    std::int32_t has_light = 0;
    vulkan::ShadowLight light;  // meaningful only when has_light is 1
    std::uint64_t scene_id = 0;
};
struct SceneShadow {
    // Light view-projection, a light vec4, then three vec4 of the scene's shadow settings.
    std::array<std::uint8_t, 128> shadow_uniforms{};
    std::uint64_t scene_id = 0;
};
struct AddPipeline {
    vulkan::PipelineDesc desc;
};
struct RemovePipeline {
    std::string name;
};
struct CreateRenderObject {
    vulkan::RenderObjectDesc desc;
};
struct CreateGpuRenderObject {
    std::string pipeline_name;
    std::optional<std::vector<std::uint8_t>> uniform_bytes;
    std::shared_ptr<vulkan::Buffer> vertex_buffer;
    std::shared_ptr<vulkan::Buffer> index_buffer;
    std::uint64_t object_id = 0;
    std::uint32_t index_count = 0;
    bool visible = true;
    bool casts_shadow = true;
};
struct DestroyRenderObject {
    std::uint64_t object_id = 0;
};
struct UpdateUniforms {
    std::vector<std::uint8_t> bytes;
    std::uint64_t object_id = 0;
};
struct UpdateVertices {
    util::SharedBytes vertices;
    std::uint64_t object_id = 0;
    std::uint32_t vertex_count = 0;
};
struct UpdateIndices {
    util::SharedBytes indices;
    std::uint64_t object_id = 0;
    std::uint32_t index_count = 0;
};
struct UpdateInstances {
    util::SharedBytes instances;
    std::uint64_t object_id = 0;
    std::uint32_t instance_count = 0;
    std::uint32_t shadow_instance_count = 0;
};
struct Reserved {};
struct SetVisibility {
    std::uint64_t object_id = 0;
    bool visible = true;
};
struct RenderOffscreen {
    SceneSnapshot scene;
    std::optional<std::filesystem::path> output_path;
    std::array<float, 4> rect{};  // width and height are the image size
    std::string texture_name;
    std::uint64_t object_id = 0;
};
struct RegisterHermiteVariant {
    util::SharedBytes spirv;
    std::uint64_t key = 0;
};
struct UploadObjectParams {
    util::SharedBytes params;
    std::uint32_t word_offset = 0;
};
struct ReloadShader {
    util::SharedBytes old_spirv;
    util::SharedBytes new_spirv;
};
struct ShaderReloaded {};
struct BodyProbe {
    std::string output_path;
    util::SharedBytes spirv;
    util::SharedFloats points;  // x, y, z per point
    std::uint32_t flags = 0;
};
struct RegisterDensityVariant {
    util::SharedBytes spirv;
    std::uint64_t key = 0;
};
struct DispatchSurfaceNet {
    std::vector<std::uint8_t> params;  // the chunk's 144-byte parameter block
    std::uint64_t object_id = 0;
    std::uint64_t variant_key = 0;
    bool priority = false;
};
struct RequestOctree {
    vulkan::OctreeRequest request;
    util::SharedBytes vertex_spirv;  // "octree_vertex"
    util::SharedBytes ring_spirv;    // "octree_ring"
    std::uint64_t object_id = 0;
};
struct OctreeMeshReady {
    std::shared_ptr<vulkan::Buffer> vertex_buffer;
    std::shared_ptr<vulkan::Buffer> index_buffer;
    std::uint64_t object_id = 0;
    std::int32_t vertex_count = 0;
    std::int32_t index_count = 0;
    bool counts_valid = false;
};
struct TextureReady {
    std::string name;
    std::shared_ptr<vulkan::Texture> texture;
};
struct UiDrag {
    BoxedMessage event;  // the message that moved the pointer
    std::uint64_t node_id = 0;
};
struct UiClick {
    std::uint64_t node_id = 0;
};
struct CreateMaterialGenerator {
    std::string name;
    util::SharedBytes spirv;
};
struct GenerateMaterial {
    std::string generator_name;
    std::string material_name;
    std::vector<vulkan::MaterialTexturePair> params;
    std::uint32_t size = 0;  // width and height of every texture
};
struct MaterialReady {
    std::string name;
};
struct EnsureHeightProbes {
    vulkan::HeightProbeRequest request;
};
struct HeightProbeResult {
    util::SharedFloats heights;  // 1,024 values
    std::uint64_t request_id = 0;
};
struct CaptureScene {
    SceneSnapshot scene;
    std::filesystem::path output_path;
    std::array<float, 4> rect{};  // width and height are the image size
    bool save_rgb = false;        // drop the alpha channel before saving
};
struct CancelMeshJobs {
    std::vector<std::uint64_t> object_ids;
};
struct SetMeshFocus {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
struct UploadTerrainEdits {
    std::vector<std::uint32_t> chunk_indices;
};
struct CaptureSaved {
    std::filesystem::path path;
};
struct SetFrameCapture {
    bool enabled = false;
};
struct CaptureFrame {
    std::shared_ptr<const vulkan::CapturedFrame> frame;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bgra = false;  // pixels in B, G, R, A order
    bool srgb = false;  // pixel values sRGB-encoded
};

}  // namespace msg

using MessageVariant = std::variant<
    msg::Init, msg::Execute, msg::Tick, msg::FramePresented, msg::Pause, msg::Shutdown,
    msg::WindowEvent, msg::Pointer, msg::Presence, msg::RawDeviceInput, msg::Resize,
    msg::RefreshViewport, msg::Back, msg::ViewportChanged, msg::SetViewport, msg::ActiveScenes,
    msg::RenderTargets, msg::Batch, msg::SceneCamera, msg::SceneLight, msg::SceneShadow,
    msg::AddPipeline, msg::RemovePipeline, msg::CreateRenderObject, msg::CreateGpuRenderObject,
    msg::DestroyRenderObject, msg::UpdateUniforms, msg::UpdateVertices, msg::UpdateIndices,
    msg::UpdateInstances, msg::Reserved, msg::SetVisibility, msg::RenderOffscreen,
    msg::RegisterHermiteVariant, msg::UploadObjectParams, msg::ReloadShader, msg::ShaderReloaded,
    msg::BodyProbe, msg::RegisterDensityVariant, msg::DispatchSurfaceNet, msg::RequestOctree,
    msg::OctreeMeshReady, msg::TextureReady, msg::UiDrag, msg::UiClick,
    msg::CreateMaterialGenerator, msg::GenerateMaterial, msg::MaterialReady,
    msg::EnsureHeightProbes, msg::HeightProbeResult, msg::CaptureScene, msg::CancelMeshJobs,
    msg::SetMeshFocus, msg::UploadTerrainEdits, msg::CaptureSaved, msg::SetFrameCapture,
    msg::CaptureFrame>;

inline constexpr std::size_t kMessageKindCount = std::variant_size_v<MessageVariant>;

namespace detail {

template <class V, std::size_t I = 0>
constexpr std::size_t message_index() {
    if constexpr (I == kMessageKindCount) {
        return I;
    } else if constexpr (std::is_same_v<V, std::variant_alternative_t<I, MessageVariant>>) {
        return I;
    } else {
        return message_index<V, I + 1>();
    }
}

}  // namespace detail

// True for exactly the structs of namespace msg.
template <class V>
concept MessageKind = (detail::message_index<V>() < kMessageKindCount);

// A message kind, possibly as a reference or const.
template <class V>
concept MessageKindArg = MessageKind<std::remove_cvref_t<V>>;

// The fixed number of a message kind: message_index<msg::Batch> == 17.
template <MessageKind V>
inline constexpr std::size_t message_index = detail::message_index<V>();

// The one message type between the main, update and render threads. The alternative's index
// is the message's fixed number, which other code and logs refer to.
struct EngineMessage {
    using Variant = MessageVariant;

    Variant value;

    // Set by MessageHub::send for target All, whose single shared value reaches the update and
    // render threads directly: the main thread must then not forward its copy to them again.
    bool delivered_to_workers = false;

    EngineMessage() = default;
    // Implicit, so that a kind converts where a message is expected:
    // hub.send(MessageTarget::All, msg::Shutdown{}).
    template <MessageKindArg V>
    EngineMessage(V&& kind)
        : value(std::in_place_type<std::remove_cvref_t<V>>, std::forward<V>(kind)) {}

    // Owned texts, vectors and scene snapshots are copied deeply, the boxed message of UiDrag
    // recursively; shared references (window source and event, GPU objects, byte blocks,
    // captured frames, probe results) are shared. The plain copy does exactly this.
    EngineMessage clone() const { return *this; }

    std::size_t index() const noexcept { return value.index(); }
    // The kind's name as in the table, for logs: "Batch".
    std::string_view name() const noexcept;

    template <MessageKind V>
    bool is() const noexcept {
        return std::holds_alternative<V>(value);
    }
    template <MessageKind V>
    const V* get_if() const noexcept {
        return std::get_if<V>(&value);
    }
    template <MessageKind V>
    V* get_if() noexcept {
        return std::get_if<V>(&value);
    }
};

// Name of the kind with fixed number `index`; "" past the last one.
std::string_view message_name(std::size_t index) noexcept;

static_assert(kMessageKindCount == 57);
static_assert(message_index<msg::Init> == 0);
static_assert(message_index<msg::Shutdown> == 5);
static_assert(message_index<msg::Resize> == 10);
static_assert(message_index<msg::Batch> == 17);
static_assert(message_index<msg::Reserved> == 30);
static_assert(message_index<msg::UiDrag> == 43);
static_assert(message_index<msg::CaptureScene> == 50);
static_assert(message_index<msg::CaptureFrame> == 56);

}  // namespace core::engine
