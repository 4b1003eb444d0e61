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
  // Deletes every texture; the GL context must be current. Main thread.
  void release_all();
  size_t count() const { return made_.size(); }

 private:
  uint64_t generation_;
  std::vector<uint32_t> made_;
};

}  // namespace vq
