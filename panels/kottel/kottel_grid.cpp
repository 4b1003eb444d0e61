// The Kottel pad grid: sixteen pads to a bank in a 4 x 4 grid; a click selects and plays a pad (harder
// higher up), an audio file dropped on a pad replaces its sample.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/commands/commands.h"
#include "panels/kottel/kottel_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace kottel;
using namespace kottel_style::grid;  // the grid's colours and figures

// Lays out, paints and senses the current bank's sixteen cells in one pass per frame, then handles
// a file drop. The loop records cell rectangles and notes in the shared panel state, reads glow,
// mute and solo from it, and notes which pad lies under a dragged file. The drop is consumed after
// the loop because its target is found there. Clicks and drops both select a pad, clear the hit
// selection and leave as panel commands.
int kottel_click_velocity(float y, float top, float bottom) {
  const float h = bottom - top;
  // The negated test also catches NaN, so a cell without a usable height gives 110, the velocity
  // used for clicks without a pointer.
  if (!(h > 0.0f)) return 110;
  // The bottom edge gives 40 and the top edge 127; halfway up is 0.5 * 87 + 40 = 83.5, rounded to
  // 84. The clamp holds a pointer outside the cell to those ends.
  return static_cast<int>(std::lround(std::clamp((bottom - y) / h, 0.0f, 1.0f) * 87.0f + 40.0f));
}

namespace {

// Mixes the three low bytes one at a time and sets the top byte to 0xFF, so the alpha of c0 is
// lost. k has to stay within 0 to 1, or a channel could spill into its neighbour. A channel of 32
// heading for 224 at k = 0.25 becomes 80.
uint32_t towards_amber(uint32_t c0, float k) {
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh < 24; sh += 8) {
    const float a = static_cast<float>((c0 >> sh) & 0xFF), b = static_cast<float>((kAmber >> sh) & 0xFF);
    out |= static_cast<uint32_t>(std::lround(a + (b - a) * k)) << sh;
  }
  return out;
}

bool inside(ImVec2 p, ImVec2 a, ImVec2 b) { return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y; }

}  // namespace

