// Opening web pages and folders with the system's handler.
#pragma once

#include <string_view>

namespace vq {

// Hands an http(s) address, or a folder that exists, to xdg-open (fixed arguments, never a shell);
// anything else is refused. Main thread; false when refused or the opener could not start.
bool open_url(std::string_view target);
// Whether open_url would hand the target on. Any thread.
bool url_openable(std::string_view target);

}  // namespace vq
