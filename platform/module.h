// The library's own file and keeping the library loaded for the life of the process.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace vq {

// Pins the library that holds this code so it is never unloaded (process-wide tables outlive deinit).
// Main thread; the loader result is not examined, so it always returns true.
bool pin_module();
namespace module_detail {
// Any function of the calling library will do; its address tells the loader which object we are. Inline
// (and hidden, like every symbol of our libraries), so each library has its own.
inline void module_anchor() {}
}  // namespace module_detail

// The file of the library (or executable) that holds this code, absolute; none when the loader cannot
// tell. Header-only so that the engine can find its library's folder without linking this library.
// Any thread; allocates.
inline std::optional<std::filesystem::path> module_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_detail::module_anchor), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return std::nullopt;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : canonical;
}

}  // namespace vq