void kottel_pad_grid(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max,
                     const std::vector<PadDef>& pads, uint8_t selected) {
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& f = ctx.fonts;
  s.scratch = "PADS  \xC2\xB7  " + std::to_string(pads.size());
  s.titles.push_back(s.scratch);
  const ImVec4 area = kottel_section_frame(f, p, min, max, s.scratch);
  // Rounds up, so 17 pads make two banks; an empty list still counts as one, which leaves bank 0
  // valid.
  const size_t banks = std::max<size_t>((pads.size() + 15) / 16, 1);
  if (s.pad_bank >= banks) s.pad_bank = 0;
  if (banks >= 2) {
    // Kept between frames and rebuilt only when more banks are needed than it has letters. The
    // control gets a span into this storage, cut to the banks that exist.
    static std::vector<std::string> letters;
    if (letters.size() < banks) {
      letters.clear();
      for (size_t b = 0; b < std::max<size_t>(banks, 8); ++b)
        letters.emplace_back(1, static_cast<char>('A' + b));
    }
    const float w = kBankWidth * static_cast<float>(banks);
    const ImVec2 b1(max.x - kBanksRight, min.y + kBanksBottom), b0(b1.x - w, min.y + kBanksTop);
    if (const auto c = segmented(ctx, b0, b1, widget_id("kt_bank", "plugin", ""),
                                 std::span<const std::string>(letters.data(), banks), s.pad_bank, kAmber))
      s.pad_bank = *c;
  }
  const float cw = (area.z - area.x - kPadsRoom) / 4.0f, ch = (area.w - area.y - kPadsRoom) / 4.0f;
  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
  const ImVec2 pointer = io.MousePos;
  // Delivered files count as well as hovering ones, so the frame that brings the drop still finds
  // its target pad.
  const bool dragging_file =
      pointer_known && (ctx.services.drop_hovering || ctx.services.dropped_files.has_value());
  std::optional<uint8_t> drop_target;
  for (int slot = 0; slot < 16; ++slot) {
    const float x0 = area.x + static_cast<float>(slot % 4) * (cw + kPadGap);
    // Slot 0 sits at the bottom left and rows run upwards: slot 5 is column 1, row 3 - 1 = 2 from
    // the top.
    const float y0 = area.y + static_cast<float>(3 - slot / 4) * (ch + kPadGap);
    const ImVec2 c0(x0, y0), c1(x0 + cw, y0 + ch);
    s.pad_cells[slot] = {c0, c1};
    const size_t index = s.pad_bank * 16 + static_cast<size_t>(slot);
    // A slot past the last pad gets an outline only: it senses no click and cannot become a drop
    // target.
    if (index >= pads.size()) {
      p.list()->AddRect(c0, c1, straight_alpha(kLine), kRounding);
      continue;
    }
    const PadDef& pad = pads[index];
    s.pad_cell_notes[slot] = pad.note;
    // Keyed by note rather than by slot, so switching banks does not hand one pad's press to
    // another in the same cell.
    const Response r = sense_click(widget_id("kt_pad", "plugin", pad.note), c0, c1);
    const PadSettings eff = kottel_pad_effective(s, pad.note);
    const bool solo = eff[kPadSolo] > 0.5, mute = eff[kPadMute] > 0.5;
    // Mute wins over the pad's own solo; a solo anywhere silences the pads that are not soloed.
    const bool silenced = mute || (s.any_solo && !solo);
    const float glow = std::clamp(s.pad_glow[pad.note], 0.0f, 1.0f);
    p.fill_rect(c0, c1, towards_amber(r.hovered ? kCellHover : kCell, kGlowTint * glow), kRounding);
    p.fill_rect(ImVec2(x0 + kStripeInset, c1.y - kStripeTop),
                ImVec2(c1.x - kStripeInset, c1.y - kStripeInset),
                with_alpha(kAmber, (silenced ? kSilencedStripeAlpha : kStripeAlpha) / 255.0f));
    // One outline per cell: the drop target comes before the selection, and the selection before
    // the glowing edge.
    if (dragging_file && inside(pointer, c0, c1)) {
      drop_target = pad.note;
      p.list()->AddRect(c0, c1, straight_alpha(kAmber), kRounding, 0, kDropWidth);
    } else if (pad.note == selected) {
      p.list()->AddRect(c0, c1, straight_alpha(kSelectedEdge), kRounding, 0, kSelectedWidth);
    } else {
      const float a = kEdgeLeast + kEdgeGlow * glow;
      p.list()->AddRect(
          c0, c1,
          straight_alpha(rgb_word(static_cast<uint8_t>(std::lround(kEdgeRamp[0] * a + kEdgeBase[0])),
                                  static_cast<uint8_t>(std::lround(kEdgeRamp[1] * a + kEdgeBase[1])),
                                  static_cast<uint8_t>(std::lround(kEdgeRamp[2] * a + kEdgeBase[2])))),
          kRounding);
    }
    const uint32_t text = glow > kDarkTextFrom ? kDark : silenced ? kGrey : kLight;
    const bool tall = ch >= kTallFrom;
    paint_text_elided(p, ui(f), ImVec2(x0 + kNameLeft, y0 + kNameTop),
                      ImVec2(c1.x - kNameRight, y0 + kNameBottom), pad.name,
                      tall ? kNameSize : kSmallNameSize, text);
    if (tall) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s %d", kottel_note_name(pad.note).c_str(), pad.note);
      const uint32_t small = glow > kDarkTextFrom ? kDark : kGrey;
      p.text(mono(f), kNoteSize, x0 + kNameLeft, c1.y - kNoteRise, Align::Left, small, buf);
      // The widest layer, capped at six dots, sets the left edge shared by the rows, so their dots
      // line up in columns.
      size_t widest = 0;
      for (const LayerDef& l : pad.layers) widest = std::max(widest, l.rr.size());
      const float edge = c1.x - kDotsRight - kDotPitch * static_cast<float>(std::min<size_t>(widest, 6));
      // Only the last five layers fit: with eight, first is 3 and layers 3 to 7 are drawn.
      const size_t nl = pad.layers.size(), first = nl > 5 ? nl - 5 : 0, rows = nl - first;
      const uint32_t dot = glow > kDarkTextFrom ? with_alpha(kDark, kDarkDotAlpha / 255.0f)
                                                : with_alpha(kGrey, kGreyDotAlpha / 255.0f);
      for (size_t li = first; li < nl; ++li) {
        // Centres the rows on the note text's line; three rows sit at -1, 0 and +1 pitch.
        const float y = c1.y - kNoteRise +
                        kDotPitch * (static_cast<float>(li - first) - (static_cast<float>(rows) - 1) / 2.0f);
        for (size_t j = 0; j < std::min<size_t>(pad.layers[li].rr.size(), 6); ++j)
          p.list()->AddCircleFilled(ImVec2(edge + kDotRadius + kDotPitch * static_cast<float>(j), y),
                                    kDotRadius, straight_alpha(dot));
      }
      float bx = c1.x - kBadgeRight;
      // Moves bx left after drawing, so M stands beside S when both show and takes the right-hand
      // place when alone.
      const auto badge = [&](const char* letter, uint32_t colour) {
        const ImVec2 a(bx - kBadgeWidth, y0 + kBadgeTop), b(bx, y0 + kBadgeBottom);
        p.fill_rect(a, b, colour, kBadgeRounding);
        p.text(ui(f), kBadgeSize, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, kDark, letter);
        bx -= kBadgePitch;
      };
      if (solo) badge("S", kSoloColour);
      if (mute) badge("M", kMuteColour);
      const bool user = std::any_of(s.kit_state.samples.begin(), s.kit_state.samples.end(),
                                    [&](const Assign& a) { return a.note == pad.note; });
      if (user && cw > kYoursFrom)
        p.text(label_font(f), kLabelSize, x0 + kNameLeft, y0 + kYoursDrop, Align::Left,
               with_alpha(kAmber, kYoursAlpha / 255.0f), "YOUR SAMPLE");
      if (drop_target == pad.note)
        p.text(label_font(f), kLabelSize, (x0 + c1.x) * 0.5f, (y0 + c1.y) * 0.5f + kDropTextDrop,
               Align::Center, kAmber, "DROP TO REPLACE");
    }
    if (r.hovered) {
      const size_t nl = pad.layers.size();
      ImGui::SetTooltip(
          "%s \xC2\xB7 note %d \xC2\xB7 %zu layer%s \xC2\xB7 click to play (higher on the pad = "
          "harder), drop an audio file to replace",
          pad.name.c_str(), pad.note, nl, nl == 1 ? "" : "s");
    }
    if (r.clicked) {
      s.selected_pad = pad.note;
      s.hit_selection.reset();
      s.audition_time[pad.note] = ctx.time;
      // A click that did not come from releasing the left button says nothing about height, so it
      // plays at 110.
      const bool mouse = ImGui::IsMouseReleased(ImGuiMouseButton_Left) && pointer_known;
      const int velocity = mouse ? kottel_click_velocity(pointer.y, y0, c1.y) : 110;
      panel_command(ctx, "kottel_audition",
                    Json{{"track", "plugin"}, {"pad", pad.note}, {"velocity", velocity}});
    }
  }
  // A drop outside the grid stays in the services untouched.
  if (ctx.services.dropped_files && pointer_known &&
      inside(pointer, ImVec2(area.x, area.y), ImVec2(area.z, area.w))) {
    // Taken out before the target is checked, so a drop inside the grid but on no pad is used up
    // without effect. Only the first file is assigned.
    std::vector<std::string> files = std::move(*ctx.services.dropped_files);
    ctx.services.dropped_files.reset();
    if (drop_target && !files.empty() && !files.front().empty()) {
      s.selected_pad = *drop_target;
      s.hit_selection.reset();
      panel_command(ctx, "kottel_sample_assign",
                    Json{{"track", "plugin"}, {"pad", *drop_target}, {"file", files.front()}});
    }
  }
}

}  // namespace vq
