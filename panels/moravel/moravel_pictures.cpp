// Moravel's parts caught, hashed and shown as pictures once they hold still.
#include "panels/moravel/moravel_pictures.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "engine/util/word_hash.h"

namespace vq {

namespace {

thread_local MoravelPictures* current = nullptr;
thread_local TextureHost* current_host = nullptr;

// Pictures larger than this (square points) are not kept once their part shows another.
constexpr float kKeptArea = 160.0f * 160.0f;

// The part of command `c` that lies in the indices [from, to).
struct Cut {
  unsigned lo, hi;
};
Cut cut_of(const ImDrawCmd& c, int from, int to) {
  const auto lo = std::max<unsigned>(c.IdxOffset, static_cast<unsigned>(from));
  const auto hi = std::min<unsigned>(c.IdxOffset + c.ElemCount, static_cast<unsigned>(to));
  return {lo, std::max(lo, hi)};
}

// Commands [cmd_begin, cmd_end], indices [idx_begin, idx_end) and vertices [vtx_begin, vtx_end) into `h`:
// each command's clip, texture and count, its indices counted from the span's first vertex (so the same
// drawing hashes the same wherever it lies in the list), the vertices. Answers the indices it held.
size_t hash_span(const ImDrawList& l, int cmd_begin, int cmd_end, int idx_begin, int idx_end, int vtx_begin,
                 int vtx_end, WordHash& h) {
  size_t elements = 0;
  for (int k = cmd_begin; k <= cmd_end && k < l.CmdBuffer.Size; ++k) {
    const ImDrawCmd& c = l.CmdBuffer[k];
    const Cut cut = cut_of(c, idx_begin, idx_end);
    if (cut.hi == cut.lo) continue;
    elements += cut.hi - cut.lo;
    h.write(&c.ClipRect, sizeof c.ClipRect);
    h.write_u64(reinterpret_cast<uintptr_t>(c.TextureId));
    h.write_u64(cut.hi - cut.lo);
    // The indices by two sums counted from the span's first vertex: the vertices carry the shapes, the
    // sums how they are joined, at a fraction of hashing every index.
    uint64_t sum = 0, weighted = 0;
    for (unsigned i = cut.lo; i < cut.hi; ++i) {
      const uint64_t v = l.IdxBuffer.Data[i];
      sum += v;
      weighted += v * (i - cut.lo + 1);
    }
    const uint64_t n = cut.hi - cut.lo,
                   shift = static_cast<uint64_t>(static_cast<int64_t>(c.VtxOffset) - vtx_begin);
    h.write_u64(sum + n * shift);
    h.write_u64(weighted + shift * (n * (n + 1) / 2));
  }
  if (vtx_end > vtx_begin)
    h.write(l.VtxBuffer.Data + vtx_begin, sizeof(ImDrawVert) * static_cast<size_t>(vtx_end - vtx_begin));
  return elements;
}

// Indices [idx_begin, idx_end) of commands [cmd_begin, cmd_end] appended to `into`, each under its clip
// rectangle (within `into`'s own) and texture; with `callbacks`, the commands' callbacks too.
void append_span(const ImDrawList& from, int cmd_begin, int cmd_end, int idx_begin, int idx_end,
                 ImDrawList& into, bool callbacks = false) {
  for (int k = cmd_begin; k <= cmd_end && k < from.CmdBuffer.Size; ++k) {
    const ImDrawCmd& c = from.CmdBuffer[k];
    if (c.UserCallback) {
      if (callbacks) into.AddCallback(c.UserCallback, c.UserCallbackData);
      continue;
    }
    const Cut cut = cut_of(c, idx_begin, idx_end);
    if (cut.hi == cut.lo) continue;
    const ImDrawIdx* idx = from.IdxBuffer.Data;
    unsigned lo = ~0u, hi = 0;
    for (unsigned i = cut.lo; i < cut.hi; ++i) {
      lo = std::min<unsigned>(lo, idx[i]);
      hi = std::max<unsigned>(hi, idx[i]);
    }
    const auto vertices = static_cast<int>(hi - lo + 1);
    const auto count = static_cast<int>(cut.hi - cut.lo);
    into.PushClipRect(ImVec2(c.ClipRect.x, c.ClipRect.y), ImVec2(c.ClipRect.z, c.ClipRect.w), true);
    into.PushTextureID(c.TextureId);
    into.PrimReserve(count, vertices);
    const unsigned base = into._VtxCurrentIdx;  // after the reserve, which may start a new vertex offset
    std::copy_n(from.VtxBuffer.Data + c.VtxOffset + lo, vertices, into._VtxWritePtr);
    for (unsigned i = cut.lo; i < cut.hi; ++i)
      *into._IdxWritePtr++ = static_cast<ImDrawIdx>(idx[i] - lo + base);
    into._VtxWritePtr += vertices;
    into._VtxCurrentIdx += static_cast<unsigned>(vertices);
    into.PopTextureID();
    into.PopClipRect();
  }
}

}  // namespace

MoravelPictures::~MoravelPictures() {
  // The textures go with the window's context; the caught list is ours.
  if (caught_) IM_DELETE(caught_);
}

MoravelPictures::Span MoravelPictures::here() const {
  const int at = caught_->IdxBuffer.Size, v = caught_->VtxBuffer.Size, c = caught_->CmdBuffer.Size - 1;
  return {c, c, at, at, v, v};
}

void MoravelPictures::close(Piece& piece) {
  const Span end = here();
  Span& s = piece.span;
  s.cmd_end = end.cmd_end;
  s.idx_end = end.idx_end;
  s.vtx_end = end.vtx_end;
  // Every gap between the children, and each child by its own hash.
  WordHash h;
  size_t elements = 0;
  int cmd = s.cmd_begin, idx = s.idx_begin, vtx = s.vtx_begin;
  for (int k = piece.first_child; k >= 0; k = pieces_[static_cast<size_t>(k)].next) {
    const Piece& child = pieces_[static_cast<size_t>(k)];
    elements += hash_span(*caught_, cmd, child.span.cmd_begin, idx, child.span.idx_begin, vtx,
                          child.span.vtx_begin, h);
    // A live part is not in its surroundings' pictures: only where it comes counts.
    h.write_u64(child.live ? 0x6c697665ull : child.hash);
    elements += !child.live && child.hash != 0;
    cmd = child.span.cmd_end;
    idx = child.span.idx_end;
    vtx = child.span.vtx_end;
  }
  elements += hash_span(*caught_, cmd, s.cmd_end, idx, s.idx_end, vtx, s.vtx_end, h);
  piece.hash = elements ? h.finish() | 1u : 0;
  if (piece.live) return;
  uint64_t& last = last_[piece.slot].hash;
  piece.still = piece.hash != 0 && last == piece.hash;
  last = piece.hash;
}

void MoravelPictures::append_still(int index, ImDrawList& into) const {
  const Piece& piece = pieces_[static_cast<size_t>(index)];
  const Span& s = piece.span;
  int cmd = s.cmd_begin, idx = s.idx_begin;
  for (int k = piece.first_child; k >= 0; k = pieces_[static_cast<size_t>(k)].next) {
    const Piece& child = pieces_[static_cast<size_t>(k)];
    append_span(*caught_, cmd, child.span.cmd_begin, idx, child.span.idx_begin, into);
    if (!child.live) append_still(k, into);
    cmd = child.span.cmd_end;
    idx = child.span.idx_end;
  }
  append_span(*caught_, cmd, s.cmd_end, idx, s.idx_end, into);
}

void MoravelPictures::still_bounds(int index, ImVec4& clip, ImVec4& b) const {
  const auto span_bounds = [&](int cmd0, int cmd1, int idx0, int idx1, int vtx0, int vtx1) {
    for (int k = cmd0; k <= cmd1 && k < caught_->CmdBuffer.Size; ++k) {
      const ImDrawCmd& c = caught_->CmdBuffer[k];
      const Cut cut = cut_of(c, idx0, idx1);
      if (cut.hi == cut.lo) continue;
      clip = ImVec4(std::min(clip.x, c.ClipRect.x), std::min(clip.y, c.ClipRect.y),
                    std::max(clip.z, c.ClipRect.z), std::max(clip.w, c.ClipRect.w));
    }
    for (int v = vtx0; v < vtx1; ++v) {
      const ImVec2 p = caught_->VtxBuffer.Data[v].pos;
      b = ImVec4(std::min(b.x, p.x), std::min(b.y, p.y), std::max(b.z, p.x), std::max(b.w, p.y));
    }
  };
  const Piece& piece = pieces_[static_cast<size_t>(index)];
  const Span& s = piece.span;
  int cmd = s.cmd_begin, idx = s.idx_begin, vtx = s.vtx_begin;
  for (int k = piece.first_child; k >= 0; k = pieces_[static_cast<size_t>(k)].next) {
    const Piece& child = pieces_[static_cast<size_t>(k)];
    span_bounds(cmd, child.span.cmd_begin, idx, child.span.idx_begin, vtx, child.span.vtx_begin);
    if (!child.live) still_bounds(k, clip, b);
    cmd = child.span.cmd_end;
    idx = child.span.idx_end;
    vtx = child.span.vtx_end;
  }
  span_bounds(cmd, s.cmd_end, idx, s.idx_end, vtx, s.vtx_end);
}

void MoravelPictures::append_live(int index, ImDrawList& out) const {
  for (int k = pieces_[static_cast<size_t>(index)].first_child; k >= 0;
       k = pieces_[static_cast<size_t>(k)].next) {
    const Piece& child = pieces_[static_cast<size_t>(k)];
    if (child.live)
      append_span(*caught_, child.span.cmd_begin, child.span.cmd_end, child.span.idx_begin,
                  child.span.idx_end, out);
    else
      append_live(k, out);
  }
}

void MoravelPictures::replay(int index, ImDrawList& out) {
  const Piece& piece = pieces_[static_cast<size_t>(index)];
  const Span& s = piece.span;
  if (piece.live) {
    append_span(*caught_, s.cmd_begin, s.cmd_end, s.idx_begin, s.idx_end, out);
    return;
  }
  if (piece.still) {
    Seen& seen = last_[piece.slot];
    ImVec4 rect = seen.rect;  // the same drawing as the picture shown last: the same place
    if (seen.pictured != piece.hash) {
      ImVec4 clip(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX), b(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      still_bounds(index, clip, b);
      rect =
          ImVec4(std::max(b.x, clip.x), std::max(b.y, clip.y), std::min(b.z, clip.z), std::min(b.w, clip.w));
    }
    if (rect.z > rect.x && rect.w > rect.y) {
      // A page or a section seldom comes back as it was: its old picture goes at once, so their many
      // states do not pile up; small ones (a knob hovered and left) stay for reuse.
      if (seen.pictured != piece.hash) {
        const ImVec4 old = seen.rect;
        if (seen.pictured != 0 && (old.z - old.x) * (old.w - old.y) > kKeptArea)
          cache_.release(host_, seen.pictured, old);
        seen.pictured = piece.hash;
        seen.rect = rect;
      }
      ++shown_pictures;
      cache_.draw(out, host_, piece.hash, rect, [&](ImDrawList& into) { append_still(index, into); });
    }
    append_live(index, out);
    return;
  }
  int cmd = s.cmd_begin, idx = s.idx_begin;
  for (int k = piece.first_child; k >= 0; k = pieces_[static_cast<size_t>(k)].next) {
    const Span& c = pieces_[static_cast<size_t>(k)].span;
    append_span(*caught_, cmd, c.cmd_begin, idx, c.idx_begin, out);
    replay(k, out);
    cmd = c.cmd_end;
    idx = c.idx_end;
  }
  append_span(*caught_, cmd, s.cmd_end, idx, s.idx_end, out);
}

void MoravelPictures::show(TextureHost* host, ImGuiID slot, FunctionRef<void()> part, bool live) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool outermost = open_.empty();
  if (!host || straight || !window || !window->DrawList || (!outermost && window->DrawList != caught_)) {
    part();
    return;
  }
  ImDrawList* out = window->DrawList;
  if (outermost) {
    if (!caught_) caught_ = IM_NEW(ImDrawList)(ImGui::GetDrawListSharedData());
    ImDrawList& c = *caught_;
    c._Data = ImGui::GetDrawListSharedData();
    c._ResetForNewFrame();
    c.Flags = out->Flags;
    c._FringeScale = out->_FringeScale;
    c.PushTextureID(out->_CmdHeader.TextureId);
    const ImVec4 clip = out->_CmdHeader.ClipRect;
    c.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
    pieces_.clear();
    host_ = host;
    window->DrawList = caught_;
  }
  const int index = static_cast<int>(pieces_.size());
  Piece piece;
  piece.slot = slot;
  piece.live = live;
  piece.span = here();
  if (!outermost) {
    Piece& parent = pieces_[static_cast<size_t>(open_.back())];
    if (parent.last_child >= 0)
      pieces_[static_cast<size_t>(parent.last_child)].next = index;
    else
      parent.first_child = index;
    parent.last_child = index;
  }
  pieces_.push_back(piece);
  open_.push_back(index);
  part();
  open_.pop_back();
  close(pieces_[static_cast<size_t>(index)]);
  if (!outermost) return;
  window->DrawList = out;
  bool callbacks = false;
  for (const ImDrawCmd& c : caught_->CmdBuffer) callbacks = callbacks || c.UserCallback != nullptr;
  if (callbacks)  // not expected of a part; then it all goes in as it was drawn
    append_span(*caught_, 0, caught_->CmdBuffer.Size - 1, 0, caught_->IdxBuffer.Size, *out, true);
  else
    replay(index, *out);
}

MoravelPicturesScope::MoravelPicturesScope(MoravelPictures& pictures, TextureHost* host)
    : previous_(current), previous_host_(current_host) {
  current = &pictures;
  current_host = host;
}
MoravelPicturesScope::~MoravelPicturesScope() {
  current = previous_;
  current_host = previous_host_;
}

void moravel_pictured(ImGuiID slot, FunctionRef<void()> part) {
  if (current)
    current->show(current_host, slot, part);
  else
    part();
}

void moravel_live(FunctionRef<void()> part) {
  if (current)
    current->show(current_host, 0, part, true);
  else
    part();
}

}  // namespace vq
