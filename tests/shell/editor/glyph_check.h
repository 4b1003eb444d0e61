// Reads a frame's draw lists back as runs of text and finds the texts a person cannot read whole: a text
// cut by the clip rectangle it is drawn in, and two texts drawn over each other. Reads a frame's pixels
// under its graph labels and finds the labels a curve or a fill makes hard to read.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "panels/port/context.h"

namespace vq::test {

// One glyph quad as drawn, and the run of text it belongs to.
struct DrawnGlyph {
  float x0, y0, x1, y1;
  ImVec4 clip;
  size_t run;
  ImU32 colour;
};

// Consecutive glyphs on one baseline, in drawing order: one drawn text.
struct DrawnText {
  std::string text;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

struct DrawnTexts {
  std::vector<DrawnGlyph> glyphs;
  std::vector<DrawnText> runs;
};

// The glyphs of every font in the atlas by the top-left corner of their texture rectangle.
inline std::map<std::pair<float, float>, ImWchar> glyph_names(const ImFontAtlas& atlas) {
  std::map<std::pair<float, float>, ImWchar> out;
  for (const ImFont* f : atlas.Fonts)
    for (const ImFontGlyph& g : f->Glyphs)
      if (g.Visible) out.emplace(std::pair{g.U0, g.V0}, static_cast<ImWchar>(g.Codepoint));
  return out;
}

inline void append_utf8(std::string& s, ImWchar c) {
  char buf[5] = {};
  ImTextCharToUtf8(buf, c);
  s += buf;
}

// Every glyph quad drawn from the font atlas (not its white pixel or its line strips, not a picture).
inline DrawnTexts drawn_texts(const ImDrawData* data) {
  DrawnTexts out;
  if (data == nullptr || !data->Valid) return out;
  const ImGuiIO& io = ImGui::GetIO();
  const ImFontAtlas& atlas = *io.Fonts;
  const auto names = glyph_names(atlas);
  const ImVec2 white = atlas.TexUvWhitePixel;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.TextureId != atlas.TexID) continue;
      float last_x1 = -1e9f;
      ImU32 last_colour = 0;
      // Everything is drawn as triangles, three indices each, and a shape may take an odd number of them
      // (a filled triangle, a fan): the reader walks triangle by triangle, so a glyph after such a shape
      // is still read.
      for (unsigned i = 0, step = 3; i + 6 <= cmd.ElemCount; i += step) {
        step = 3;
        const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
        // A glyph is a quad a, a+1, a+2, a, a+2, a+3 whose corners carry the glyph's texture corners.
        const unsigned a = cmd.VtxOffset + idx[0];
        if (idx[1] != idx[0] + 1 || idx[2] != idx[0] + 2 || idx[3] != idx[0] || idx[4] != idx[0] + 2 ||
            idx[5] != idx[0] + 3)
          continue;
        step = 6;
        const ImDrawVert& tl = list->VtxBuffer[static_cast<int>(a)];
        const ImDrawVert& br = list->VtxBuffer[static_cast<int>(a + 2)];
        if (tl.uv.x == white.x && tl.uv.y == white.y) continue;
        const auto name = names.find({tl.uv.x, tl.uv.y});
        if (name == names.end()) continue;  // a line strip or a glyph clipped on the CPU
        if ((tl.col >> 24) < 40) continue;  // faded out: not meant to be read
        DrawnGlyph g{tl.pos.x, tl.pos.y, br.pos.x, br.pos.y, cmd.ClipRect, 0, tl.col};
        // A text is one colour: a neighbour in another colour is another text.
        // Glyphs of one line share some height with the run so far (a comma sits low, a quote high).
        const DrawnText* last = out.runs.empty() ? nullptr : &out.runs.back();
        const bool same_run = last != nullptr && tl.col == last_colour && g.y0 < last->y1 &&
                              g.y1 > last->y0 && g.x0 >= last_x1 - 2.0f &&
                              g.x0 - last_x1 < 0.6f * (last->y1 - last->y0 + 4.0f);
        if (!same_run) out.runs.emplace_back();
        DrawnText& run = out.runs.back();
        g.run = out.runs.size() - 1;
        append_utf8(run.text, name->second);
        run.x0 = std::min(run.x0, g.x0);
        run.y0 = std::min(run.y0, g.y0);
        run.x1 = std::max(run.x1, g.x1);
        run.y1 = std::max(run.y1, g.y1);
        last_x1 = g.x1;
        last_colour = tl.col;
        out.glyphs.push_back(g);
      }
    }
  }
  return out;
}

