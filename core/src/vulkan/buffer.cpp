/*
 * Creates Vulkan buffers with a dedicated memory allocation, either from a chosen memory type or
 * by importing an aligned host block, and copies data in and out of them. Both factories follow
 * the same order: buffer handle, memory requirements, memory type, allocation, bind. A Buffer
 * object takes ownership once all of that has succeeded; until then the factories undo their own
 * steps on failure. Reads and writes all pass through with_mapped, which checks the range, maps,
 * copies and unmaps. The shared device reference is held until release() has finished with the
 * handles.
 */
#include "vulkan/buffer.h"

#include "vulkan/memory_type.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace core::vulkan {

namespace {

constexpr VkExternalMemoryHandleTypeFlagBits kHostAllocation =
    VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;

// Shared by both factories; `next` becomes the pNext chain, which is how the import path declares
// its handle type. The caller owns the returned handle. Zero is refused here because Vulkan does
// not allow a buffer of size 0.
util::Result<VkBuffer> create_handle(const Device& device, VkDeviceSize size,
                                     VkBufferUsageFlags usage, const void* next) {
    if (size == 0) {
        return util::Error::text("Buffer size must be greater than zero");
    }
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.pNext = next;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkResult result = device.fns().vkCreateBuffer(device.handle(), &info, nullptr, &buffer);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return buffer;
}

// Memory from the aligned operator new must be freed with the same alignment, so the deleter
// carries it along.
struct HostBlockDeleter {
    std::size_t alignment;
    void operator()(std::uint8_t* block) const {
        ::operator delete(block, std::align_val_t(alignment));
    }
};

}  // namespace

// Doubles from 1 until the wanted value is reached: 64 and 4096 give 4096, 48 and 1 give 64.
VkDeviceSize host_block_alignment(VkDeviceSize a, VkDeviceSize b) {
    const VkDeviceSize wanted = std::max<VkDeviceSize>({a, b, 1});
    VkDeviceSize alignment = 1;
    while (alignment < wanted) {
        // Another doubling would wrap to 0, and the loop would then never end.
        if (alignment > std::numeric_limits<VkDeviceSize>::max() / 2) {
            return 0;
        }
        alignment *= 2;
    }
    return alignment;
}

util::Result<Buffer> Buffer::create(std::shared_ptr<Device> device, VkDeviceSize size,
                                    VkBufferUsageFlags usage, VkMemoryPropertyFlags memory_flags) {
    const DeviceFunctions& fns = device->fns();
    KTRY_ASSIGN(auto buffer, create_handle(*device, size, usage, nullptr));
    // Nothing owns the raw handle until a Buffer is built, so each later error return goes through
    // this. It uses `device`, so it must not be called after that pointer has been moved from.
    auto fail = [&](util::Error error) -> util::Error {
        fns.vkDestroyBuffer(device->handle(), buffer, nullptr);
        return error;
    };

    VkMemoryRequirements needs{};
    fns.vkGetBufferMemoryRequirements(device->handle(), buffer, &needs);
    util::Result<uint32_t> type =
        find_memory_type(device->caps().memory_properties, needs.memoryTypeBits, memory_flags);
    if (!type.ok()) {
        return fail(std::move(type).error());
    }
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's figure, which can be larger than the `size` asked for; the Buffer itself
    // remembers `size`.
    alloc.allocationSize = needs.size;
    alloc.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = fns.vkAllocateMemory(device->handle(), &alloc, nullptr, &memory);
    if (result != VK_SUCCESS) {
        return fail(util::Error::vk(result));
    }
    result = fns.vkBindBufferMemory(device->handle(), buffer, memory, 0);
    if (result != VK_SUCCESS) {
        // At this point the memory exists as well, and fail() knows only about the buffer handle.
        fns.vkFreeMemory(device->handle(), memory, nullptr);
        return fail(util::Error::vk(result));
    }
    return Buffer(std::move(device), buffer, memory, size);
}

