// Linux form of module pinning and self-location, through the dynamic loader.
#include "platform/module.h"

#include <dlfcn.h>

#include <system_error>

namespace vq {
namespace {

// Any function of this library will do; its address tells the loader which object we are.
void module_anchor() {}

}  // namespace

std::optional<std::filesystem::path> module_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_anchor), &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0')
    return std::nullopt;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return std::nullopt;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : canonical;
}

bool pin_module() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_anchor), &info) != 0 && info.dli_fname != nullptr) {
    // NOLOAD only takes another reference to the object already mapped; NODELETE makes every later
    // dlclose leave it in place. The handle is deliberately never closed.
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return true;
}

}  // namespace vq
