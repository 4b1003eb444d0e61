// The library's own file and keeping the library loaded for the life of the process.
#pragma once

#include <filesystem>
#include <optional>

namespace vq {

// Pins the library that holds this code so it is never unloaded (process-wide tables outlive deinit).
// Main thread; the loader result is not examined, so it always returns true.
bool pin_module();
// The file of the library (or executable) that holds this code, absolute; none when the loader cannot
// tell. Any thread; allocates.
std::optional<std::filesystem::path> module_path();

}  // namespace vq
