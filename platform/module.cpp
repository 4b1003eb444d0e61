// Linux form of module pinning and self-location, through the dynamic loader.
#include "platform/module.h"

#include <dlfcn.h>

namespace vq {

bool pin_module() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&module_detail::module_anchor), &info) != 0 &&
      info.dli_fname != nullptr) {
    // NOLOAD only takes another reference to the object already mapped; NODELETE makes every later
    // dlclose leave it in place. The handle is deliberately never closed.
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return true;
}

}  // namespace vq
