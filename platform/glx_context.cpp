// GLX 1.3 configs, a 3.2 core context through GLX_ARB_create_context, fences through GL 3.2 sync objects.
#include "platform/glx_context.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/x11_window.h"
#include "platform/xdnd.h"

namespace vq {

namespace {

// Matches whole words in the space-separated list. A search for GLX_ARB_create_context also hits
// the start of GLX_ARB_create_context_profile; the character after that hit is an underscore, so
// it is passed over and the search goes on.
bool has_extension(Display* d, int screen, const char* name) {
  const char* list = glXQueryExtensionsString(d, screen);
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

template <typename F>
F proc(const char* name) {
  // GLX may return a pointer even for a function the driver does not support, so a result that is
  // not null proves little; GlContext::create therefore checks the extension list as well.
  return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// A host drawing with EGL (GTK 4, some Qt builds) may leave its context current, and libglvnd then
// refuses our GLX binding. Its EGL calls are found at run time: linking EGL would load it into hosts
// that never use it, and with libEGL not loaded no EGL context can be current.
struct HostEgl {
  using Handle = void*;                     // EGLDisplay, EGLSurface, EGLContext
  static constexpr int32_t kDraw = 0x3059;  // EGL_DRAW
  static constexpr int32_t kRead = 0x305A;  // EGL_READ
  Handle (*get_context)() = nullptr;
  Handle (*get_display)() = nullptr;
  Handle (*get_surface)(int32_t) = nullptr;
  unsigned (*make_current)(Handle, Handle, Handle, Handle) = nullptr;

  // Null when libEGL is not in the process (looked for each time: the host may load it later).
  static const HostEgl* find() {
    static HostEgl api;
    static void* lib = nullptr;
    if (!lib) {
      // RTLD_NOLOAD gives a handle only when the library is already in the process. The handle is
      // kept, which holds the library loaded for as long as the function pointers are in use.
      lib = dlopen("libEGL.so.1", RTLD_NOLOAD | RTLD_LAZY);
      if (!lib) return nullptr;
      api.get_context = reinterpret_cast<Handle (*)()>(dlsym(lib, "eglGetCurrentContext"));
      api.get_display = reinterpret_cast<Handle (*)()>(dlsym(lib, "eglGetCurrentDisplay"));
      api.get_surface = reinterpret_cast<Handle (*)(int32_t)>(dlsym(lib, "eglGetCurrentSurface"));
      api.make_current =
          reinterpret_cast<unsigned (*)(Handle, Handle, Handle, Handle)>(dlsym(lib, "eglMakeCurrent"));
    }
    // Tested on each call, so a library lacking one of the four functions counts as no EGL at all.
    if (!api.get_context || !api.get_display || !api.get_surface || !api.make_current) return nullptr;
    return &api;
  }
};

}  // namespace

std::variant<GlVisual, std::string> glx_choose_visual(void* display) {
  auto* d = static_cast<Display*>(display);
  int major = 0, minor = 0;
  // Framebuffer configs and glXMakeContextCurrent came with GLX 1.3, so 1.2 is turned away while
  // 1.4 passes.
  if (!glXQueryVersion(d, &major, &minor) || major < 1 || (major == 1 && minor < 3))
    return std::string("GLX 1.3 is not available");
  static const int kAttribs[] = {GLX_X_RENDERABLE,
                                 True,
                                 GLX_DRAWABLE_TYPE,
                                 GLX_WINDOW_BIT,
                                 GLX_RENDER_TYPE,
                                 GLX_RGBA_BIT,
                                 GLX_X_VISUAL_TYPE,
                                 GLX_TRUE_COLOR,
                                 GLX_RED_SIZE,
                                 8,
                                 GLX_GREEN_SIZE,
                                 8,
                                 GLX_BLUE_SIZE,
                                 8,
                                 GLX_DOUBLEBUFFER,
                                 True,
                                 None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(d, DefaultScreen(d), kAttribs, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    return std::string("no GLX framebuffer config with 8-bit RGB and double buffering");
  }
  // Prefer a config without multisampling, whose visual has the screen's usual depth.
  GlVisual out;
  // Takes the first match in the order GLX sorted the configs and then stops, since a filled
  // fbconfig ends the loop.
  for (int i = 0; i < count && !out.fbconfig; ++i) {
    int samples = 0;
    glXGetFBConfigAttrib(d, configs[i], GLX_SAMPLES, &samples);
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, configs[i]);
    if (vi && samples == 0 && vi->depth == 24) {
      out.fbconfig = configs[i];
      out.visual = vi->visual;
      out.depth = vi->depth;
    }
    // Only the description is freed. The Visual it points to belongs to the display, so the copied
    // pointer stays usable.
    if (vi) XFree(vi);
  }
  // No config met the preference, so the first one is taken whatever its depth or sample count,
  // provided it has an X visual.
  if (!out.fbconfig) {
    XVisualInfo* vi = glXGetVisualFromFBConfig(d, configs[0]);
    if (vi) {
      out.fbconfig = configs[0];
      out.visual = vi->visual;
      out.depth = vi->depth;
      XFree(vi);
    }
  }
  // This frees the array, not the configs: the handle copied into the result remains valid.
  XFree(configs);
  if (!out.fbconfig) return std::string("no X visual for the GLX framebuffer config");
  return out;
}

// Holds our context, plus the host's bindings between begin and end. The display and window are
// borrowed from the ChildWindow and are not closed here, so they must outlive the context.
struct GlContext::Impl {
  Display* display = nullptr;
  Window window = 0;
  GLXContext context = nullptr;
  bool leaked = false;
  // The host's GL binding while ours is current.
  Display* saved_display = nullptr;
  GLXDrawable saved_draw = 0;
  GLXDrawable saved_read = 0;
  GLXContext saved_context = nullptr;
  // The host's EGL binding, released while ours is current; no context when it had none.
  void* egl_display = nullptr;
  void* egl_draw = nullptr;
  void* egl_read = nullptr;
  void* egl_context = nullptr;
  bool current = false;

  void release_host_egl() {
    // A non-null egl_context is the sign that there is something to give back, so it is cleared
    // first and set only after the release has succeeded.
    egl_context = nullptr;
    const HostEgl* egl = HostEgl::find();
    if (!egl) return;
    void* ctx = egl->get_context();
    if (!ctx) return;
    // Display and surfaces are read before the release, because afterwards there is no current
    // binding left to ask about.
    void* dpy = egl->get_display();
    void* draw = egl->get_surface(HostEgl::kDraw);
    void* read = egl->get_surface(HostEgl::kRead);
    // If the release is refused nothing is recorded, so restore_host_egl will not touch a binding
    // that was left in place.
    if (!egl->make_current(dpy, nullptr, nullptr, nullptr)) return;
    egl_display = dpy;
    egl_draw = draw;
    egl_read = read;
    egl_context = ctx;
  }

  void restore_host_egl() {
    if (!egl_context) return;
    if (const HostEgl* egl = HostEgl::find()) egl->make_current(egl_display, egl_draw, egl_read, egl_context);
    egl_context = nullptr;
  }

  ~Impl() {
    if (!context || leaked) return;
    // A context that is still current would only be marked for destruction, so it is unbound
    // first. The test covers the calling thread alone.
    if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
  }
};

GlContext::GlContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs the full type to delete it.
GlContext::~GlContext() = default;

// Creates the context, binds it once to turn off the swap interval, and gives the host its binding
// back before returning. Each failure returns a text, and the objects made so far clean up after
// themselves.
std::variant<std::unique_ptr<GlContext>, std::string> GlContext::create(ChildWindow& window) {
  auto impl = std::make_unique<Impl>();
  auto* d = static_cast<Display*>(window.native_display());
  impl->display = d;
  impl->window = static_cast<Window>(window.xid());
  const int screen = DefaultScreen(d);
  if (!has_extension(d, screen, "GLX_ARB_create_context") ||
      !has_extension(d, screen, "GLX_ARB_create_context_profile"))
    return std::string("GLX_ARB_create_context_profile is missing");
  auto create_attribs = proc<PFNGLXCREATECONTEXTATTRIBSARBPROC>("glXCreateContextAttribsARB");
  if (!create_attribs) return std::string("glXCreateContextAttribsARB is missing");
  static const int kContext[] = {
      GLX_CONTEXT_MAJOR_VERSION_ARB,    3,   GLX_CONTEXT_MINOR_VERSION_ARB, 2, GLX_CONTEXT_PROFILE_MASK_ARB,
      GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  {
    // The server can report a refused context as an X error, and Xlib's default handler would end
    // the host's process. The sync collects such an error before the result is judged.
    XErrorTrap trap(d);
    impl->context =
        create_attribs(d, static_cast<GLXFBConfig>(window.visual().fbconfig), nullptr, True, kContext);
    if (const int err = trap.sync(); err != 0 || !impl->context) {
      if (impl->context && err == 0) glXDestroyContext(d, impl->context);
      // Cleared so that Impl's destructor does not try to destroy a context the server refused.
      impl->context = nullptr;
      char text[160] = "no context";
      if (err) XGetErrorText(d, err, text, sizeof text);
      return std::string("OpenGL 3.2 core context: ") + text;
    }
  }
  auto ctx = std::unique_ptr<GlContext>(new GlContext(std::move(impl)));
  if (!ctx->begin()) return std::string("glXMakeContextCurrent failed");
  // No vsync: the host's timer paces the frames and a blocked swap would stall its main thread.
  {
    XErrorTrap trap(d);
    if (has_extension(d, screen, "GLX_EXT_swap_control")) {
      // The EXT call names the window, while the MESA one acts on the current context, so this
      // block has to stay between begin and end.
      if (auto f = proc<PFNGLXSWAPINTERVALEXTPROC>("glXSwapIntervalEXT")) f(d, ctx->impl_->window, 0);
    } else if (has_extension(d, screen, "GLX_MESA_swap_control")) {
      if (auto f = proc<int (*)(unsigned)>("glXSwapIntervalMESA")) f(0);
    }
  }
  // Nothing has been drawn, so the buffers are not swapped.
  ctx->end(false);
  return ctx;
}

// Saves the host's GLX binding, releases its EGL one, then binds ours. Calls must not nest: a
// second begin before end would save our own context as the host's.
bool GlContext::begin() {
  Impl& m = *impl_;
  m.saved_context = glXGetCurrentContext();
  m.saved_display = m.saved_context ? glXGetCurrentDisplay() : nullptr;
  m.saved_draw = glXGetCurrentDrawable();
  m.saved_read = glXGetCurrentReadDrawable();
  m.release_host_egl();
  if (!glXMakeContextCurrent(m.display, m.window, m.window, m.context)) {
    // A failed bind leaves the previous GLX binding in place, so only the EGL one has to be put
    // back. The current flag stays false and a following end does nothing.
    m.restore_host_egl();
    return false;
  }
  m.current = true;
  return true;
}

void GlContext::end(bool present) {
  Impl& m = *impl_;
  if (!m.current) return;
  // Swapped while our context is still current, so that the swap also flushes its pending
  // commands.
  if (present) glXSwapBuffers(m.display, m.window);
  if (m.saved_context && m.saved_display) {
    glXMakeContextCurrent(m.saved_display, m.saved_draw, m.saved_read, m.saved_context);
  } else {
    // The host had no GLX context, so ours is released rather than left bound in the host's
    // thread.
    glXMakeContextCurrent(m.display, None, None, nullptr);
  }
  // Comes after our GLX context is unbound, since the two interfaces compete for the thread's
  // current context in this direction too.
  m.restore_host_egl();
  m.current = false;
}

// Needs the context current. Puts a fence behind the commands issued so far and waits for it up to
// the given time; false means a timeout or a failure, with the reason in error when the caller
// passed one.
bool GlContext::wait_idle(double seconds, std::string* error) {
  auto fence_sync = proc<PFNGLFENCESYNCPROC>("glFenceSync");
  auto client_wait = proc<PFNGLCLIENTWAITSYNCPROC>("glClientWaitSync");
  auto delete_sync = proc<PFNGLDELETESYNCPROC>("glDeleteSync");
  if (!fence_sync || !client_wait || !delete_sync) {
    glFinish();  // no sync objects: the blocking wait is all there is
    return true;
  }
  GLsync sync = fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!sync) {
    if (error) *error = "glFenceSync failed";
    return false;
  }
  // 0.25 seconds becomes 250000000 nanoseconds. Zero, negative and NaN inputs all become 0, which
  // checks the fence without waiting.
  const auto ns = static_cast<GLuint64>(seconds > 0.0 ? seconds * 1e9 : 0.0);
  // The flush bit sends the fence to the GPU; without it the fence could sit in an unsent command
  // buffer and the wait would run to its timeout.
  const GLenum r = client_wait(sync, GL_SYNC_FLUSH_COMMANDS_BIT, ns);
  delete_sync(sync);
  if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) return true;
  if (error) *error = r == GL_TIMEOUT_EXPIRED ? "timed out" : "glClientWaitSync failed";
  return false;
}

// Reads the back buffer, so it belongs before end(true): after a swap the back buffer's contents
// are undefined. A side of zero or less gives an empty result.
std::vector<uint8_t> GlContext::read_pixels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> flipped(row * static_cast<size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  std::vector<uint8_t> out(flipped.size());
  // GL's first row is the bottom one, so rows are copied in reverse: with height 3, output row 0
  // comes from row 2.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * row], &flipped[static_cast<size_t>(height - 1 - y) * row], row);
  return out;
}

// Only sets a flag. Impl's destructor then returns early, neither unbinding nor destroying the
// context, which stays allocated.
void GlContext::leak() { impl_->leaked = true; }

}  // namespace vq
