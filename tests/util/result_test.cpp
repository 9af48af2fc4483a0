/*
 * Checks the Error type, which holds either a Vulkan result code or a text, and Result, which
 * holds either a value or such an Error. The error tests compare the printed forms and the parts
 * of both kinds. The result tests go through small functions that return a value or an error, and
 * check that asking for the side that is not there panics.
 */
#include "util/result.h"

#include "util/panic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using core::util::Error;
using core::util::Ok;
using core::util::Panic;
using core::util::Result;

struct FormCase {
    Error error;
    std::string name;
    std::string description;
};

TEST(Error, NameAndDescriptionForms) {
    const FormCase cases[] = {
        {Error::vk(VK_ERROR_DEVICE_LOST), "ERROR_DEVICE_LOST", "The logical device has been lost."},
        {Error::vk(VK_ERROR_OUT_OF_DEVICE_MEMORY), "ERROR_OUT_OF_DEVICE_MEMORY",
         "A device memory allocation has failed"},
        {Error::vk(VK_ERROR_UNKNOWN), "ERROR_UNKNOWN",
         "An unknown error has occurred, due to an implementation or application bug"},
        {Error::vk(VK_INCOMPLETE), "INCOMPLETE", "A return array was too small for the result"},
        {Error::vk(VK_SUCCESS), "SUCCESS", "Command completed successfully"},
        // Outside -13..5 the name is the description too.
        {Error::vk(static_cast<VkResult>(-1000001004)), "ERROR_OUT_OF_DATE_KHR",
         "ERROR_OUT_OF_DATE_KHR"},
        {Error::vk(VK_SUBOPTIMAL_KHR), "SUBOPTIMAL_KHR", "SUBOPTIMAL_KHR"},
        // Promoted core codes live in the registry's feature blocks, not its extensions.
        {Error::vk(VK_ERROR_OUT_OF_POOL_MEMORY), "ERROR_OUT_OF_POOL_MEMORY",
         "ERROR_OUT_OF_POOL_MEMORY"},
        {Error::vk(VK_PIPELINE_COMPILE_REQUIRED), "PIPELINE_COMPILE_REQUIRED",
         "PIPELINE_COMPILE_REQUIRED"},
        {Error::vk(static_cast<VkResult>(-77)), "-77", "-77"},
        {Error::vk(static_cast<VkResult>(1234567)), "1234567", "1234567"},
        {Error::text("shader \"main\" failed\nat line 3"), R"("shader \"main\" failed\nat line 3")",
         "shader \"main\" failed\nat line 3"},
        {Error::text("C:\\tmp\tx\x01\x7f\r"), R"("C:\\tmp\tx\u{1}\u{7f}\r")",
         "C:\\tmp\tx\x01\x7f\r"},
        {Error::text("h\xc3\xa9"), "\"h\xc3\xa9\"", "h\xc3\xa9"},  // UTF-8 kept as it is
        {Error::text(""), R"("")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.name(), c.name);
        EXPECT_EQ(c.error.description(), c.description);
        // Formatting an error gives the name, so a text appears quoted and escaped in a log line.
        EXPECT_EQ(fmt::format("{}", c.error), c.name);
    }
}

TEST(Error, KindAndParts) {
    const Error code = Error::vk(VK_ERROR_SURFACE_LOST_KHR);
    EXPECT_TRUE(code.is_vk());
    EXPECT_EQ(code.vk_code(), VK_ERROR_SURFACE_LOST_KHR);
    // Each kind answers the other's question with a fallback instead of a panic: a code has an
    // empty message, and a text reports VK_ERROR_UNKNOWN.
    EXPECT_EQ(code.message(), "");

    const Error text = Error::text("no slot");
    EXPECT_FALSE(text.is_vk());
    EXPECT_EQ(text.vk_code(), VK_ERROR_UNKNOWN);
    EXPECT_EQ(text.message(), "no slot");
    // A text is never equal to a code, even to the code a text reports.
    EXPECT_NE(text, Error::vk(VK_ERROR_UNKNOWN));
    EXPECT_EQ(text, Error::text("no slot"));
}

Result<std::unique_ptr<int>> make_box(int v) {
    if (v < 0) {
        // Both the error and the value convert to a Result by themselves, so neither return needs
        // a wrapper.
        return Error::text("negative");
    }
    return std::make_unique<int>(v);
}

Result<void> check_positive(int v) {
    // Zero is refused too, which the tests use to get a failure.
    if (v <= 0) {
        return Error::vk(VK_ERROR_INITIALIZATION_FAILED);
    }
    return Ok();
}

TEST(Result, CarriesMoveOnlyValuesAndErrors) {
    auto good = make_box(5);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(**good, 5);
    // A unique_ptr cannot be copied, so the result is turned into an rvalue to let value() move
    // the pointer out.
    std::unique_ptr<int> taken = std::move(good).value();
    EXPECT_EQ(*taken, 5);

    auto bad = make_box(-1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "negative");
    // Reading the missing side throws in both directions: value() on an error and error() on a
    // success.
    EXPECT_THROW((void)bad.value(), Panic);
    EXPECT_THROW((void)make_box(1).error(), Panic);

    struct Point {
        int x;
    };
    Result<Point> p = Point{3};
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(Result<int>(Error::text("x")).value_or(9), 9);
    EXPECT_EQ(Result<int>(4).value_or(9), 4);
}

TEST(Result, VoidResultAndVkCheck) {
    EXPECT_TRUE(check_positive(1).ok());
    const auto failed = check_positive(0);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), Error::vk(VK_ERROR_INITIALIZATION_FAILED));
    EXPECT_THROW(failed.value(), Panic);
    EXPECT_THROW((void)Ok().error(), Panic);

    EXPECT_TRUE(core::util::vk_check(VK_SUCCESS).ok());
    // Vulkan counts this positive code as a kind of success, but vk_check makes it an error. A
    // caller that can live with a suboptimal swapchain has to look for it.
    EXPECT_EQ(core::util::vk_check(VK_SUBOPTIMAL_KHR).error().name(), "SUBOPTIMAL_KHR");

    // A failure passes through unchanged to a caller with another value type.
    const Result<int> forwarded = failed.error();
    EXPECT_EQ(forwarded.error().vk_code(), VK_ERROR_INITIALIZATION_FAILED);
}

TEST(Result, PanicOnAccessNamesTheError) {
    try {
        (void)make_box(-1).value();
        FAIL() << "no panic";
    } catch (const Panic& p) {
        // The panic text holds the error's quoted name, which is why the search includes the
        // quotes.
        EXPECT_NE(std::string(p.what()).find("\"negative\""), std::string::npos) << p.what();
    }
}

}  // namespace
