// Moravel's dense drawing shown as pictures. A part's painting is caught; when the part painted exactly
// the same in the frame before, it is drawn once into a texture and shown as one quad. Parts nest (the
// page, its sections, their knobs): a part that holds still is one picture with everything in it, one
// that changed is drawn as it is, with its own still parts as pictures. So a page at rest costs a few
// quads, and what changes every frame (a dragged knob, a moving meter) keeps being drawn as it is.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/util/function_ref.h"
#include "panels/draw/picture_cache.h"
#include "panels/port/textures.h"

namespace vq {

class MoravelPictures {
 public:
  MoravelPictures() = default;
  MoravelPictures(const MoravelPictures&) = delete;
  MoravelPictures& operator=(const MoravelPictures&) = delete;
  ~MoravelPictures();

  // Runs `part`, which paints into the current window's draw list, with that painting caught; shows it as
  // one picture when `slot` caught the very same drawing (vertices, indices, clip rectangles, textures)
  // the last time, else as drawn, with its still inner parts as pictures. The key is the drawing itself,
  // so a picture cannot go stale. Without a host that draws pictures `part` paints straight into the
  // frame. Editor thread, inside a frame; allocates only for slots and sizes of drawing not seen before.
  // `live`: a part that changes all the time (a meter): always drawn as it is, and left out of the parts
  // around it, which stay pictures under it (it is drawn on top of them).
  void show(TextureHost* host, ImGuiID slot, FunctionRef<void()> part, bool live = false);

  // Drawn straight, as if no host drew pictures: for comparing the two. Editor thread.
  bool straight = false;
  // Pictures shown since the counter was last reset, for tests and benches.
  uint64_t shown_pictures = 0;
  const PictureCache& cache() const { return cache_; }

 private:
  // A part's span of the caught list: its commands (last one included), indices and vertices.
  struct Span {
    int cmd_begin = 0, cmd_end = 0, idx_begin = 0, idx_end = 0, vtx_begin = 0, vtx_end = 0;
  };
  struct Piece {
    ImGuiID slot = 0;
    Span span;
    int first_child = -1, last_child = -1, next = -1;
    uint64_t hash = 0;  // 0: nothing drawn
    bool still = false;
    bool live = false;
  };
  Span here() const;
  void close(Piece& piece);
  void replay(int index, ImDrawList& out);
  void append_still(int index, ImDrawList& into) const;  // without its live parts
  void append_live(int index, ImDrawList& out) const;    // only its live parts
  // Where its drawing without its live parts can show: clip rectangles and vertex bounds (grown).
  void still_bounds(int index, ImVec4& clip, ImVec4& b) const;

  PictureCache cache_;
  // What a slot caught last, and the picture it showed last (a large one is released when replaced).
  struct Seen {
    uint64_t hash = 0, pictured = 0;
    ImVec4 rect{};
  };
  std::unordered_map<ImGuiID, Seen> last_;
  std::vector<Piece> pieces_;  // this frame's, outermost first
  std::vector<int> open_;
  ImDrawList* caught_ = nullptr;
  TextureHost* host_ = nullptr;
};

// Makes `pictures` the page's pictures, drawn by `host`, until the scope ends (moravel_page's frame).
// Editor thread.
class MoravelPicturesScope {
 public:
  MoravelPicturesScope(MoravelPictures& pictures, TextureHost* host);
  ~MoravelPicturesScope();
  MoravelPicturesScope(const MoravelPicturesScope&) = delete;
  MoravelPicturesScope& operator=(const MoravelPicturesScope&) = delete;

 private:
  MoravelPictures* previous_;
  TextureHost* previous_host_;
};

// `part` through the page's pictures while the page draws; straight outside it (widget tests). Editor
// thread, inside a frame.
void moravel_pictured(ImGuiID slot, FunctionRef<void()> part);
// A part that changes all the time, drawn over the pictures around it. Editor thread, inside a frame.
void moravel_live(FunctionRef<void()> part);

}  // namespace vq
