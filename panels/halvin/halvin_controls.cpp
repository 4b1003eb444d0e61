// The Halvin panel's controls: articulation chips, the knob strip with the fretted toggles and string
// lock, the keyboard (with the about box above it) and the fret board.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/halvin/instrument_library.h"
#include "engine/halvin/load_registry.h"
#include "panels/commands/commands.h"
#include "panels/halvin/halvin_panel.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

constexpr uint32_t kFaint = hex_word(0x746A63);
constexpr uint32_t kDim = hex_word(0xA89E96);
constexpr uint32_t kPanelLine = hex_word(0x2A2522);

ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t selected_articulation(const LoadedInstrument& inst, const std::optional<std::string>& articulation) {
  if (articulation)
    for (size_t i = 0; i < inst.articulations.size(); ++i)
      if (ascii_iequal(inst.articulations[i].id, *articulation) ||
          ascii_iequal(inst.articulations[i].name, *articulation))
        return i;
  return inst.playable.empty() ? 0 : inst.playable.front();
}

bool is_black(int note) {
  const int pc = note % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

void audition(PanelContext& ctx, int note, std::optional<int> string) {
  Json args{{"track", "plugin"}, {"note", note}};
  if (string) args["string"] = *string;
  args["velocity"] = 96;
  panel_command(ctx, "sampled_audition", std::move(args));
}

void switch_articulation(PanelContext& ctx, const LoadedInstrument& inst, size_t index) {
  if (index >= inst.articulations.size()) return;
  panel_command(ctx, "sampled_articulation",
                Json{{"track", "plugin"}, {"articulation", inst.articulations[index].id}});
}

bool has_kind(const LoadedInstrument& inst, uint8_t kind) {
  return std::any_of(inst.articulations.begin(), inst.articulations.end(),
                     [&](const LoadedArticulation& a) { return a.kind == kind; });
}

}  // namespace

std::optional<size_t> halvin_live_articulation(const PanelContext& ctx) {
  if (!ctx.meter) return std::nullopt;
  const float v = ctx.meter->slot(2);
  if (!std::isfinite(v) || v < 0.0f) return std::nullopt;
  return static_cast<size_t>(v);
}

void halvin_articulation_row(PanelContext& ctx, Painter& p, HalvinPanelState& st,
                             const DeviceSnapshot& snapshot, ImVec4 inner, float top) {
  const LoadedInstrument& inst = *st.instrument;
  const float h = 26.0f, mid = top + h * 0.5f;
  ImFont* tag = font_or(ctx.fonts.label);
  p.text(tag, 9.5f, inner.x, mid, Align::Left, kFaint, "ARTICULATION");
  const size_t n = st.chips.size();
  const float left = inner.x + 92.0f;
  const float width = std::min(118.0f * static_cast<float>(n), inner.z - inner.x - 92.0f);
  const float chip_w = width / static_cast<float>(std::max<size_t>(n, 1));
  p.fill_rect(ImVec2(left, top), ImVec2(left + width, top + h), hex_word(0x121315), 3.0f);
  (void)snapshot;  // its articulation text was read when the state text changed
  const size_t selected = selected_articulation(inst, st.state_articulation);
  const std::optional<size_t> live = halvin_live_articulation(ctx);
  std::optional<size_t> lit;
  for (size_t i = 0; i < n && live; ++i)
    if (st.chips[i].first == *live) lit = i;
  for (size_t i = 0; i < n && !lit; ++i)
    if (st.chips[i].first == selected) lit = i;
  const float size = std::clamp(0.56f * h, 9.0f, 11.0f);
  for (size_t i = 0; i < n; ++i) {
    const ImVec2 a(left + chip_w * static_cast<float>(i) + 1.0f, top + 1.0f),
        b(left + chip_w * static_cast<float>(i + 1) - 1.0f, top + h - 1.0f);
    const Response r = sense_click(widget_id("sm_art", "plugin", static_cast<int>(i)), a, b);
    uint32_t label = hex_word(0x9AA0A9);
    if (lit && *lit == i) {
      p.fill_rect(a, b, lerp_color(hex_word(0x2A2E33), kHalvinAccent, 0.3f), 2.0f);
      stroke_rect_inside(p, a, b, lerp_color(hex_word(0x0A0B0C), kHalvinAccent, 0.65f), 2.0f);
      label = lerp_color(kHalvinAccent, hex_word(0xFFFFFF), 0.35f);
    } else if (r.hovered) {
      p.fill_rect(a, b, hex_word(0x2A2E33), 2.0f);
      label = hex_word(0xD9DCE1);
    }
    p.text(font_or(ctx.fonts.body), size, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, label,
           st.chips[i].second);
    st.drawn.chips.emplace_back(a, b);
    if (r.clicked && !(lit && *lit == i)) switch_articulation(ctx, inst, st.chips[i].first);
  }
  stroke_rect_inside(p, ImVec2(left, top), ImVec2(left + width, top + h), hex_word(0x0A0B0C), 3.0f);
  if (live && *live != selected && *live < inst.articulations.size())
    p.text(tag, 9.5f, left + width + 10.0f, mid, Align::Left, kHalvinAccent, "KEYSWITCHED");
}

