// OpenGL 3.2 core through GLX on the editor's child window: context creation, making it current around a
// frame with the host's own current context (GLX or EGL) saved and restored, presenting without vsync,
// waiting for the GPU with a fence, and reading pixels back. Main thread; no GL or Xlib type in this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vq {

class ChildWindow;

// What a window must be created with for the GL context to draw into it.
struct GlVisual {
  void* fbconfig = nullptr;  // GLXFBConfig
  void* visual = nullptr;    // Visual*
  int depth = 0;
};

// Picks an RGBA8, double-buffered window config on the connection. An error text when there is none.
std::variant<GlVisual, std::string> glx_choose_visual(void* display);

class GlContext {
 public:
  // A 3.2+ core context for the window, swap interval 0. Main thread; an error text on failure.
  static std::variant<std::unique_ptr<GlContext>, std::string> create(ChildWindow& window);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on the window, remembering the host's current context. False on failure
  // (the host's context is then still current).
  bool begin();
  // Presents when asked, then puts the host's context back (or none when it had none).
  void end(bool present);
  // Waits for submitted work with a fence, at most `seconds`. Must be called between begin and end.
  bool wait_idle(double seconds, std::string* error);
  // The back buffer's pixels as RGBA rows from the top. Between begin and end.
  std::vector<uint8_t> read_pixels(int32_t width, int32_t height);
  // Never releases the context (the GPU may still use it).
  void leak();

 private:
  struct Impl;
  explicit GlContext(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
