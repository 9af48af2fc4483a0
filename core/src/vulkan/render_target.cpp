/*
 * Builds the images and the framebuffer that one offscreen picture is drawn into, and controls the
 * order in which they are let go. Creation fills an initially empty target step by step, so an
 * early return leaves a partly filled one whose destructor cleans up. Destruction and move
 * assignment both go through release, which keeps the framebuffer from outliving the images it
 * refers to.
 */
#include "vulkan/render_target.h"

#include <array>
#include <utility>
#include <vector>

namespace core::vulkan {

namespace {

// What all the attachments share: a flat image with a single mip level and no sampler.
ImageDesc attachment_desc(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                          VkSampleCountFlagBits samples, std::uint32_t width,
                          std::uint32_t height) {
    return ImageDesc{
        .format = format,
        .usage = usage,
        .width = width,
        .height = height,
        .depth = 1,
        .aspect = aspect,
        .mip_levels = 1,
        .samples = samples,
        .with_sampler = false,
    };
}

}  // namespace

util::Result<RenderTarget> RenderTarget::create(const std::shared_ptr<Device>& device,
                                                const RenderTargetFormat& format,
                                                std::uint32_t width, std::uint32_t height) {
    RenderTarget target;
    target.width_ = width;
    target.height_ = height;

    // Colour has one sample whatever `format.samples` says, because it is the image that gets
    // copied from. With 4 samples the pass draws into the multisample image and resolves into this
    // one.
    KTRY_ASSIGN(auto color,
                create_image(device, attachment_desc(format.color_format,
                                                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                                     VK_IMAGE_ASPECT_COLOR_BIT,
                                                     VK_SAMPLE_COUNT_1_BIT, width, height)));
    target.color_.emplace(std::move(color));

    // Depth takes the sample count of the image being drawn into, since the colour and depth
    // attachments of the subpass are described with the same count.
    KTRY_ASSIGN(
        auto depth,
        create_image(device, attachment_desc(
                                 format.depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                 VK_IMAGE_ASPECT_DEPTH_BIT, format.samples, width, height)));
    target.depth_.emplace(std::move(depth));

    if (format.samples != VK_SAMPLE_COUNT_1_BIT) {
        // TRANSIENT fits an image whose samples are not stored after the pass; such an image may
        // only be used as an attachment, so it has no transfer usage.
        KTRY_ASSIGN(
            auto multisample,
            create_image(
                device, attachment_desc(format.color_format,
                                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                            VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                        VK_IMAGE_ASPECT_COLOR_BIT, format.samples, width, height)));
        target.multisample_.emplace(std::move(multisample));
    }

    const std::array<VkImageView, 1> color_view{target.color_->view()};
    const std::array<VkImageView, 1> depth_view{target.depth_->view()};
    // Stays empty with one sample, when there is no third attachment to give a view for.
    std::vector<VkImageView> multisample_view;
    if (target.multisample_) {
        multisample_view.push_back(target.multisample_->view());
    }
    const ViewRect rect{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    KTRY_ASSIGN(auto framebuffers, create_framebuffers(device, format.render_pass, rect, color_view,
                                                       depth_view, multisample_view));
    target.framebuffer_.emplace(std::move(framebuffers.front()));
    return target;
}

// The old resources are released before the new ones move in. Without the self check, release
// would empty the very target being assigned from.
RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        release();
        framebuffer_ = std::move(other.framebuffer_);
        color_ = std::move(other.color_);
        depth_ = std::move(other.depth_);
        multisample_ = std::move(other.multisample_);
        width_ = other.width_;
        height_ = other.height_;
        color_layout = other.color_layout;
        render_count = other.render_count;
    }
    return *this;
}

// The framebuffer refers to the views of the textures, so it goes first. Members left to
// themselves would be destroyed in reverse order of declaration, framebuffer last, which is why
// the destructor calls this. Resetting an empty optional does nothing, so a partly built target is
// fine here.
void RenderTarget::release() noexcept {
    framebuffer_.reset();
    color_.reset();
    depth_.reset();
    multisample_.reset();
}

}  // namespace core::vulkan
