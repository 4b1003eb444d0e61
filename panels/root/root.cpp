// The editor root, its footer and the stand-in panel.
#include "panels/root/root.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "panels/draw/painter.h"
#include "panels/fx/eq/eq_panel.h"
#include "panels/fx/single_effect.h"
#include "panels/graph/graph_label.h"
#include "panels/layout/layout_panel.h"
#include "panels/root/panel_sizes.h"
#include "panels/root/root_style.h"
#include "panels/thessel/thessel_panel.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/links.h"
#include "panels/widgets/widgets_style.h"
#include "panels/yorl/yorl_panel.h"

namespace vq {

namespace {

// The value of one hex digit in either case. Other characters give -1, since 0 is itself a valid
// digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The footer link: anchored at its right edge.
void footer_link(const EditorFonts& fonts, std::string_view url, float right, float mid, uint32_t colour,
                 uint32_t hover, FrameProbe& probe) {
  panel_link(fonts, right, mid, Align::Right, kFooterLinkText, url, "footer", colour, hover);
  probe.footer_texts.emplace_back(kFooterLinkText);
}

// editor_root calls this after the panel, so the fill covers whatever the panel put into this
// window's draw list below `top`.
void footer(PanelContext& ctx, const EditorPalette& pal, float left, float right, float bottom) {
  Painter p(ImGui::GetWindowDrawList());
  const float top = bottom - kFooterHeight;
  const float mid = top + kFooterHeight * 0.5f;
  p.fill_rect(ImVec2(left, top), ImVec2(right, bottom), pal.background);
  using namespace root_style::footer;
  // The half point moves the line's centre from the strip's edge to the middle of its first point.
  p.hline(left + kInset, right - kInset, top + 0.5f, kRuleWidth, pal.line);
  // An expired message is only skipped, not erased: it stays in the services until something
  // replaces it. Both times are on the editor clock.
  if (const auto& st = ctx.services.status; st && ctx.time - st->time < kNoticeSeconds) {
    ImFont* font = ctx.fonts.footer ? ctx.fonts.footer : ImGui::GetFont();
    // A long message (one naming a file, say) is cut before the link instead of running over it.
    const float link = font->CalcTextSizeA(widgets_style::links::kSize, 1e9f, 0.0f, kFooterLinkText.data(),
                                           kFooterLinkText.data() + kFooterLinkText.size())
                           .x;
    paint_text_elided(p, font, ImVec2(left + kInset, top), ImVec2(right - kInset - link - kLinkGap, bottom),
                      st->text, kTextSize, st->error ? kError : pal.muted);
    // The probe gets the whole message, even when the painted one was cut short. It precedes the
    // link text that footer_link appends.
    ctx.probe.footer_texts.push_back(st->text);
  }
  footer_link(ctx.fonts, ctx.store.maker_url(), right - kInset, mid, pal.muted, pal.text, ctx.probe);
}

// Lends the cached snapshot to a panel and puts it back unless the panel stored a newer one.
template <typename F>
void with_snapshot(PanelContext& ctx, F&& draw) {
  // The snapshot is moved out of the cache while `draw` runs, so a panel that stores a new one
  // there does not destroy the one it is reading.
  ctx.store.refresh_snapshot(ctx.services.snapshot);
  std::optional<DeviceSnapshot> lent = std::move(ctx.services.snapshot.snapshot);
  // A moved-from optional still counts as holding a value. Without this reset the test after
  // `draw` would always find one and the lent snapshot would never go back.
  ctx.services.snapshot.snapshot.reset();
  const uint64_t stamp = ctx.services.snapshot.generation;
  // With no snapshot nothing is drawn for the panel this frame.
  if (!lent) return;
  draw(*lent);
  // A filled cache means the panel stored a snapshot of its own, and the lent one is dropped.
  // Otherwise snapshot and generation go back together, because the number must describe the build
  // it sits beside.
  if (!ctx.services.snapshot.snapshot) {
    ctx.services.snapshot.snapshot = std::move(lent);
    ctx.services.snapshot.generation = stamp;
  }
}

// The project view for effect panels, rebuilt only when the tempo or the sample rate moved.
void keep_project(EffectPanelState& fx, double tempo, double rate) {
  // Comparing bit patterns lets a NaN tempo match itself, where == would force a rebuild on every
  // frame.
  const uint64_t tempo_key = std::bit_cast<uint64_t>(tempo);
  if (fx.project && fx.project_tempo_key == tempo_key && fx.project_rate_key == rate) return;
  // A new object is made instead of changing the old one, so whoever still shares the previous
  // project keeps reading unchanged values.
  auto project = std::make_shared<ProjectInfo>();
  project->tempo = tempo;
  project->sample_rate = rate;
  fx.project = std::move(project);
  fx.project_tempo_key = tempo_key;
  fx.project_rate_key = rate;
}

// Delete or Backspace went down this frame while no text field holds the keyboard.
bool eq_delete_key_pressed() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // WantTextInput is settled when the frame starts. The second test also catches a field that
  // became active during this frame; the text state's ID alone is not enough, as it can outlast
  // the field's focus.
  const bool typing = ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
  if (typing) return false;
  // The false argument turns key repeat off, so holding the key down counts once.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
}

// A plain effect row: the panel of its kind over the whole panel area, once per frame.
void single_effect(PanelContext& ctx, EffectPanelState& fx, ImVec2 min, ImVec2 max) {
  with_snapshot(ctx, [&](const DeviceSnapshot& snapshot) {
    // The project and the Tap are brought up to date before the dispatch, which reads both.
    keep_project(fx, ctx.store.tempo(), ctx.store.sample_rate());
    fx.memory.tap = ctx.meter;
    fx_panel_dispatch(ctx, min, max, snapshot, fx.memory, fx, ctx.store.song_position(), fx.project);
    // The key is handled after the panel has run, so it acts on fx.eq as this frame's panel left
    // it, and while the snapshot is still lent.
    if (snapshot.kind == "eq" && eq_delete_key_pressed())
      eq_delete_key(ctx, fx.eq, snapshot.kind, fx.memory.tap);
  });
}

}  // namespace

