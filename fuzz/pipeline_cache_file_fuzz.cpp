#include "fuzz_check.h"
#include "vulkan/pipeline_cache_file.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <string>

namespace {

std::uint32_t read_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

// The input is the file's bytes; the GPU it is checked against is the one its own header names,
// so the header fields decide alone whether it is taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span bytes(data, size);
    VkPhysicalDeviceProperties properties{};
    bool expected = false;
    if (size >= core::vulkan::kPipelineCacheHeaderSize) {
        properties.vendorID = read_u32(data + 8);
        properties.deviceID = read_u32(data + 12);
        std::memcpy(properties.pipelineCacheUUID, data + 16, VK_UUID_SIZE);
        expected = read_u32(data) >= core::vulkan::kPipelineCacheHeaderSize &&
                   read_u32(data + 4) == VK_PIPELINE_CACHE_HEADER_VERSION_ONE;
    }
    FUZZ_CHECK(core::vulkan::pipeline_cache_data_matches(bytes, properties) == expected);
    if (size >= core::vulkan::kPipelineCacheHeaderSize) {
        VkPhysicalDeviceProperties other = properties;
        other.deviceID ^= 1u;
        FUZZ_CHECK(!core::vulkan::pipeline_cache_data_matches(bytes, other));
    }

    // Round trip through the file: what was written is read back whole, or not at all.
    static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                              ("korvel-cache-fuzz-" + std::to_string(getpid())) /
                                              "pipeline_cache.bin";
    FUZZ_CHECK(core::vulkan::write_file_atomic(file, bytes));
    const auto read = core::vulkan::read_pipeline_cache_file(file, properties);
    if (expected) {
        FUZZ_CHECK(read.ok() && read->size() == size &&
                   std::equal(read->begin(), read->end(), data));
    } else {
        FUZZ_CHECK(!read.ok());
    }
    return 0;
}