void halvin_knob_strip(PanelContext& ctx, Painter& p, HalvinPanelState& st, float left, float right,
                       float top, float S, float inner_right) {
  const LoadedInstrument& inst = *st.instrument;
  const bool fretted = inst.string_count > 0;
  const bool wide = right - left >= 760.0f;
  struct Knob {
    std::string_view name, label, narrow;
    bool shown;
  };
  const Knob all[] = {
      {"level_db", "Level", "Level", true},
      {"tone", "Tone", "Tone", true},
      {"release_ms", "Release", "Release", true},
      {"vel_curve", "Velocity", "Velocity", true},
      {"humanize", "Humanize", "Humanize", true},
      {"slide_ms", "Slide", "Slide", fretted},
      {"fret_noise", "Fret noise", "Fret nz", fretted && has_kind(inst, kKindNoise)},
      {"release_noise", "Release noise", "Rel. nz", has_kind(inst, kKindRelease)},
      {"blend", "Output blend", "Blend", inst.output_count >= 2},
  };
  std::array<const Knob*, std::size(all)> shown{};
  size_t k = 0;
  for (const Knob& knob : all)
    if (knob.shown) shown[k++] = &knob;
  const float ws = right - left;
  float y = top;
  const auto row = [&](size_t from, size_t count, float cy) {
    const float c = std::min(ws / static_cast<float>(std::max<size_t>(count, 1)), S + 62.0f);
    for (size_t i = 0; i < count; ++i) {
      const Knob& k = *shown[from + i];
      const float cx =
          (left + right) * 0.5f - c * static_cast<float>(count) * 0.5f + (static_cast<float>(i) + 0.5f) * c;
      param_knob(ctx, cx, cy, S, k.name, wide ? k.label : k.narrow, kHalvinAccent);
    }
  };
  if (ws >= 400.0f) {
    row(0, k, y + S * 0.5f + 2.0f);
  } else {
    const size_t first = (k + 1) / 2;
    row(0, first, y + S * 0.5f + 2.0f);
    row(first, k - first, y + S + 36.0f + S * 0.5f + 2.0f);
    y += S + 36.0f;
  }
  if (!fretted) return;
  const float rt = y + S + 38.0f, rb = rt + 22.0f;
  (void)param_toggle(ctx, ImVec2(left, rt), ImVec2(left + 76.0f, rb), "legato", "Legato", kHalvinAccent);
  (void)param_toggle(ctx, ImVec2(left + 82.0f, rt), ImVec2(left + 200.0f, rb), "chan_strings",
                     "String / channel", kHalvinAccent);
  const ImVec4 tag =
      p.text(font_or(ctx.fonts.label), 9.5f, left + 214.0f, (rt + rb) * 0.5f, Align::Left, kFaint, "STRING");
  const float s0 = tag.z + 8.0f;
  const float s1 = std::min(s0 + 48.0f * static_cast<float>(st.string_lock_labels.size()), inner_right);
  if (s1 - s0 > 60.0f) {
    const double v = std::round(param_value(ctx.store, "string_lock"));
    const size_t selected = v < 0.0 ? 0 : static_cast<size_t>(v);
    const std::span<const std::string> labels(st.string_lock_labels.data(),
                                              std::min<size_t>(st.string_lock_labels.size(), 64));
    if (const auto picked =
            segmented(ctx, ImVec2(s0, rt), ImVec2(s1, rb), widget_id("seg", "plugin", "string_lock"), labels,
                      selected, kHalvinAccent))
      set_param_value(ctx, "string_lock", static_cast<double>(*picked));
  }
}