PanelKind panel_kind_for(const PanelRow& row) {
  // This builds the row's layout just to learn whether there is one; make_panel_state loads it a
  // second time to keep it.
  if (panel_layout_size(row.id)) return PanelKind::Layout;
  struct Branded {
    std::string_view id;
    PanelKind kind;
  };
  static constexpr Branded kBranded[] = {
      {"kottel", PanelKind::Kottel},  {"gravik", PanelKind::Gravik},   {"wexl", PanelKind::Wexl},
      {"yorl", PanelKind::Yorl},      {"moravel", PanelKind::Moravel}, {"fenwyr", PanelKind::Fenwyr},
      {"sampled", PanelKind::Halvin}, {"thessel", PanelKind::Thessel}, {"nolla", PanelKind::Nolla},
      {"pellam", PanelKind::Pellam},  {"peregal", PanelKind::Peregal}, {"vocoder", PanelKind::Ostrel},
  };
  for (const auto& b : kBranded)
    if (b.id == row.id) return b.kind;
  return row.effect ? PanelKind::SingleEffect : PanelKind::Ostrel;
}

// Ostrel, Fenwyr, Halvin, Thessel and Nolla get no state of their own here; editor_root creates it
// when it first draws them.
PanelState make_panel_state(const PanelRow& row) {
  PanelState s;
  s.kind = panel_kind_for(row);
  if (s.kind == PanelKind::SingleEffect) {
    // editor_root dereferences this state without creating it, so a SingleEffect panel has to
    // start from this function.
    s.effect = std::make_unique<EffectPanelState>();
    for (SpectrumState& spectrum : s.effect->memory.spectra) spectrum = spectrum_state_new();
  }
  if (s.kind == PanelKind::Peregal) s.peregal = std::make_unique<PeregalPanelState>();
  if (s.kind == PanelKind::Pellam) s.pellam = std::make_unique<PellamPanelState>();
  if (s.kind == PanelKind::Moravel) s.moravel = std::make_unique<MoravelPanelState>();
  if (s.kind == PanelKind::Yorl) s.yorl = std::make_unique<YorlPanelState>();
  if (s.kind == PanelKind::Gravik) s.gravik = std::make_unique<GravikPanelState>();
  if (s.kind == PanelKind::Kottel) s.kottel = std::make_unique<KottelPanelState>();
  if (s.kind == PanelKind::Layout) {
    if (std::optional<PanelLayout> layout = load_panel_layout(row.id)) {
      s.layout_colour = layout->spec.color;
      s.layout = std::make_unique<PanelLayout>(std::move(*layout));
    }
  }
  if (s.kind == PanelKind::Wexl) s.wexl = std::make_unique<WexlPanelState>();
  return s;
}

