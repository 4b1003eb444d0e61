// RGBA texture upload and deletion.
#include "platform/gl_texture.h"

// Has to be defined before the GL headers are included, since glext.h declares the framebuffer
// functions called below only when it sees this macro.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace vq {

namespace {

// The limit starts at 0, so a query that writes nothing makes the answer false. The test for a
// positive limit also comes before the casts to unsigned.
bool fits(uint32_t width, uint32_t height) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return width != 0 && height != 0 && largest > 0 && width <= static_cast<uint32_t>(largest) &&
         height <= static_cast<uint32_t>(largest);
}

// An RGBA8 texture with clamped edges, the previous binding kept; `pixels` may be null.
GLuint make_texture(uint32_t width, uint32_t height, GLint filter, const uint8_t* pixels) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // The default minifying filter expects mipmaps; with level 0 alone the texture would be
  // incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are read as tightly packed. With an inherited alignment of 8, a picture 3 wide would be
  // read at 16 bytes a row instead of its 12, and an inherited row length would skew it too.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // With null pixels this only reserves storage, whose contents are undefined until the render
  // target clears it.
  glTexImage2D(GL_TEXTURE_2D, 0, pixels ? GL_RGBA : GL_RGBA8, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return name;
}

}  // namespace

uint32_t gl_texture_upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels) {
  if (!pixels || !fits(width, height)) return 0;
  // Errors can be queued as several flags and each call takes one, hence the loop.
  while (glGetError() != GL_NO_ERROR) {
  }  // only this upload's errors count below
  const GLuint name = make_texture(width, height, GL_LINEAR, pixels);
  // A failed allocation still leaves a texture name behind, so it is deleted here and the caller
  // gets 0.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return 0;
  }
  return name;
}

void gl_texture_delete(uint32_t texture) {
  if (texture == 0) return;
  const GLuint name = texture;
  glDeleteTextures(1, &name);
}

GlRenderTarget::GlRenderTarget(uint32_t width, uint32_t height) {
  if (!fits(width, height)) {
    // Nothing has been saved yet, so restore is marked as done; otherwise the destructor would
    // apply the zeroed fields as GL state.
    restored_ = true;
    return;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint fb = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previous_clear_);
  glGetIntegerv(GL_VIEWPORT, previous_viewport_);
  previous_framebuffer_ = fb;
  previous_scissor_ = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;

  const GLuint name = make_texture(width, height, GL_NEAREST, nullptr);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  // Both names are stored before the completeness check, because restore deletes the framebuffer
  // through its field.
  texture_ = name;
  framebuffer_ = fbo;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    restore();
    glDeleteTextures(1, &name);
    texture_ = 0;
    return;
  }
  // The scissor test limits glClear, so it goes off first; otherwise texels outside the old
  // scissor box would stay undefined.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Runs its work once, whether called by a failed constructor, finish or the destructor, so a later
// call cannot overwrite state that was set in between.
void GlRenderTarget::restore() {
  if (restored_) return;
  restored_ = true;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer_));
  if (framebuffer_ != 0) {
    const GLuint fbo = framebuffer_;
    glDeleteFramebuffers(1, &fbo);
    framebuffer_ = 0;
  }
  glClearColor(previous_clear_[0], previous_clear_[1], previous_clear_[2], previous_clear_[3]);
  glViewport(previous_viewport_[0], previous_viewport_[1], previous_viewport_[2], previous_viewport_[3]);
  if (previous_scissor_) glEnable(GL_SCISSOR_TEST);
}

uint32_t GlRenderTarget::finish() {
  restore();
  const uint32_t t = texture_;
  // Clearing the field passes ownership to the caller: the destructor then deletes nothing, and a
  // second call returns 0.
  texture_ = 0;
  return t;
}

GlRenderTarget::~GlRenderTarget() {
  restore();
  gl_texture_delete(texture_);
}

// The result is source plus destination times one minus source alpha: (0.5, 0, 0, 0.5) over opaque
// blue gives (0.5, 0, 0.5, 1). It sets the factors only and does not enable blending.
void gl_blend_premultiplied() {
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace vq