util::Result<Buffer> Buffer::create_host_imported(std::shared_ptr<Device> device, VkDeviceSize size,
                                                  VkBufferUsageFlags usage) {
    const DeviceFunctions& fns = device->fns();
    if (!device->caps().external_memory_host ||
        fns.vkGetMemoryHostPointerPropertiesEXT == nullptr) {
        return util::Error::text("VK_EXT_external_memory_host is not enabled");
    }
    // The query goes through the instance, so it is skipped when the device has none. Usage and
    // handle type match those the buffer is created with below, since support depends on both.
    if (const Instance* instance = device->instance()) {
        VkPhysicalDeviceExternalBufferInfo query{};
        query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_BUFFER_INFO;
        query.usage = usage;
        query.handleType = kHostAllocation;
        VkExternalBufferProperties props{};
        props.sType = VK_STRUCTURE_TYPE_EXTERNAL_BUFFER_PROPERTIES;
        instance->fns().vkGetPhysicalDeviceExternalBufferProperties(device->physical_device(),
                                                                    &query, &props);
        if ((props.externalMemoryProperties.externalMemoryFeatures &
             VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0) {
            return util::Error::text("Host memory cannot be imported for this buffer usage");
        }
    }

    // Vulkan asks for the handle type at buffer creation as well as at allocation.
    VkExternalMemoryBufferCreateInfo external{};
    external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO;
    external.handleTypes = kHostAllocation;
    KTRY_ASSIGN(auto buffer, create_handle(*device, size, usage, &external));
    auto fail = [&](util::Error error) -> util::Error {
        fns.vkDestroyBuffer(device->handle(), buffer, nullptr);
        return error;
    };

    VkMemoryRequirements needs{};
    fns.vkGetBufferMemoryRequirements(device->handle(), buffer, &needs);
    // The pointer and the allocation size must both be multiples of the import alignment.
    const VkDeviceSize alignment =
        host_block_alignment(needs.alignment, device->caps().min_imported_host_pointer_alignment);
    // The order of these tests matters: a zero alignment is caught before the division, and the
    // second test keeps the rounding sum from wrapping. The last one refuses a block that size_t
    // cannot express.
    if (alignment == 0 || needs.size > std::numeric_limits<VkDeviceSize>::max() - alignment ||
        (needs.size + alignment - 1) / alignment * alignment >
            std::numeric_limits<std::size_t>::max()) {
        return fail(util::Error::text("invalid layout for importable host memory"));
    }
    // Rounds up to a whole multiple: 5000 bytes at alignment 4096 give 9095 / 4096 = 2 blocks, so
    // 8192.
    const VkDeviceSize block_size = (needs.size + alignment - 1) / alignment * alignment;
    // With std::nothrow, running out of memory comes back as null and becomes an error result
    // instead of an exception.
    auto* raw = static_cast<std::uint8_t*>(::operator new(
        static_cast<std::size_t>(block_size), std::align_val_t(alignment), std::nothrow));
    if (raw == nullptr) {
        return fail(util::Error::text("failed to allocate importable host memory"));
    }
    // Owns the block through the remaining steps. On an error return, fail() destroys the buffer
    // first and the block is freed afterwards, when this local goes out of scope.
    std::unique_ptr<std::uint8_t, HostBlockDeleter> block(raw, HostBlockDeleter{alignment});
    std::memset(block.get(), 0, static_cast<std::size_t>(block_size));

    VkMemoryHostPointerPropertiesEXT pointer{};
    pointer.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
    // Which memory types can import a host pointer depends on the pointer itself, so the block
    // must exist before a type can be chosen.
    VkResult result = fns.vkGetMemoryHostPointerPropertiesEXT(device->handle(), kHostAllocation,
                                                              block.get(), &pointer);
    if (result != VK_SUCCESS) {
        return fail(util::Error::vk(result));
    }
    // The type has to suit both buffer and pointer, hence the intersection of the masks. Coherence
    // is needed because CaptureBuffer reads an imported block without invalidating anything.
    util::Result<uint32_t> type = find_memory_type(
        device->caps().memory_properties, needs.memoryTypeBits & pointer.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
            VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (!type.ok()) {
        return fail(std::move(type).error());
    }

    VkImportMemoryHostPointerInfoEXT import{};
    import.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
    import.handleType = kHostAllocation;
    import.pHostPointer = block.get();
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.pNext = &import;
    // The rounded size, not needs.size: an import must be a multiple of the import alignment.
    alloc.allocationSize = block_size;
    alloc.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    result = fns.vkAllocateMemory(device->handle(), &alloc, nullptr, &memory);
    if (result != VK_SUCCESS) {
        return fail(util::Error::vk(result));
    }
    result = fns.vkBindBufferMemory(device->handle(), buffer, memory, 0);
    if (result != VK_SUCCESS) {
        // The block goes last, after nothing refers to it any more.
        fns.vkFreeMemory(device->handle(), memory, nullptr);
        return fail(util::Error::vk(result));
    }
    Buffer out(std::move(device), buffer, memory, size);
    // The Buffer takes over the block here, together with the alignment that release() needs to
    // free it.
    out.host_block_ = block.release();
    out.host_block_size_ = static_cast<std::size_t>(block_size);
    out.host_block_alignment_ = static_cast<std::size_t>(alignment);
    return out;
}

// Leaves `other` without device, handles or block, so its destructor frees nothing. Its size of 0
// makes a later non-empty read or write fail the range check before the null device is touched.
Buffer::Buffer(Buffer&& other) noexcept
    : device_(std::move(other.device_)),
      handle_(std::exchange(other.handle_, VK_NULL_HANDLE)),
      memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
      size_(std::exchange(other.size_, 0)),
      host_block_(std::exchange(other.host_block_, nullptr)),
      host_block_size_(std::exchange(other.host_block_size_, 0)),
      host_block_alignment_(std::exchange(other.host_block_alignment_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    // Without this test, assigning a buffer to itself would destroy the very handles it is meant
    // to keep.
    if (this != &other) {
        release();
        device_ = std::move(other.device_);
        handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        size_ = std::exchange(other.size_, 0);
        host_block_ = std::exchange(other.host_block_, nullptr);
        host_block_size_ = std::exchange(other.host_block_size_, 0);
        host_block_alignment_ = std::exchange(other.host_block_alignment_, 0);
    }
    return *this;
}

Buffer::~Buffer() {
    release();
}

// Runs from the destructor and from move assignment, and does nothing on a moved-from object. If
// the device reports that it may not destroy, the Vulkan objects and the host block are all left
// allocated and just the references to them are dropped.
void Buffer::release() noexcept {
    // Imported host memory is the device's memory too.
    const bool kept = device_ != nullptr && !device_->may_destroy();
    if (device_ != nullptr && !kept) {
        if (handle_ != VK_NULL_HANDLE) {
            device_->fns().vkDestroyBuffer(device_->handle(), handle_, nullptr);
        }
        if (memory_ != VK_NULL_HANDLE) {
            device_->fns().vkFreeMemory(device_->handle(), memory_, nullptr);
        }
    }
    // Comes after vkFreeMemory, because imported memory still refers to this block until then.
    if (host_block_ != nullptr && !kept) {
        HostBlockDeleter{host_block_alignment_}(host_block_);
    }
    handle_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
    host_block_ = nullptr;
    host_block_size_ = 0;
    // Last, since this may be the final reference to the device used by the calls above.
    device_.reset();
}

namespace {

util::Result<void> check_range(const char* what, VkDeviceSize offset, VkDeviceSize length,
                               VkDeviceSize size) {
    // Subtracting, rather than adding offset and length, avoids overflow. For a size of 144,
    // offset 100 leaves 44 bytes, so a length of 50 is refused.
    if (offset > size || length > size - offset) {
        return util::Error::text(
            fmt::format("Buffer {} of {} bytes at offset {} does not fit in {} bytes", what, length,
                        offset, size));
    }
    return util::Ok();
}

}  // namespace

// Vulkan forbids mapping memory that is already mapped, so this must not be used on a buffer while
// CaptureBuffer holds it mapped. Nothing is flushed or invalidated around the copy, which
// therefore relies on host-coherent memory.
template <class Copy>
util::Result<void> Buffer::with_mapped(const char* what, VkDeviceSize offset, VkDeviceSize length,
                                       Copy copy) const {
    // Vulkan does not accept a mapping of zero bytes. As this precedes the range check, an empty
    // access succeeds at whatever offset is given.
    if (length == 0) {
        return util::Ok();
    }
    KTRY(check_range(what, offset, length, size_));
    void* mapped = nullptr;
    // The mapping starts at `offset`, so the copy callbacks begin at the returned pointer and add
    // no offset themselves.
    VkResult result =
        device_->fns().vkMapMemory(device_->handle(), memory_, offset, length, 0, &mapped);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    copy(mapped, static_cast<std::size_t>(length));
    device_->fns().vkUnmapMemory(device_->handle(), memory_);
    return util::Ok();
}

util::Result<void> Buffer::write(VkDeviceSize offset, const void* data, VkDeviceSize length) {
    return with_mapped("write", offset, length,
                       [data](void* mapped, std::size_t n) { std::memcpy(mapped, data, n); });
}

util::Result<void> Buffer::read(VkDeviceSize offset, void* out, VkDeviceSize length) const {
    return with_mapped("read", offset, length,
                       [out](void* mapped, std::size_t n) { std::memcpy(out, mapped, n); });
}

util::Result<void> Buffer::upload(std::span<const uint32_t> values) {
    return write(0, values.data(), values.size_bytes());
}

util::Result<void> Buffer::upload(std::span<const float> values) {
    return write(0, values.data(), values.size_bytes());
}

util::Result<void> Buffer::upload_bytes(std::span<const std::uint8_t> bytes) {
    return write(0, bytes.data(), bytes.size());
}

util::Result<void> Buffer::upload_bytes(const void* data, VkDeviceSize length) {
    return write(0, data, length);
}

util::Result<void> Buffer::upload_at(VkDeviceSize offset, std::span<const uint32_t> values) {
    return write(offset, values.data(), values.size_bytes());
}

util::Result<void> Buffer::upload_at(VkDeviceSize offset, std::span<const float> values) {
    return write(offset, values.data(), values.size_bytes());
}

util::Result<std::vector<uint32_t>> Buffer::read_back(std::size_t count) const {
    // Comparing against size_ / 4 keeps count * 4 from overflowing. With 144 bytes, a count of 100
    // yields 36 values and a count of 10 yields 10; leftover bytes that do not fill a value are
    // dropped.
    const VkDeviceSize bytes = count > size_ / 4 ? size_ : VkDeviceSize{count} * 4;
    std::vector<uint32_t> values(static_cast<std::size_t>(bytes / 4));
    KTRY(read(0, values.data(), values.size() * 4));
    return values;
}

std::string Buffer::debug_text() const {
    return fmt::format("Buffer {{ handle: {:#x}, memory: {:#x}, size: {} }}",
                       reinterpret_cast<std::uint64_t>(handle_),
                       reinterpret_cast<std::uint64_t>(memory_), size_);
}

}  // namespace core::vulkan
