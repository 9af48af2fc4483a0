/*
 * Gives every message kind a printable name and defines the members of the boxed message that need
 * the complete EngineMessage type. A name is looked up by using the variant's index as a position
 * in one table, so the table must keep the order of MessageVariant. Copying a message that holds a
 * box comes back through deep_copy and clone, one level deeper each time, until it meets an empty
 * box or a kind without one.
 */
#include "engine/engine_message.h"

#include <utility>

namespace core::engine {

namespace {

constexpr std::array<std::string_view, kMessageKindCount> kNames = {
    "Init",
    "Execute",
    "Tick",
    "FramePresented",
    "Pause",
    "Shutdown",
    "WindowEvent",
    "Pointer",
    "Presence",
    "RawDeviceInput",
    "Resize",
    "RefreshViewport",
    "Back",
    "ViewportChanged",
    "SetViewport",
    "ActiveScenes",
    "RenderTargets",
    "Batch",
    "SceneCamera",
    "SceneLight",
    "SceneShadow",
    "AddPipeline",
    "RemovePipeline",
    "CreateRenderObject",
    "CreateGpuRenderObject",
    "DestroyRenderObject",
    "UpdateUniforms",
    "UpdateVertices",
    "UpdateIndices",
    "UpdateInstances",
    "Reserved",
    "SetVisibility",
    "RenderOffscreen",
    "RegisterHermiteVariant",
    "UploadObjectParams",
    "ReloadShader",
    "ShaderReloaded",
    "BodyProbe",
    "RegisterDensityVariant",
    "DispatchSurfaceNet",
    "RequestOctree",
    "OctreeMeshReady",
    "TextureReady",
    "UiDrag",
    "UiClick",
    "CreateMaterialGenerator",
    "GenerateMaterial",
    "MaterialReady",
    "EnsureHeightProbes",
    "HeightProbeResult",
    "CaptureScene",
    "CancelMeshJobs",
    "SetMeshFocus",
    "UploadTerrainEdits",
    "CaptureSaved",
    "SetFrameCapture",
    "CaptureFrame",
};

// A missing or extra entry would shift every later name.
static_assert(kNames[message_index<msg::Batch>] == "Batch");
static_assert(kNames[message_index<msg::UiDrag>] == "UiDrag");
// The last kind is checked because std::array accepts a short list and fills its tail with empty
// views, which this comparison turns into a compile error.
static_assert(kNames[message_index<msg::CaptureFrame>] == "CaptureFrame");

// An empty box copies to an empty box; dereferencing it for clone would be undefined.
std::unique_ptr<EngineMessage> deep_copy(const EngineMessage* message) {
    return message ? std::make_unique<EngineMessage>(message->clone()) : nullptr;
}

}  // namespace

std::string_view message_name(std::size_t index) noexcept {
    return index < kNames.size() ? kNames[index] : std::string_view();
}

// A valueless variant reports variant_npos, which is past the table, so it yields "" rather than a
// read out of bounds.
std::string_view EngineMessage::name() const noexcept {
    return message_name(value.index());
}

BoxedMessage::BoxedMessage() noexcept = default;
BoxedMessage::BoxedMessage(EngineMessage message)
    : message_(std::make_unique<EngineMessage>(std::move(message))) {}

BoxedMessage::BoxedMessage(const BoxedMessage& other) : message_(deep_copy(other.get())) {}
BoxedMessage::BoxedMessage(BoxedMessage&& other) noexcept = default;

BoxedMessage& BoxedMessage::operator=(const BoxedMessage& other) {
    // The self check only saves a needless copy. The new message is complete before the old one is
    // freed, so assigning from a box nested inside this one also works.
    if (this != &other) {
        message_ = deep_copy(other.get());
    }
    return *this;
}

BoxedMessage& BoxedMessage::operator=(BoxedMessage&& other) noexcept = default;
BoxedMessage::~BoxedMessage() = default;

}  // namespace core::engine
