// The editor's GPU textures.
#include "clap-plugins/gui/textures.h"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>

#include "platform/gl_texture.h"

namespace vq {

namespace {
// Makes GL textures for panels, from pixels or from a recorded draw list, and keeps the name of
// each one so that it can be deleted singly or all together. Every creation or deletion also sets
// a changed mark, which take_changed reads and clears. Each EditorTextures object takes its own
// number from this process-wide counter, starting at 1, so a texture id can be told apart from one
// made by an earlier object.
std::atomic<uint64_t> g_generations{0};

void blend_premultiplied(const ImDrawList*, const ImDrawCmd*) { gl_blend_premultiplied(); }
}  // namespace

EditorTextures::EditorTextures() : generation_(g_generations.fetch_add(1, std::memory_order_relaxed) + 1) {}

uint64_t EditorTextures::upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels) {
  const uint32_t name = gl_texture_upload_rgba(width, height, pixels);
  if (name != 0) {
    made_.push_back(name);
    changed_ = true;
  }
  return name;
}

uint64_t EditorTextures::render_picture(const ImDrawList& list, ImVec2 origin, uint32_t width,
                                        uint32_t height) {
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  if (scale.x <= 0.0f || scale.y <= 0.0f) return 0;
  // The target must be ready before the draw data is rendered, and finish() then yields the
  // texture's name, or 0, in which case nothing is recorded.
  GlRenderTarget target(width, height);
  if (!target.ready()) return 0;
  ImDrawList* lists[1] = {const_cast<ImDrawList*>(&list)};  // the renderer only reads it
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = list.VtxBuffer.Size;
  data.TotalIdxCount = list.IdxBuffer.Size;
  data.DisplayPos = origin;
  // The size is given in points because the renderer multiplies it by the framebuffer scale: 300
  // pixels at 1.5 are passed as 200.
  data.DisplaySize = ImVec2(static_cast<float>(width) / scale.x, static_cast<float>(height) / scale.y);
  data.FramebufferScale = scale;
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  const uint32_t name = target.finish();
  if (name != 0) {
    made_.push_back(name);
    changed_ = true;
  }
  return name;
}

void EditorTextures::release(uint64_t texture) {
  const auto it = std::find(made_.begin(), made_.end(), texture);
  // Zero and names not made here, or already released, are ignored, so no other texture in the
  // context is deleted.
  if (texture == 0 || it == made_.end()) return;
  gl_texture_delete(*it);
  *it = made_.back();
  made_.pop_back();
  changed_ = true;
}

ImDrawCallback EditorTextures::premultiplied_blend() const { return &blend_premultiplied; }

void EditorTextures::release_all() {
  for (uint32_t t : made_) gl_texture_delete(t);
  made_.clear();
  changed_ = true;
}

bool EditorTextures::take_changed() {
  const bool c = changed_;
  changed_ = false;
  return c;
}

}  // namespace vq