void halvin_keyboard(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec4 c, bool narrow) {
  const LoadedInstrument& inst = *st.instrument;
  const bool fretted = inst.string_count > 0;
  const float hc = c.w - c.y;
  const float K = fretted
                      ? (narrow ? std::clamp(hc * 0.13f, 16.0f, 46.0f) : std::clamp(hc * 0.18f, 22.0f, 46.0f))
                      : std::clamp(hc * 0.6f, 60.0f, 150.0f);
  if (fretted) {
    halvin_fret_board(ctx, p, st, c, K);
  } else {
    const ImVec2 a(c.x, c.y), b(c.z, c.w - K - 8.0f);
    if (b.y > a.y) {
      p.fill_rect(a, b, hex_word(0x080707), 4.0f);
      stroke_rect_inside(p, a, b, kPanelLine, 4.0f);
      const std::string& about = inst.manifest.about;
      const float wrap = std::max(c.z - c.x - 24.0f, 1.0f);
      ImFont* font = font_or(ctx.fonts.body);
      p.list()->PushClipRect(a, b, true);
      // Line height 1.42 times the size: wrapped lines are laid out one by one.
      const char* s = about.data();
      const char* end = about.data() + about.size();
      float y = c.y + 12.0f;
      while (s < end && y < b.y) {
        const char* brk = font->CalcWordWrapPositionA(12.0f / font->FontSize, s, end, wrap);
        if (brk == s) brk = s + 1;
        const char* line_end = brk;
        if (const char* nl = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(brk - s))))
          line_end = nl, brk = nl + 1;
        p.list()->AddText(font, 12.0f, ImVec2(c.x + 12.0f, y), straight_alpha(hex_word(0xA89E96)), s,
                          line_end);
        y += 12.0f * 1.42f;
        s = brk;
        while (s < end && *s == ' ') ++s;
      }
      p.list()->PopClipRect();
    }
  }
  const ImVec2 kmin(c.x, c.w - K), kmax(c.z, c.w);
  st.drawn.keys_min = kmin;
  st.drawn.keys_max = kmax;
  p.fill_rect(kmin, kmax, hex_word(0x080707), 3.0f);
  const int lo = st.keys_lo, hi = st.keys_hi;
  int white_count = 0;
  for (int n = lo; n <= hi; ++n) white_count += is_black(n) ? 0 : 1;
  const float w = (c.z - c.x) / static_cast<float>(std::max(white_count, 1));
  const std::optional<size_t> live_raw = halvin_live_articulation(ctx);
  const size_t live = live_raw.value_or(0);
  const auto switch_of = [&](int note) -> std::optional<size_t> {
    for (const auto& [n, a] : st.keyswitches)
      if (n == note) return a;
    return std::nullopt;
  };
  const auto in_range = [&](int n) { return n >= inst.manifest.range[0] && n <= inst.manifest.range[1]; };
  ImFont* mono = font_or(ctx.fonts.mono_small ? ctx.fonts.mono_small : ctx.fonts.body);
  int j = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) continue;
    uint32_t base = hex_word(0x4A4E55);
    if (const auto sw = switch_of(n))
      base = *sw == live ? lerp_color(hex_word(0xC8CED2), kHalvinAccent, 0.75f)
                         : lerp_color(hex_word(0x9A9EA6), kHalvinAccent, 0.35f);
    else if (in_range(n))
      base = hex_word(0xC8CCD2);
    const float x0 = c.x + static_cast<float>(j) * w + 0.5f, x1 = c.x + static_cast<float>(j + 1) * w - 0.5f;
    p.fill_rect(ImVec2(x0, kmin.y), ImVec2(x1, kmax.y), lerp_color(base, kHalvinAccent, st.note_levels[n]),
                1.0f);
    if (w >= 9.0f && n % 12 == 0)
      p.text(mono, 7.5f, (x0 + x1) * 0.5f, kmax.y - 6.0f, Align::Center, hex_word(0x303338),
             halvin_note_name(n));
    ++j;
  }
  j = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) {
      uint32_t base = hex_word(0x26282C);
      if (switch_of(n))
        base = lerp_color(hex_word(0x222528), kHalvinAccent, 0.55f);
      else if (in_range(n))
        base = hex_word(0x1A1C1F);
      const float edge = c.x + static_cast<float>(j) * w;
      p.fill_rect(ImVec2(edge - 0.32f * w, kmin.y), ImVec2(edge + 0.32f * w, kmin.y + 0.6f * K),
                  lerp_color(base, kHalvinAccent, st.note_levels[n]), 1.0f);
    } else {
      ++j;
    }
  }
  stroke_rect_inside(p, kmin, kmax, kPanelLine, 3.0f);
  const Response r = sense_click(widget_id("sm_keys", "plugin", 0), kmin, kmax);
  if (r.hovered)
    ImGui::SetTooltip("%s", st.keyswitches.empty()
                                ? "Playable range lit"
                                : "Tinted keys are keyswitches: playing one switches articulation");
  if (!r.clicked) return;
  const int jj = static_cast<int>(std::floor((ImGui::GetIO().MousePos.x - c.x) / w));
  if (jj < 0) return;
  int k = 0;
  for (int n = lo; n <= hi; ++n) {
    if (is_black(n)) continue;
    if (k++ != jj) continue;
    if (const auto sw = switch_of(n))
      switch_articulation(ctx, inst, *sw);
    else if (in_range(n))
      audition(ctx, n, std::nullopt);
    return;
  }
}

