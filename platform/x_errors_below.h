// What one library file's copy of the X error route tells another's. Free of Xlib, for the library entry.
#pragma once

namespace vq {

// Each library file holds its own copy of the route and exports a function of this name that answers
// x_errors_below: the copies see past each other's handlers that way.
inline constexpr const char* kXErrorsBelowSymbol = "velquor_x_errors_below";
// The handler this copy hands other connections' errors to, when `handler` is this copy's own; else null.
// Any thread.
void* x_errors_below(void* handler);

}  // namespace vq