// Accepts '#' followed by six or eight hex digits, the last two of eight being alpha. Anything
// else, such as the short form "#abc", gives the fallback.
uint32_t parse_hex_colour(const std::optional<std::string>& text, uint32_t fallback) {
  if (!text || text->empty() || (*text)[0] != '#') return fallback;
  const std::string_view s = std::string_view(*text).substr(1);
  if (s.size() != 6 && s.size() != 8) return fallback;
  // Six digits fill only the first three entries, so alpha stays 255 and the colours pass through
  // the multiplication below unchanged.
  uint8_t v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return fallback;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  // Multiplies alpha into the colour; adding 127 rounds to the nearest value instead of down.
  // "#FF804080" has alpha 128, so 255, 128 and 64 become 128, 64 and 32.
  const auto pm = [&](uint8_t c) { return static_cast<uint8_t>((c * v[3] + 127) / 255); };
  return rgb_word(pm(v[0]), pm(v[1]), pm(v[2]), v[3]);
}

EditorPalette editor_palette(const PanelState& panel) {
  using namespace root_style::palettes;
  switch (panel.kind) {
    case PanelKind::Ostrel:
      return kOstrel;
    case PanelKind::Kottel:
    case PanelKind::Fenwyr:
    case PanelKind::SingleEffect:
      return kGrey;
    case PanelKind::Gravik:
      return kGravik;
    case PanelKind::Wexl:
      return kWexl;
    case PanelKind::Yorl:
      return kYorl;
    case PanelKind::Moravel:
      return kMoravel;
    case PanelKind::Halvin:
      return kHalvin;
    case PanelKind::Thessel:
      return kThessel;
    case PanelKind::Nolla:
      return kNolla;
    case PanelKind::Pellam:
      return kPellam;
    case PanelKind::Peregal:
      return kPeregal;
    case PanelKind::Layout:
      // Only the background comes from the layout; the line and text colours are Ostrel's. The
      // fallback here is kLayoutBackground, while editor_root fills the panel area with
      // kLayoutFill.
      return {parse_hex_colour(panel.layout_colour, kLayoutBackground), kOstrel.line, kOstrel.muted,
              kOstrel.text};
  }
  // The switch has no default, so a compiler can warn when a new kind is left out. This line is
  // reached only by a value that is none of the enumerators.
  return {};
}