const std::string& halvin_note_name(int note) {
  static const std::array<std::string, 128> names = [] {
    std::array<std::string, 128> n;
    for (int i = 0; i < 128; ++i) n[static_cast<size_t>(i)] = note_name(i);
    return n;
  }();
  return names[static_cast<size_t>(std::clamp(note, 0, 127))];
}

void halvin_fret_positions(float nut, float length, int frets, std::vector<float>& x) {
  x.assign(static_cast<size_t>(std::max(frets, 0)) + 1, nut);
  if (frets <= 0) return;
  const double whole = 1.0 - std::pow(2.0, -0.55 * frets / 12.0);
  for (int f = 0; f <= frets; ++f)
    x[static_cast<size_t>(f)] =
        nut + static_cast<float>(length * (1.0 - std::pow(2.0, -0.55 * f / 12.0)) / whole);
}

void halvin_fret_board(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec4 c, float K) {
  const LoadedInstrument& inst = *st.instrument;
  const float T = c.y, bb = c.w - K - 8.0f;
  if (bb - T < 40.0f) return;
  const int n = static_cast<int>(std::min<uint64_t>(inst.string_count, 8));
  const int F = inst.frets;
  p.fill_rect(ImVec2(c.x, T), ImVec2(c.z, bb), hex_word(0x080707), 4.0f);
  const ImVec2 nmin(c.x + 54.0f, T), nmax(c.z - 4.0f, bb - 16.0f);
  st.drawn.neck_min = nmin;
  st.drawn.neck_max = nmax;
  p.fill_rect(nmin, nmax, st.wood);
  const float wn = nmax.x - nmin.x, hn = nmax.y - nmin.y;
  const float o = std::clamp(wn / static_cast<float>(F + 2), 22.0f, 44.0f);
  const float N = nmin.x + o;
  halvin_fret_positions(N, wn - o, F, st.fret_x);
  const std::vector<float>& x = st.fret_x;
  const float s = hn / static_cast<float>(std::max(n, 1));
  const auto fret_mid = [&](int f) { return f == 0 ? (nmin.x + N) * 0.5f : (x[f - 1] + x[f]) * 0.5f; };
  static constexpr int kInlays[] = {3, 5, 7, 9, 12, 15, 17, 19, 21, 24};
  for (int m : kInlays) {
    if (m > F) continue;
    const float cx = (x[m - 1] + x[m]) * 0.5f;
    const float rad = std::clamp(0.16f * (x[m] - x[m - 1]), 3.0f, 7.0f);
    if (m == 12 || m == 24) {
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + 0.25f * hn), rad, straight_alpha(hex_word(0x2C3035)));
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + 0.75f * hn), rad, straight_alpha(hex_word(0x2C3035)));
    } else {
      p.list()->AddCircleFilled(ImVec2(cx, nmin.y + 0.5f * hn), rad, straight_alpha(hex_word(0x2C3035)));
    }
  }
  const float hand = ctx.meter ? ctx.meter->slot(4) : 0.0f;
  if (std::isfinite(hand) && hand >= 1.0f && F >= 1) {
    const int h = std::max(static_cast<int>(std::lround(hand)), 1);
    const int e = std::min(static_cast<int>(std::lround(hand)) + 3, F);
    if (h <= F) {
      p.fill_rect(ImVec2(x[h - 1], nmin.y), ImVec2(x[e], nmax.y), lerp_color(st.wood, kHalvinAccent, 0.07f));
      if (s >= 24.0f)
        p.text(font_or(ctx.fonts.label), 9.5f, x[h - 1] + 3.0f, nmin.y + 7.0f, Align::Left,
               lerp_color(kFaint, kHalvinAccent, 0.4f), "HAND");
    }
  }
  for (int f = 1; f <= F; ++f) {
    const float fx = std::round(x[f]) + 0.5f;
    const float fw = f % 12 == 0 ? 2.0f : 1.0f;
    p.fill_rect(ImVec2(fx - fw * 0.5f, nmin.y), ImVec2(fx + fw * 0.5f, nmax.y), hex_word(0x4A4F57));
  }
  p.fill_rect(ImVec2(N - 1.5f, nmin.y), ImVec2(N + 1.5f, nmax.y), hex_word(0x8A9098));
  ImFont* body = font_or(ctx.fonts.body);
  const float num_y = nmax.y + 9.0f;
  p.text(body, 9.0f, fret_mid(0), num_y, Align::Center, kFaint,
         st.fret_labels.empty() ? "0" : st.fret_labels[0]);
  for (int f = 1; f <= F && static_cast<size_t>(f) < st.fret_labels.size(); ++f) {
    const bool marked = std::find(std::begin(kInlays), std::end(kInlays), f) != std::end(kInlays);
    p.text(body, 9.0f, fret_mid(f), num_y, Align::Center, marked ? kDim : kFaint, st.fret_labels[f]);
  }
  for (int i = 0; i < n; ++i) {
    const int r = n - 1 - i;
    const float y = std::round(T + (static_cast<float>(r) + 0.5f) * s) + 0.5f;
    const float width = 1.0f + 2.2f * static_cast<float>(r) / static_cast<float>(std::max(n - 1, 1));
    p.fill_rect(ImVec2(nmin.x, y - width * 0.5f), ImVec2(nmax.x, y + width * 0.5f), hex_word(0x6C727B));
    if (static_cast<size_t>(i) < st.string_names.size()) {
      // Weight 600 from the semibold face, which holds ASCII only.
      const std::string& name = st.string_names[i];
      const bool ascii =
          std::all_of(name.begin(), name.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
      p.text(ascii && ctx.fonts.mark ? ctx.fonts.mark : body, std::clamp(0.8f * s, 8.0f, 13.0f), c.x + 10.0f,
             y, Align::Left, hex_word(0xF2ECE6), name);
    }
    const int open = inst.open_notes[i];
    if (s >= 14.0f) p.text(body, 9.0f, nmin.x - 8.0f, y, Align::Right, kFaint, halvin_note_name(open));
    const float v = st.string_levels[i];
    if (v > 0.01f && st.string_frets[i] >= 0) {
      const int f = std::min(st.string_frets[i], F);
      const float from = f == 0 ? N : x[f];
      const float lit_w = width + 1.2f;
      p.fill_rect(ImVec2(from, y - lit_w * 0.5f), ImVec2(nmax.x, y + lit_w * 0.5f),
                  lerp_color(hex_word(0x6C727B), kHalvinAccent, v));
      const float rad = std::clamp(0.42f * s, 5.0f, 15.0f);
      const ImVec2 dot(fret_mid(f), y);
      p.list()->AddCircleFilled(dot, rad,
                                straight_alpha(lerp_color(st.wood, kHalvinAccent, 0.25f + 0.75f * v)));
      p.list()->AddCircle(dot, rad, straight_alpha(lerp_color(hex_word(0x2A2422), kHalvinAccent, 0.8f)), 0,
                          1.0f);
      p.text(body, std::clamp(0.8f * rad, 8.0f, 11.0f), dot.x, dot.y, Align::Center, hex_word(0x12100B),
             halvin_note_name(open + f));
    }
  }
  const Response resp = sense_click(widget_id("sm_board", "plugin", 0), nmin, nmax);
  if (resp.hovered) ImGui::SetTooltip("Click a fret to hear the note on that string");
  if (!resp.clicked || n == 0) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  const int row = std::clamp(static_cast<int>(std::floor((m.y - T) / s)), 0, n - 1);
  std::optional<int> fret;
  if (m.x >= nmin.x && m.x < N) fret = 0;
  for (int f = 1; f <= F && !fret; ++f)
    if (m.x >= x[f - 1] && m.x < x[f]) fret = f;
  if (!fret) return;
  audition(ctx, inst.open_notes[n - 1 - row] + *fret, row + 1);
}

}  // namespace vq
