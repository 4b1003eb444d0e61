// Pictures drawn once into textures.
#include "panels/draw/picture_cache.h"

#include <imgui_internal.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace vq {

namespace {

// Frames a picture may go unshown before it is released, and how often the held ones are looked over:
// an editor left at one size after a resize never misses, and would keep every other size's pictures.
constexpr int kUnusedFrames = 600;
// A sweep runs at most once in this many frames, and only from texture(), so a picture can outlive
// kUnusedFrames by about 120 frames before it goes.
constexpr int kSweepFrames = 120;

// Folds one value into a running hash. The order counts: width then height hashes differently from
// height then width, which keeps a 100x200 and a 200x100 picture of one key apart.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

ImTextureID as_texture(uint64_t t) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t)); }

}  // namespace

PictureCache::~PictureCache() {
  // The textures go with the window's context; only the scratch list is ours to free.
  if (scratch_) IM_DELETE(scratch_);
}

void PictureCache::clear(TextureHost* host) {
  // Texture ids mean something only to the host and generation that made them. With another host
  // or context the entries are just forgotten.
  if (host && host == host_ && host->generation() == generation_)
    for (const auto& [key, e] : entries_) host->release(e.texture);
  entries_.clear();
}

void PictureCache::evict(TextureHost* host, bool make_room) {
  const int now = ImGui::GetFrameCount();
  auto oldest = entries_.end();
  // Erasing from an unordered_map invalidates only the erased iterator, and `oldest` is set after
  // the stale check, so it can't point at an erased entry.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.last_frame > kUnusedFrames) {
      host->release(it->second.texture);
      it = entries_.erase(it);
      continue;
    }
    if (oldest == entries_.end() || it->second.last_frame < oldest->second.last_frame) oldest = it;
    ++it;
  }
  // Runs only if dropping the stale pictures did not already bring the count below the limit.
  if (make_room && entries_.size() >= kLimit && oldest != entries_.end()) {
    host->release(oldest->second.texture);
    entries_.erase(oldest);
  }
}

bool PictureCache::place(uint64_t key, ImVec4 rect, Place& out) {
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  // Whole pixels, so the texture's pixels land on the window's.
  const float x0 = std::floor(rect.x * scale.x), y0 = std::floor(rect.y * scale.y);
  // Rounded outward: at scale 1.5, x from 10.5 to 20.5 is 15.75 to 30.75, becomes 15 to 31, a
  // width of 16 pixels.
  const float x1 = std::ceil(rect.z * scale.x), y1 = std::ceil(rect.w * scale.y);
  // The negated comparisons also turn away NaN corners, which `x1 <= x0` would let through.
  if (scale.x <= 0.0f || scale.y <= 0.0f || !(x1 > x0) || !(y1 > y0) || x1 - x0 > 8192.0f ||
      y1 - y0 > 8192.0f)
    return false;
  out.width = static_cast<uint32_t>(x1 - x0);
  out.height = static_cast<uint32_t>(y1 - y0);
  out.p0 = ImVec2(x0 / scale.x, y0 / scale.y);
  out.p1 = ImVec2(x1 / scale.x, y1 / scale.y);
  // The position is left out, so a moved picture is found again as long as its rounded size stays
  // the same.
  out.full =
      mix(mix(mix(key, out.width), out.height),
          (static_cast<uint64_t>(std::bit_cast<uint32_t>(scale.x)) << 32) | std::bit_cast<uint32_t>(scale.y));
  return true;
}

void PictureCache::release(TextureHost* host, uint64_t key, ImVec4 rect) {
  Place at{};
  if (!host || host != host_ || host->generation() != generation_ || !place(key, rect, at)) return;
  if (const auto it = entries_.find(at.full); it != entries_.end()) {
    host->release(it->second.texture);
    entries_.erase(it);
  }
}

ImTextureID PictureCache::texture(const ImDrawList& out, TextureHost* host, uint64_t key, ImVec4 rect,
                                  FunctionRef<void(ImDrawList&)> paint, ImVec2& p0, ImVec2& p1) {
  const ImDrawCallback blend = host ? host->premultiplied_blend() : nullptr;
  Place at{};
  if (!blend || !place(key, rect, at)) return nullptr;
  if (host != host_ || host->generation() != generation_) {
    entries_.clear();  // made in a context that is gone
    host_ = host;
    generation_ = host->generation();
  }
  p0 = at.p0;
  p1 = at.p1;
  if (const int now = ImGui::GetFrameCount(); now - swept_frame_ >= kSweepFrames) {
    swept_frame_ = now;
    evict(host, false);
  }
  auto it = entries_.find(at.full);
  if (it == entries_.end()) {
    ++misses_;
    if (!scratch_) scratch_ = IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData());
    // The reset empties the list and its clip and texture stacks but keeps its memory; both pushes
    // below are needed before anything can be painted.
    scratch_->_Data = ImGui::GetDrawListSharedData();
    scratch_->_ResetForNewFrame();
    // Copied from the target list so that edges are smoothed just as if painted straight into it.
    scratch_->Flags = out.Flags;
    scratch_->_FringeScale = out._FringeScale;
    scratch_->PushTextureID(ImGui::GetIO().Fonts->TexID);
    scratch_->PushClipRect(p0, p1);
    paint(*scratch_);
    const uint64_t texture = host->render_picture(*scratch_, p0, at.width, at.height);
    // Nothing is stored on failure, so the next frame paints and asks again.
    if (texture == 0) return nullptr;
    if (entries_.size() >= kLimit) evict(host, true);
    it = entries_.emplace(at.full, Entry{texture, 0}).first;
  }
  it->second.last_frame = ImGui::GetFrameCount();
  return as_texture(it->second.texture);
}

void PictureCache::draw(ImDrawList& out, TextureHost* host, uint64_t key, ImVec4 rect,
                        FunctionRef<void(ImDrawList&)> paint) {
  ImVec2 p0, p1;
  const ImTextureID picture = texture(out, host, key, rect, paint, p0, p1);
  if (!picture) {
    paint(out);
    return;
  }
  // Draw callbacks run in list order, so the blend holds for this one quad and the reset gives
  // later drawing its usual state. The uv corners flip the picture vertically.
  out.AddCallback(host->premultiplied_blend(), nullptr);
  out.AddImage(picture, p0, p1, ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
  out.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace vq