void stand_in_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, uint32_t text_colour) {
  // Cleared before the early return, so that an area too small to draw does not leave the previous
  // frame's sliders in the probe.
  ctx.probe.sliders.clear();
  // BeginChild reads a size of zero or less as a request for the remaining space, so such an area
  // must not reach it.
  if (max.x - min.x < 1.0f || max.y - min.y < 1.0f) return;
  ParamStore& store = ctx.store;
  ImGui::SetCursorScreenPos(min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, root_style::stand_in::kChildBackground);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                      ImVec2(root_style::stand_in::kPadX, root_style::stand_in::kPadY));
  // A child window without a border ignores the pushed padding unless this flag is set.
  ImGui::BeginChild("stand-in", ImVec2(max.x - min.x, max.y - min.y), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // ImGui's style colours use straight alpha, so the colour word is converted first.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_alpha(text_colour)));
  if (ctx.fonts.heading) ImGui::PushFont(ctx.fonts.heading);
  const std::string_view title = store.display_name();
  // A string_view need not end in a null character, hence the explicit end pointer.
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  if (ctx.fonts.heading) ImGui::PopFont();
  ImGui::PopStyleColor();
  ImGui::Separator();

  const float label_width =
      std::min(root_style::stand_in::kLabelMost, (max.x - min.x) * root_style::stand_in::kLabelShare);
  ImGuiListClipper clipper;
  // The clipper steps only through the rows in view, so parameters scrolled out of sight are not
  // queried and do not appear in the probe. It relies on the rows being equally high.
  clipper.Begin(static_cast<int>(store.param_count()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<uint32_t>(row);
      const ParamView p = store.param(i);
      // Every slider carries the label "##value"; the pushed row number keeps their IDs apart.
      ImGui::PushID(row);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(p.display_name.data(), p.display_name.data() + p.display_name.size());
      ImGui::SameLine(label_width);
      ImGui::SetNextItemWidth(-1.0f);
      // A copy read afresh each frame, so the slider follows changes made elsewhere. Dragging
      // alters only this copy until the write below.
      double v = store.live_value(i);
      const double lo = p.min, hi = p.max;
      const char* fmt = p.continuous ? "%.3f" : "%.0f";
      // True only in a frame where the user changed the value. ImGui rounds a dragged value to the
      // display format, so a stepped parameter dragged to 2.6 is written as 3.
      if (ImGui::SliderScalar("##value", ImGuiDataType_Double, &v, &lo, &hi, fmt)) {
        const ParamWrite w{std::string(p.name), v};
        // Passing false for one_shot keeps the gesture open after the write, so the many writes of
        // one drag do not each open and close their own.
        store.write_values(std::span<const ParamWrite>(&w, 1), false);
      }
      // These calls describe the last item submitted, so they must directly follow the slider.
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      ctx.probe.sliders.push_back({i, a.x, a.y, b.x, b.y});
      ImGui::PopID();
    }
  }
  // EndChild is due whatever BeginChild returned, and the style pushes made before the child are
  // popped after it.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void editor_root_let_go(PanelState& panel, PanelContext& ctx) {
  // The pointers are tested instead of the kind, because a state may not exist before the first
  // frame is drawn.
  if (panel.fenwyr) fenwyr_panel_let_go(ctx, *panel.fenwyr);
  if (panel.effect) eq_panel_let_go(ctx, panel.effect->eq);
  if (panel.peregal) peregal_panel_let_go(ctx, *panel.peregal);
}