inline std::string place_of(const DrawnText& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "\"%s\" at (%.0f, %.0f)", t.text.c_str(), t.x0, t.y0);
  return buf;
}

// Texts cut by their clip rectangle (more than a pixel of a glyph outside it), texts on one line with less
// than a space between them, and glyphs of two texts overlapping by more than a pixel both ways. A text drawn
// twice at nearly one place (a shadow, an emboss) is one text.
inline std::vector<std::string> unreadable_texts(const DrawnTexts& d) {
  std::vector<std::string> out;
  std::vector<bool> cut(d.runs.size(), false);
  for (const DrawnGlyph& g : d.glyphs) {
    const bool outside =
        g.x0 < g.clip.x - 1.0f || g.x1 > g.clip.z + 1.0f || g.y0 < g.clip.y - 1.0f || g.y1 > g.clip.w + 1.0f;
    if (outside && !cut[g.run]) {
      cut[g.run] = true;
      out.push_back(place_of(d.runs[g.run]) + " is cut by its clip rectangle");
    }
  }
  // Texts on one line closer than a space at the smallest text size: one reads as running into the other.
  constexpr float kTouching = 2.5f;
  for (size_t i = 0; i < d.runs.size(); ++i) {
    for (size_t j = 0; j < d.runs.size(); ++j) {
      const DrawnText& a = d.runs[i];
      const DrawnText& b = d.runs[j];
      if (i == j || a.x1 > b.x0 + 1.0f) continue;
      const float shared = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (b.x0 - a.x1 < kTouching && shared > 0.5f * std::min(a.y1 - a.y0, b.y1 - b.y0))
        out.push_back(place_of(a) + " runs into " + place_of(b));
    }
  }
  std::vector<size_t> order(d.glyphs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d.glyphs[a].x0 < d.glyphs[b].x0; });
  std::map<std::pair<size_t, size_t>, bool> seen;
  for (size_t i = 0; i < order.size(); ++i) {
    const DrawnGlyph& a = d.glyphs[order[i]];
    for (size_t j = i + 1; j < order.size() && d.glyphs[order[j]].x0 < a.x1 - 1.0f; ++j) {
      const DrawnGlyph& b = d.glyphs[order[j]];
      if (a.run == b.run) continue;
      const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0),
                  h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (w <= 1.0f || h <= 1.0f) continue;
      const DrawnText& ra = d.runs[a.run];
      const DrawnText& rb = d.runs[b.run];
      if (ra.text == rb.text && std::fabs(ra.x0 - rb.x0) <= 2.5f && std::fabs(ra.y0 - rb.y0) <= 2.5f)
        continue;
      const auto key = std::minmax(a.run, b.run);
      if (seen.emplace(key, true).second)
        out.push_back(place_of(d.runs[key.first]) + " overlaps " + place_of(d.runs[key.second]));
    }
  }
  return out;
}

// ---- graph labels over the frame's pixels ----

