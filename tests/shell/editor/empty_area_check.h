// Reads a frame's draw lists back as a coarse map of where something is drawn and finds the largest empty
// rectangle of a region: the space that no text, control, line or display covers. Fills in the frame's own
// plain colours (the window, columns, cards and strips) are the ground things stand on, not content.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::test {

struct EmptyRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

// The grid of covered cells over the rect (x0, y0)..(x1, y1).
class CoverMap {
 public:
  static constexpr float kCell = 4.0f;

  CoverMap(float x0, float y0, float x1, float y1)
      : x0_(x0),
        y0_(y0),
        cols_(std::max(1, static_cast<int>((x1 - x0) / kCell))),
        rows_(std::max(1, static_cast<int>((y1 - y0) / kCell))),
        covered_(static_cast<size_t>(cols_ * rows_), false) {}

  // Marks every cell that the box touches.
  void cover(float bx0, float by0, float bx1, float by1) {
    const int c0 = std::max(0, static_cast<int>(std::floor((bx0 - x0_) / kCell)));
    const int c1 = std::min(cols_ - 1, static_cast<int>(std::floor((bx1 - x0_) / kCell)));
    const int r0 = std::max(0, static_cast<int>(std::floor((by0 - y0_) / kCell)));
    const int r1 = std::min(rows_ - 1, static_cast<int>(std::floor((by1 - y0_) / kCell)));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) covered_[static_cast<size_t>(r * cols_ + c)] = true;
  }

  // Every triangle of the draw data, within its clip rectangle, except those filled flat in one of the
  // ground colours.
  void cover_drawn(const ImDrawData* data, std::span<const ImU32> ground) {
    if (data == nullptr || !data->Valid) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr) continue;
        for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
          const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
          const ImDrawVert& a = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[0])];
          const ImDrawVert& b = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[1])];
          const ImDrawVert& c = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[2])];
          if ((a.col >> 24) < 40 && (b.col >> 24) < 40 && (c.col >> 24) < 40) continue;  // faded edge
          if (a.col == b.col && b.col == c.col &&
              std::find(ground.begin(), ground.end(), a.col) != ground.end())
            continue;
          const float bx0 = std::max(std::min({a.pos.x, b.pos.x, c.pos.x}), cmd.ClipRect.x);
          const float by0 = std::max(std::min({a.pos.y, b.pos.y, c.pos.y}), cmd.ClipRect.y);
          const float bx1 = std::min(std::max({a.pos.x, b.pos.x, c.pos.x}), cmd.ClipRect.z);
          const float by1 = std::min(std::max({a.pos.y, b.pos.y, c.pos.y}), cmd.ClipRect.w);
          if (bx1 > bx0 && by1 > by0) cover(bx0, by0, bx1, by1);
        }
      }
    }
  }

  // The empty rectangle of the largest area among those at least `least_w` wide and `least_h` tall.
  EmptyRect largest_empty(float least_w, float least_h) const {
    const int need_w = static_cast<int>(std::ceil(least_w / kCell));
    const int need_h = static_cast<int>(std::ceil(least_h / kCell));
    std::vector<int> height(static_cast<size_t>(cols_), 0);
    std::vector<int> stack;
    EmptyRect best;
    long best_area = 0;
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c)
        height[static_cast<size_t>(c)] =
            covered_[static_cast<size_t>(r * cols_ + c)] ? 0 : height[static_cast<size_t>(c)] + 1;
      stack.clear();
      for (int c = 0; c <= cols_; ++c) {
        const int h = c < cols_ ? height[static_cast<size_t>(c)] : 0;
        while (!stack.empty() && height[static_cast<size_t>(stack.back())] >= h) {
          const int top = height[static_cast<size_t>(stack.back())];
          stack.pop_back();
          const int left = stack.empty() ? 0 : stack.back() + 1;
          const int w = c - left;
          if (top >= need_h && w >= need_w && static_cast<long>(top) * w > best_area) {
            best_area = static_cast<long>(top) * w;
            best = {x0_ + left * kCell, y0_ + (r + 1 - top) * kCell, x0_ + c * kCell, y0_ + (r + 1) * kCell};
          }
        }
        stack.push_back(c);
      }
    }
    return best;
  }

 private:
  float x0_, y0_;
  int cols_, rows_;
  std::vector<bool> covered_;
};

}  // namespace vq::test