void editor_root(PanelState& panel, PanelContext& ctx, const EditorPalette& palette, float width,
                 float height) {
  ctx.probe.footer_texts.clear();
  // This has to be a named object: it stays alive until the function returns and so spans the
  // panel's drawing.
  const GraphLabelScope graph_labels(ctx.probe);
  const float left = 0.0f, top = 0.0f, right = width, bottom = height;
  // In a window shorter than the footer the panel area becomes zero high instead of negative.
  const ImVec2 pmin(left, top), pmax(right, std::max(top, bottom - kFooterHeight));
  Painter p(ImGui::GetWindowDrawList());
  switch (panel.kind) {
    case PanelKind::Ostrel:
      with_snapshot(ctx, [&](const DeviceSnapshot& s) {
        if (s.kind != "vocoder") {
          stand_in_panel(ctx, pmin, pmax, palette.text);
          // This leaves only the lambda; with_snapshot still puts the snapshot back and the footer
          // is still drawn.
          return;
        }
        if (!panel.ostrel) panel.ostrel = std::make_unique<OstrelPanelState>();
        ostrel_panel(ctx, pmin, pmax, *panel.ostrel);
      });
      break;
    case PanelKind::Layout:
      // This case does not go through with_snapshot, so the cached snapshot is neither refreshed
      // nor lent here.
      p.fill_rect(pmin, pmax, parse_hex_colour(panel.layout_colour, root_style::palettes::kLayoutFill));
      if (panel.layout)
        layout_panel(*panel.layout, ctx, pmin, pmax);
      else
        stand_in_panel(ctx, pmin, pmax, palette.text);
      break;
    case PanelKind::SingleEffect:
      single_effect(ctx, *panel.effect, pmin, pmax);
      break;
    case PanelKind::Peregal:
      if (!panel.peregal) panel.peregal = std::make_unique<PeregalPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { peregal_panel(ctx, pmin, pmax, s, *panel.peregal); });
      break;
    case PanelKind::Fenwyr:
      // make_panel_state leaves this one empty, so the first frame creates it and later frames
      // reuse it. It is made before the snapshot is lent, so it exists even when there is none to
      // draw.
      if (!panel.fenwyr) panel.fenwyr = std::make_unique<FenwyrPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { fenwyr_panel(ctx, pmin, pmax, s, *panel.fenwyr); });
      break;
    case PanelKind::Pellam:
      if (!panel.pellam) panel.pellam = std::make_unique<PellamPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { pellam_panel(ctx, pmin, pmax, s, *panel.pellam); });
      break;
    case PanelKind::Moravel:
      if (!panel.moravel) panel.moravel = std::make_unique<MoravelPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) {
        moravel_page(ctx, pmin, pmax, s, *panel.moravel, panel.held_level);
      });
      break;
    case PanelKind::Yorl:
      if (!panel.yorl) panel.yorl = std::make_unique<YorlPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) {
        // The area travels as one ImVec4: x and y are the top-left corner, z and w the
        // bottom-right.
        yorl_panel(ctx, ImVec4(pmin.x, pmin.y, pmax.x, pmax.y), s, panel.yorl_peaks, *panel.yorl);
      });
      break;
    case PanelKind::Halvin:
      if (!panel.halvin) panel.halvin = std::make_unique<HalvinPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { halvin_panel(ctx, pmin, pmax, s, *panel.halvin); });
      break;
    case PanelKind::Gravik:
      if (!panel.gravik) panel.gravik = std::make_unique<GravikPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) {
        // Lending moves out only the snapshot. The generation stays in the cache and can still be
        // read here.
        gravik_panel(ctx, pmin, pmax, s, *panel.gravik, ctx.services.snapshot.generation);
      });
      break;
    case PanelKind::Thessel:
      if (!panel.thessel) panel.thessel = std::make_unique<ThesselPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { thessel_panel(ctx, pmin, pmax, s, *panel.thessel); });
      break;
    case PanelKind::Kottel:
      // The page paints its own background over the whole area.
      if (!panel.kottel) panel.kottel = std::make_unique<KottelPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) {
        kottel_panel(ctx, pmin, pmax, s, *panel.kottel, panel.kottel_peaks);
      });
      break;
    case PanelKind::Nolla:
      if (!panel.nolla) panel.nolla = std::make_unique<NollaPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { nolla_panel(ctx, pmin, pmax, s, *panel.nolla); });
      break;
    case PanelKind::Wexl:
      if (!panel.wexl) panel.wexl = std::make_unique<WexlPanelState>();
      with_snapshot(ctx, [&](const DeviceSnapshot& s) { wexl_panel(ctx, pmin, pmax, s, *panel.wexl); });
      break;
    // Each present kind has its own case, so this serves a kind added without one: its parameters
    // still show as plain sliders.
    default:
      with_snapshot(ctx, [&](const DeviceSnapshot&) { stand_in_panel(ctx, pmin, pmax, palette.text); });
      break;
  }
  footer(ctx, palette, left, right, bottom);
}

}  // namespace vq
