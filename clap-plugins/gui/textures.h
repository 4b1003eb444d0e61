// The editor's GPU textures for panels: made in the window's GL context, all deleted with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "panels/port/textures.h"

namespace vq {

class EditorTextures final : public TextureHost {
 public:
  EditorTextures();
  uint64_t upload_rgba(uint32_t width, uint32_t height, const uint8_t* pixels) override;
  uint64_t generation() const override { return generation_; }
  uint64_t render_picture(const ImDrawList& list, ImVec2 origin, uint32_t width, uint32_t height) override;
  void release(uint64_t texture) override;
  ImDrawCallback premultiplied_blend() const override;
  // Deletes every texture; the GL context must be current. Main thread.
  void release_all();
  size_t count() const { return made_.size(); }
  // Textures made or deleted since the last call: a frame that shows the same draw lists may still
  // show other pixels then.
  bool take_changed();

 private:
  uint64_t generation_;
  std::vector<uint32_t> made_;
  bool changed_ = false;
};

}  // namespace vq
