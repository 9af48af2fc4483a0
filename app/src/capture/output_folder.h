#pragma once

#include <filesystem>

#include "util/result.h"

namespace drelvane::capture {

// Creates the output folder when it is missing and checks that a file can be made in it, so
// a capture that could not keep its results fails before it renders anything. The reason
// otherwise, naming the option and the folder.
core::util::Result<void> prepare_output_folder(const std::filesystem::path& folder);

}  // namespace drelvane::capture