// Relative luminance of an sRGB colour (0 black .. 1 white).
inline double luminance(double r, double g, double b) {
  const auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The contrast ratio of two luminances (1 .. 21).
inline double contrast_ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Least contrast between a graph label's colour and every pixel around its letters. Dim axis figures on a
// dark graph stay well above it; a curve, a fill or a grid line through the letters falls below.
inline constexpr double kGraphLabelContrast = 2.5;
// Pixels that differ by less than this in every channel between the two frames are not the text's.
inline constexpr int kInkStep = 10;

// Faults of the graph labels noted in `labels`: a label smaller than `least` points, a label whose text does
// not show (no pixel changes when it is drawn), and a label with a pixel around its letters of too little
// contrast to its colour. `shown` is the frame with the labels, `bare` the same frame with their backings
// but not their texts, both read back at `scale` pixels per point.
inline std::vector<std::string> illegible_graph_labels(const std::vector<vq::FrameProbe::GraphLabel>& labels,
                                                       const vq::FrameProbe& shown,
                                                       const vq::FrameProbe& bare, float scale, float least) {
  std::vector<std::string> out;
  if (shown.pixels_width != bare.pixels_width || shown.pixels_height != bare.pixels_height ||
      shown.pixels.size() != bare.pixels.size()) {
    out.push_back("the two frames differ in size");
    return out;
  }
  const auto at = [](const vq::FrameProbe& f, int x, int y, int c) {
    return static_cast<int>(
        f.pixels[(static_cast<size_t>(y) * static_cast<size_t>(f.pixels_width) + static_cast<size_t>(x)) * 4 +
                 static_cast<size_t>(c)]);
  };
  for (const vq::FrameProbe::GraphLabel& l : labels) {
    char where[160];
    std::snprintf(where, sizeof where, "graph label \"%s\" at (%.0f, %.0f)", l.text.c_str(), l.x0, l.y0);
    if (l.size + 1e-3f < least) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " is %.1f px, less than %.1f", l.size, least);
      out.push_back(where + std::string(buf));
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(l.x0 * scale))),
              y0 = std::max(0, static_cast<int>(std::floor(l.y0 * scale))),
              x1 = std::min(shown.pixels_width, static_cast<int>(std::ceil(l.x1 * scale))),
              y1 = std::min(shown.pixels_height, static_cast<int>(std::ceil(l.y1 * scale)));
    if (x1 <= x0 || y1 <= y0) continue;  // outside the window: nothing to read
    const double a = static_cast<double>(l.colour >> 24) / 255.0;
    int ink = 0;
    double worst = 1e9;
    int worst_x = 0, worst_y = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        int step = 0;
        for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(at(shown, x, y, c) - at(bare, x, y, c)));
        if (step >= kInkStep) {
          ++ink;
          continue;
        }
        // The label's colour as it shows over this pixel (colour words below opaque are premultiplied).
        const double br = at(bare, x, y, 0), bg = at(bare, x, y, 1), bb = at(bare, x, y, 2);
        const double lr = static_cast<double>(l.colour & 0xFF) + (1.0 - a) * br,
                     lg = static_cast<double>((l.colour >> 8) & 0xFF) + (1.0 - a) * bg,
                     lb = static_cast<double>((l.colour >> 16) & 0xFF) + (1.0 - a) * bb;
        const double r = contrast_ratio(luminance(lr, lg, lb), luminance(br, bg, bb));
        if (r < worst) {
          worst = r;
          worst_x = x;
          worst_y = y;
        }
      }
    if (ink == 0) out.push_back(where + std::string(" shows nothing of its text"));
    if (worst < kGraphLabelContrast) {
      char buf[128];
      std::snprintf(buf, sizeof buf, " has a pixel at (%d, %d) of contrast %.2f to its text, less than %.1f",
                    worst_x, worst_y, worst, kGraphLabelContrast);
      out.push_back(where + std::string(buf));
    }
  }
  return out;
}

// The texts the current window has drawn so far in this frame (a panel test reads them before Render).
inline DrawnTexts drawn_texts_of_window() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImDrawData data;
  data.Valid = true;
  data.CmdListsCount = 1;
  data.CmdLists = &list;
  return drawn_texts(&data);
}

// The texts of the frame an editor's toolkit context drew last, read in that context.
inline DrawnTexts drawn_texts_of(ImGuiContext* editor) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(editor);
  DrawnTexts out = drawn_texts(ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
  return out;
}

}  // namespace vq::test
