// Peregal's editor: the tape machine animated from the device's Tap (or from the parameters before the
// device has run), the three spring controls and the knob strip.
#include "panels/peregal/peregal_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "panels/draw/fonts.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/peregal/peregal_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace peregal_style::panel;  // the panel's colours and figures

constexpr float kTwoPi = 6.28318530717959f;

// The Tap's readout slots.
enum Slot : int {
  // These are indices for Tap::slot, so each value has to agree with the slot the device writes.
  // Number 9 is not read by this panel, which is why the sequence jumps from 8 to 10.
  kTapeRate = 0,
  kSecondsBehind = 1,
  kDivision = 2,
  kSlicePosition = 3,
  kBuildInEffect = 4,
  kDropHit = 5,
  kReelPhase = 6,
  kSpeedControl = 7,
  kStutterControl = 8,
  kControllerActive = 10,
  kBuildHighPass = 11,
};

// Rounds first and clamps second, so a colour blend that overshoots its ends lands on 0 or 255
// instead of wrapping: 254.6 gives 255, -3 gives 0.
uint8_t byte_of(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The colour at a whole alpha, premultiplied with rounding.
uint32_t at_alpha(uint32_t c, uint32_t a) {
  // The colour's own alpha byte is dropped and `a` takes its place; `a` must fit in 0..255 or the
  // shift loses its top bits.
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    // The two-step shift is a rounded division by 255 without dividing. Channel 200 at alpha 128:
    // v = 25600, (v + 128) >> 8 = 100, then (25600 + 100 + 128) >> 8 = 100, where the exact
    // quotient is 100.39.
    const uint32_t v = ((c >> shift) & 0xFFu) * a;
    out |= (((v + ((v + 128u) >> 8) + 128u) >> 8) & 0xFFu) << shift;
  }
  return out;
}

// As the callers use it, anchor 0 puts the left end of the text at x, 1 centres it there and 2
// puts its right end there.
void label(Painter& p, const EditorFonts& f, float x, float y, int anchor, std::string_view text,
           uint32_t c) {
  paint_caption(p, f, ImVec2(x, y), anchor, text, c);
}

void text_at(Painter& p, ImFont* font, float size, float x, float y, Align a, uint32_t c,
             std::string_view s) {
  p.text(font, size, x, y, a, c, s);
}

void disc(Painter& p, ImVec2 c, float r, uint32_t colour) {
  // A colour with no alpha adds nothing to the picture, so it costs no vertices. Panel colours are
  // premultiplied while ImGui blends straight alpha, hence the conversion on the way into the draw
  // list.
  if ((colour >> 24) == 0) return;
  p.list()->AddCircleFilled(c, r, straight_alpha(colour), kDiscSegments);
}

void ring(Painter& p, ImVec2 c, float r, uint32_t colour, float width) {
  if ((colour >> 24) == 0) return;
  p.list()->AddCircle(c, r, straight_alpha(colour), kDiscSegments, width);
}

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  // The points go into the draw list's shared path. PathStroke draws that path and empties it, so
  // nothing is left over for the next user of the list.
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

void outline(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float rounding) {
  stroke_rect_inside(p, a, b, colour, rounding);
}

// The drag sense of a spring control, its id combined with the track text.
Response spring_sense(const char* id, const std::string& track, ImVec2 a, ImVec2 b) {
  // With the track in the id, the same control on another track is a different ImGui item, so a
  // press held when the track changes is not taken up by the new track's control. The id is
  // complete once GetID returns, which is why the scope can close before the sensing.
  ImGui::PushID(track.c_str());
  const ImGuiID gid = ImGui::GetID(id);
  ImGui::PopID();
  return sense_drag(gid, a, b);
}

// The six nested discs of a glow, drawn as a core and five rings: each ring shows the discs that cover
// it composited in drawing order, so every pixel is blended once instead of up to six times (the software
// renderer pays per blended pixel). `covered`: the core lies under an opaque disc drawn next.
void glow_rings(Painter& p, ImVec2 c, float r, uint32_t colour, float strength, bool covered) {
  std::array<float, 6> radius;
  std::array<std::array<float, 4>, 6> layer;  // premultiplied r, g, b, a in 0..1
  // Disc i reaches r * (1 + kGlowReach * i / 6) and has (6 - i) / 6 of the strength, so the
  // smallest disc is the strongest and the sixth still has a sixth of it.
  for (int i = 0; i <= 5; ++i) {
    const float f = static_cast<float>(i) / 6.0f;
    radius[static_cast<size_t>(i)] = r * (1.0f + kGlowReach * f);
    const uint32_t w = with_alpha(colour, std::clamp(strength * kGlowStrength * (1.0f - f), 0.0f, 1.0f));
    for (int k = 0; k < 4; ++k)
      layer[static_cast<size_t>(i)][static_cast<size_t>(k)] =
          static_cast<float>((w >> (8 * k)) & 0xFF) / 255.0f;
  }
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  constexpr int kSegments = kDiscSegments;
  // Ring k lies between the edges of discs k - 1 and k, so only discs k to 5 cover it. With
  // `covered` the loop starts at 1 and the core's pixels are not blended at all.
  for (int ring = covered ? 1 : 0; ring <= 5; ++ring) {
    // Source-over on premultiplied values: the new layer plus what its alpha lets through of the
    // sum so far. Alpha 0.5 followed by 0.25 gives 0.25 + 0.75 * 0.5 = 0.625. The order, smallest
    // disc first, has to stay, because each larger disc lies on top.
    std::array<float, 4> sum = {0, 0, 0, 0};
    for (int i = ring; i <= 5; ++i)
      for (int k = 0; k < 4; ++k)
        sum[static_cast<size_t>(k)] = layer[static_cast<size_t>(i)][static_cast<size_t>(k)] +
                                      (1.0f - layer[static_cast<size_t>(i)][3]) * sum[static_cast<size_t>(k)];
    // Written as a negated comparison so that a NaN alpha is skipped along with zero.
    if (!(sum[3] > 0.0f)) continue;
    const auto byte = [](float v) {
      return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    };
    const uint32_t col = straight_alpha(rgb_word(byte(sum[0]), byte(sum[1]), byte(sum[2]), byte(sum[3])));
    // A small positive alpha can still round to byte 0, for example 0.001 * 255 = 0.255; such a
    // ring would be invisible geometry.
    if ((col >> 24) == 0) continue;
    const float outer = radius[static_cast<size_t>(ring)];
    // The core has no inner edge, so its inner vertices all fall on the centre and the ring
    // becomes a filled disc.
    const float inner = ring == 0 ? 0.0f : radius[static_cast<size_t>(ring - 1)];
    // The reservation must equal what is written below: two vertices per segment, and two
    // triangles of three indices per segment. A different count would leave stray entries in the
    // buffers or run past them.
    list->PrimReserve(kSegments * 6, kSegments * 2);
    // Read after PrimReserve, not before: with 16-bit indices the reservation may open a new
    // vertex range and restart the current index at 0.
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (int j = 0; j < kSegments; ++j) {
      const float a = kTwoPi * static_cast<float>(j) / kSegments;
      const float cs = std::cos(a), sn = std::sin(a);
      list->PrimWriteVtx(ImVec2(c.x + outer * cs, c.y + outer * sn), uv, col);
      list->PrimWriteVtx(ImVec2(c.x + inner * cs, c.y + inner * sn), uv, col);
    }
    for (int j = 0; j < kSegments; ++j) {
      // The modulo joins the last segment to the first vertices, which closes the ring without a
      // duplicate pair.
      const int n = (j + 1) % kSegments;
      const auto o0 = static_cast<ImDrawIdx>(base + 2 * j), i0 = static_cast<ImDrawIdx>(o0 + 1);
      const auto o1 = static_cast<ImDrawIdx>(base + 2 * n), i1 = static_cast<ImDrawIdx>(o1 + 1);
      for (ImDrawIdx idx : {o0, i0, o1, i0, i1, o1}) list->PrimWriteIdx(idx);
    }
  }
}

// Size of the fractional part, without the sign: -2.75 gives 0.75. The result is at least 0 and
// below 1 for finite input.
double frac_abs(double x) { return std::fabs(x - std::trunc(x)); }

void tape_area(Painter& p, const EditorFonts& fonts, const PeregalLayout& l, const PeregalPanelState& s,
               const Tap* tap, uint32_t accent) {
  const float L = l.x0 + kMargin, R = l.tape_right, T = l.top, B = l.bottom;
  label(p, fonts, L + kCaptionInset, T + kCaptionInset, 0, "PEREGAL", kText);
  label(p, fonts, R - kCaptionInset, T + kCaptionInset, 2, peregal_state_word(s.speed_control, s.tape_speed),
        accent);
  ImFont* mono = mono_font(fonts, kReadoutSize);
  const std::string speed = peregal_speed_text(s.tape_speed);
  // The returned box matters here: its z is the right end of the drawn number, and the delay or
  // LIVE label is placed from it, so the label moves along as the number's width changes.
  const ImVec4 readout =
      p.text(mono, kReadoutSize, (L + R) / 2.0f, T + kReadoutDrop, Align::Center, kText, speed);
  const float behind = tap ? tap->slot(kSecondsBehind) : 0.0f;
  // Below this limit two decimals would read 0.00 S BEHIND, so the tape counts as live.
  if (behind > 0.005f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f S BEHIND", static_cast<double>(behind));
    label(p, fonts, readout.z + kBehindGap, T + kBehindDrop, 0, text, accent);
  } else {
    label(p, fonts, readout.z + kBehindGap, T + kBehindDrop, 0, "LIVE", kGrey);
  }

  const float il = L + kTapeInset, ir = R - kTapeInset, it = T + kTapeTop, ib = B - kTapeBottom;
  // The tighter of height and width decides the reel size, with kReelLeast applied last, so in a
  // very small frame the reels keep a minimum size even if they no longer fit their shares.
  const float r = std::max(std::min(kReelHeightShare * (ib - it), kReelWidthShare * (ir - il)), kReelLeast);
  const float yc = (it + ib) / 2.0f;
  const float lx = il + kLeftReel * (ir - il), rx = il + kRightReel * (ir - il), xm = (il + ir) / 2.0f;
  // The tape runs from outside the left reel, down under it, past the head in the middle and up
  // outside the right reel. It is drawn before the reels and the head so that they cover it where
  // they overlap.
  const ImVec2 path[5] = {ImVec2(lx - kPathOut * r, yc + kPathDown * r), ImVec2(lx, ib - kPathLift),
                          ImVec2(xm, ib - kPathHeadLift), ImVec2(rx, ib - kPathLift),
                          ImVec2(rx + kPathOut * r, yc + kPathDown * r)};
  p.list()->AddPolyline(path, 5, straight_alpha(at_alpha(accent, kTapeAlpha)), ImDrawFlags_None, kTapeWidth);
  p.list()->AddPolyline(path, 5, straight_alpha(at_alpha(accent, kTapeGlowAlpha)), ImDrawFlags_None,
                        kTapeGlowWidth);

  // Glow strength is 0.6 for the distance from normal speed, capped at 1, plus 0.4 for the build.
  // Speed 0.5 with build 0.5 gives 0.3 + 0.2 = 0.5; a stopped tape at full build gives 1.
  const float strength = std::min(std::fabs(1.0f - s.tape_speed), 1.0f) * 0.6f + s.build_level * 0.4f;
  // Phase counts whole turns, since spinner_disc multiplies it by two pi. Without a Tap the reels
  // stand still at 0.
  const float phase = tap ? tap->slot(kReelPhase) : 0.0f;
  spinner_disc(p, ImVec2(lx, yc), r, phase, kLeftPack, accent, strength);
  spinner_disc(p, ImVec2(rx, yc), r, phase * kRightReelRate, kRightPack, accent, strength);
  const ImVec2 h0(xm - kHeadHalf, ib - kHeadTop), h1(xm + kHeadHalf, ib + kHeadBottom);
  p.fill_rect(h0, h1, kHead, kHeadRounding);
  outline(p, h0, h1, kHoverLine, kHeadRounding);
}

void speed_strip(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                 const std::string& track, uint32_t accent) {
  const float L = l.x0 + kMargin, R = l.tape_right, B = l.bottom;
  const ImVec2 a(L + kSpeedInset, B - kSpeedTop), b(R - kSpeedInset, B - kSpeedBottom);
  // Middle and half width of the strip. They turn the pointer into -1..1 with 0 in the middle, and
  // turn the shown value back into a position below.
  const float xs = (a.x + b.x) / 2.0f, hs = (b.x - a.x) / 2.0f;
  const Response r = spring_sense("pg_speed", track, a, b);
  param_menu(ctx, r, "speed");
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The spring is served before drawing, so `s.speed.dragging` is already right for this frame's
  // handle. An invalid mouse position becomes NaN, which peregal_spring does not send, so the
  // parameter keeps its last value during the drag.
  peregal_spring(ctx, s.speed, "speed", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((m.x - xs) / hs, -1.0f, 1.0f) : NAN);

  p.fill_rect(a, b, kWell, kSpeedRounding);
  // The fill and the handle follow the eased control value, not the pointer, so movement that
  // comes from the device shows as well. Fills of half a pixel or less are left out.
  const float d = s.speed_control;
  if (d < 0.0f && std::fabs(d) * hs > 0.5f)
    p.fill_rect(ImVec2(xs + d * hs, B - kSpeedFillTop), ImVec2(xs, B - kSpeedFillBottom), kBrakeFill,
                kSpeedFillRounding);
  if (d > 0.0f && d * hs > 0.5f)
    p.fill_rect(ImVec2(xs, B - kSpeedFillTop), ImVec2(xs + d * hs, B - kSpeedFillBottom), kBackFill,
                kSpeedFillRounding);
  // Seventeen ticks, long at -8, -4, 0, 4 and 8. The remainder test works on the negative side
  // too, because C++ gives -8 % 4 == 0 and -6 % 4 == -2.
  for (int i = -8; i <= 8; ++i) {
    const float x = xs + hs * static_cast<float>(i) / 8.0f;
    const float y0 = B - kSpeedBottom - (i % 4 == 0 ? kLongTick : kShortTick);
    p.fill_rect(ImVec2(x - kTickHalf, y0), ImVec2(x + kTickHalf, B - kSpeedFillBottom),
                i == 0 ? kLightGrey : kHoverLine);
  }
  // The end words light at the same 0.02 limits that peregal_state_word uses, so they change
  // together with the state word in the tape area.
  label(p, ctx.fonts, a.x + kEndWordInset, B - kEndWordRise, 0, "\xE2\x97\x80 BRAKE",
        d < -0.02f ? kRed : kGrey);
  label(p, ctx.fonts, b.x - kEndWordInset, B - kEndWordRise, 2, "SPIN BACK \xE2\x96\xB6",
        d > 0.02f ? kBlue : kGrey);
  const ImVec2 handle(xs + d * hs, (a.y + b.y) / 2.0f);
  const bool held = s.speed.dragging;
  glow_disc(p, handle, kHandleGlow, accent, held ? 1.0f : kHandleRest);
  disc(p, handle, kHandleRadius, held ? kWhite : kText);
  ring(p, handle, kHandleRadius, accent, kHandleRing);
  outline(p, a, b, r.hovered || r.dragged ? kHoverLine : kBoxLine, kSpeedRounding);
}

void stutter_column(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                    const std::string& track, const Tap* tap) {
  const float Sl = l.tape_right + kBoxGap, Sr = Sl + l.column, T = l.top, B = l.bottom;
  const float mid = (Sl + Sr) / 2.0f;
  label(p, ctx.fonts, mid, T + kColumnCaption, 1, "STUTTER", kText);
  const ImVec2 a(Sl + kColumnInset, T + kColumnTop), b(Sr - kColumnInset, B - kColumnBottom);
  const float hc = b.y - a.y;
  const Response r = spring_sense("pg_stutter", track, a, b);
  param_menu(ctx, r, "stutter");
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The value rises from 0 at the column's bottom to 1 at its top, and a pointer dragged beyond
  // either end stays at that end.
  peregal_spring(ctx, s.stutter, "stutter", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((b.y - m.y) / hc, 0.0f, 1.0f) : NAN);

  const float e = (hc - kCellRoom) / 5.0f;
  // A fractional count: cell j is lit when j < n, so n = 2.3 lights cells 0, 1 and 2, and the cell
  // being entered lights at once.
  const float n = peregal_lit_cells(s.stutter_level);
  const float division = tap ? tap->slot(kDivision) : 0.0f;
  const float slice = tap ? tap->slot(kSlicePosition) : 0.0f;
  static const char* const kCells[5] = {"1/4", "1/8", "1/16", "1/32", "1/64"};
  ImFont* mono = mono_font(ctx.fonts, kCellTextSize);
  for (int j = 0; j < 5; ++j) {
    // Cells are stacked upwards from the column's bottom, so the longest division is at the bottom
    // and 1/64 at the top.
    const float bottom = b.y - static_cast<float>(j) * (e + kCellGap);
    const ImVec2 c0(a.x, bottom - e), c1(b.x, bottom);
    // The division slot counts from 1 and 0 means none: a value of 3 marks j = 2, the 1/16 cell.
    // It is tested before `lit`, so the cell that is playing stands out whatever the level.
    const bool active = division != 0.0f && std::lround(division) == j + 1;
    const bool lit = static_cast<float>(j) < n && s.stutter_level > 0.06f;
    if (active) {
      // The cell is brightest at the start of a slice and dims as the slice runs, while the fill
      // below grows from left to right with the same position.
      p.fill_rect(
          c0, c1,
          with_alpha(kViolet, std::clamp(kActiveAlphaShare * (1.0f - slice) + kActiveAlphaFloor, 0.0f, 1.0f)),
          kCellRounding);
      p.fill_rect(c0, ImVec2(c0.x + slice * (c1.x - c0.x), c1.y), kSliceFill, kCellRounding);
      const ImVec2 cc((c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f);
      glow_disc(p, cc, kSliceGlow * e, kViolet, kSliceGlowStrength);  // alphas 0.072 (1 - m/6)
    } else {
      p.fill_rect(c0, c1, lit ? kLitCell : kWell, kCellRounding);
    }
    outline(p, c0, c1, active ? kViolet : kBoxLine, kCellRounding);
    text_at(p, mono, kCellTextSize, (c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f, Align::Center,
            active ? kWhite
            : lit  ? kLightGrey
                   : kGrey,
            kCells[j]);
  }
  const bool rolling = s.stutter_level > 0.06f;
  label(p, ctx.fonts, mid, B - kFooterRise, 1, rolling ? "ROLLING" : "MOD WHEEL", rolling ? kViolet : kGrey);
  if (r.hovered || r.dragged)
    outline(p, ImVec2(a.x - kHoverOver, a.y - kHoverOver), ImVec2(b.x + kHoverOver, b.y + kHoverOver),
            kHoverLine, kHoverRounding);
}

void build_column(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                  const std::string& track, const Tap* tap, double now) {
  const float Ul = l.tape_right + kTwoGaps + l.column, Ur = l.x1 - kMargin, T = l.top, B = l.bottom;
  const float mid = (Ul + Ur) / 2.0f;
  const float hc = (B - kColumnBottom) - (T + kColumnTop);
  label(p, ctx.fonts, mid, T + kColumnCaption, 1, "BUILD", kText);
  // The sensed area has its own insets and is not the tube itself. The value is still measured
  // against the tube's height, and the clamp takes care of presses above or below it.
  const Response r = spring_sense("pg_build", track, ImVec2(Ul + kBuildSenseInset, T + kBuildSenseTop),
                                  ImVec2(Ur - kBuildSenseInset, B - kBuildSenseBottom));
  param_menu(ctx, r, "build");
  const ImVec2 m = ImGui::GetIO().MousePos;
  peregal_spring(ctx, s.build, "build", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((B - kColumnBottom - m.y) / hc, 0.0f, 1.0f) : NAN);

  const float hw = std::min(kTubeShare * (Ur - Ul), kTubeMost);
  const float tl = mid - hw, tr = mid + hw, tw = tr - tl;
  p.fill_rect(ImVec2(tl, T + kColumnTop), ImVec2(tr, B - kColumnBottom), kWell, kTubeRounding);
  const float bl = s.build_level;
  if (bl > 0.003f) {
    // Only the colour is capped at 1; the fill height below uses the level as it is.
    const float b1 = std::min(bl, 1.0f);
    const uint32_t colour = rgb_word(byte_of(kBuildR + kBuildToR * b1), byte_of(kBuildG + kBuildToG * b1),
                                     byte_of(kBuildB + kBuildToB * b1));
    const float yl = B - kColumnBottom - bl * hc;
    p.list()->AddRectFilledMultiColor(ImVec2(tl + kFillInset, yl), ImVec2(tr - kFillInset, B - kFillBottom),
                                      straight_alpha(colour), straight_alpha(colour),
                                      straight_alpha(kBuildBottom), straight_alpha(kBuildBottom));
    // The inner limit bounds the number of sparks, and with it the loop, however large a level the
    // Tap reports.
    const int sparks = static_cast<int>(std::floor(kSparksPerLevel * std::min(bl, 100.0f)));
    for (int i = 0; i < sparks; ++i) {
      // A fixed scramble of the index stands in for stored random numbers: spark i gets the same
      // `u`, and so the same column, in each frame, and no spark state has to be kept. For i = 0
      // the wave is 0 and the spark sits at the left inset.
      const double wave = std::sin(12.9898 * i) * 43758.5453;
      const double u = frac_abs(wave);
      const float x = tl + kSparkInset + static_cast<float>(u) * (tw - kSparkRoom);
      // The first term staggers the starting points and the second sets the climb, 0.3 to 1.2
      // trips per second times (level + 0.5). Only the fraction is kept, so a spark that reaches
      // the level line starts again at the bottom.
      const double q = 3.0 * u + (0.9 * frac_abs(7.0 * wave) + 0.3) * now * (bl + 0.5);
      const auto ph = static_cast<float>(q - std::floor(q));
      const float y = (B - kFillBottom) - ph * (B - kFillBottom - yl);
      // Sparks fade as they climb, to 0.4 of their starting alpha. At level 1 that is 0.85 at the
      // bottom and 0.34 at the level line.
      disc(p, ImVec2(x, y), bl + kSparkRadius,
           with_alpha(kWhite, std::clamp((1.0f - 0.6f * ph) * (0.6f * bl + 0.25f), 0.0f, 1.0f)));
    }
    glow_disc(p, ImVec2(mid, yl), 0.6f * tw, colour, bl);
    line(p, ImVec2(tl + kFillInset, yl), ImVec2(tr - kFillInset, yl), kWhite, kLevelLine);
  }
  // The dashed line sits at half the tube's height, and it and its word turn gold once the level
  // passes that same half.
  const uint32_t mark = bl > 0.5f ? kGold : kGrey;
  const float ydrop = B - kColumnBottom - hc / 2.0f;
  const float step = (tw + kDropMarksOver) / 6.0f;
  for (int k = 0; k < 6; ++k) {
    const float x = tl - kDropMarkOut + static_cast<float>(k) * step;
    p.hline(x, x + kDropMark, ydrop, kDropMarkWidth, mark);
  }
  label(p, ctx.fonts, tr + kDropWordGap, ydrop, 0, "DROP", mark);
  outline(p, ImVec2(tl, T + kColumnTop), ImVec2(tr, B - kColumnBottom),
          r.hovered || r.dragged ? kHoverLine : kBoxLine, kTubeRounding);
  const float hp = tap ? tap->slot(kBuildHighPass) : 0.0f;
  // The filter frequency is shown only when the device reports one and the build is above its
  // resting level; otherwise the footer names the control's source.
  if (tap && bl > 0.02f && hp > 0.0f) {
    const std::string text = "HP " + format_hz(hp);
    label(p, ctx.fonts, mid, B - kFooterRise, 1, text, kGold);
  } else {
    label(p, ctx.fonts, mid, B - kFooterRise, 1, "PRESSURE", bl > 0.02f ? kGold : kGrey);
  }
}

void bottom_strip(PanelContext& ctx, Painter& p, const PeregalLayout& l, const Tap* tap) {
  const float B = l.bottom;
  const ImVec2 a(l.x0 + kMargin, B + kBoxGap), b(l.x1 - kMargin, l.y1 - kMargin);
  p.fill_rect(a, b, kBoxFill, kStripRounding);
  outline(p, a, b, kBoxLine, kStripRounding);
  const float ml = l.x1 - kMargin - std::min(kLampShare * l.inner_width, kLampMost);
  const float g = std::clamp(l.strip_height - kKnobRoom, kKnobLeast, kKnobMost);
  // Knobs sit at their natural spacing until a fifth of the free width is smaller, then close up
  // so that the row keeps clear of the toggle and lamp area starting at `ml`.
  const float pitch = std::min((ml - kKnobsGap - (l.x0 + kKnobsLeft)) / 5.0f, g + kKnobSpacing);
  const float centre = (l.x0 + kKnobsLeft + ml - kKnobsGap) / 2.0f;
  static const char* const kKnobs[5][2] = {
      {"drop", "DROP"}, {"noise", "NOISE"}, {"wash", "WASH"}, {"spinup_ms", "SPIN-UP"}, {"mix", "MIX"}};
  // The centres fall at -2, -1, 0, 1 and 2 pitches from the row's middle: for i = 0, -2.5 + 0.5 =
  // -2.
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, centre - 2.5f * pitch + pitch * (static_cast<float>(i) + 0.5f), B + kKnobTop + g / 2.0f,
               g, kKnobs[i][0], kKnobs[i][1], kAmber);
  (void)param_toggle(ctx, ImVec2(ml, B + kToggleTop), ImVec2(l.x1 - kToggleRight, B + kToggleBottom), "midi",
                     "MIDI CONTROL", kAmber);
  const ImVec2 lamp(ml + kLampLeft, B + kLampDrop);
  // Controller activity alone does not light the lamp; the midi parameter has to be on as well, so
  // switching it off shows WAITING even while the slot is still set.
  if (tap && tap->slot(kControllerActive) > 0.5f && param_value(ctx.store, "midi") > 0.5) {
    glow_disc(p, lamp, kLampGlow, kAmber, 1.0f);
    disc(p, lamp, kLampRadius, kAmber);
    label(p, ctx.fonts, lamp.x + kLampWordGap, lamp.y, 0, "CONTROLLER", kAmber);
  } else {
    disc(p, lamp, kLampRadius, kHoverLine);
    label(p, ctx.fonts, lamp.x + kLampWordGap, lamp.y, 0, "WAITING", kGrey);
  }
  ImFont* small = ctx.fonts.small ? ctx.fonts.small : ImGui::GetFont();
  text_at(p, small, kHintSize, ml, B + kHintDrop, Align::Left, kGrey, "Bend \xC2\xB7 Mod \xC2\xB7 Pressure");
}

// The last thousandth of an easing is taken at once: a value at rest is then its target exactly, not
// wherever float rounding stalled it for the frame spacing so far, and the picture stops changing as soon
// as the eye can no longer see the easing (the reels' rim turns on a millionth of the tape speed).
void ease(float& value, float target, float k) {
  value += (target - value) * k;
  if (std::fabs(target - value) < 1e-3f) value = target;
}

}  // namespace

PeregalTargets peregal_targets(const Tap* tap, double speed, double stutter, double build) {
  PeregalTargets t;
  // The Tap counts as live once one of these slots shows activity. A tape braked to rate 0 stays
  // live through its delay, so the picture does not jump back to the parameters while the tape
  // stands still.
  t.live = tap && (tap->slot(kTapeRate) != 0.0f || tap->slot(kSecondsBehind) > 0.0f ||
                   tap->slot(kBuildInEffect) > 0.0f);
  if (t.live) {
    t.tape_speed = tap->slot(kTapeRate);
    t.build = tap->slot(kBuildInEffect);
    // The larger of the device's control and the parameter wins, so a stutter from either source
    // shows.
    t.stutter = std::max(tap->slot(kStutterControl), static_cast<float>(stutter));
    t.speed_control = tap->slot(kSpeedControl);
  } else {
    // Only braking changes the tape speed here: -0.4 gives 0.6, while a positive control leaves
    // the speed at 1 and shows in the strip alone.
    t.tape_speed = 1.0f + static_cast<float>(std::min(speed, 0.0));
    t.build = static_cast<float>(build);
    t.stutter = static_cast<float>(stutter);
    t.speed_control = static_cast<float>(speed);
  }
  t.drop_hit = tap ? tap->slot(kDropHit) : 0.0f;
  return t;
}

void peregal_advance(PeregalPanelState& s, const PeregalTargets& t, double now) {
  // A step is limited to a tenth of a second, so after a long gap between frames the picture eases
  // on instead of jumping, and a clock that went backwards gives no step at all.
  const auto dt = static_cast<float>(std::clamp(now - s.previous_time, 0.0, 0.1));
  s.previous_time = now;
  // Exponential shares make the easing independent of the frame rate: at 60 frames a second k30 is
  // 1 - exp(-0.5), about 0.39, and two half steps leave the same remainder as one whole step.
  const float k30 = 1.0f - std::exp(-30.0f * dt), k25 = 1.0f - std::exp(-25.0f * dt);
  ease(s.tape_speed, t.tape_speed, k30);
  ease(s.stutter_level, t.stutter, k30);
  ease(s.speed_control, t.speed_control, k30);
  ease(s.build_level, t.build, k25);
  // A flash starts on a rise of more than 0.2 since the last frame. A value that holds or decays
  // does not start it again, which is why `last_drop` is updated in each frame and not just on a
  // hit.
  if (t.drop_hit > s.last_drop + 0.2f) s.flash = 1.0f;
  s.last_drop = t.drop_hit;
  // At this rate a flash falls below the 0.01 drawing limit of peregal_panel after about 1.3
  // seconds.
  s.flash *= std::exp(-3.5f * dt);
}

// Takes the tape speed. From 0 to 1 the colour moves from red to amber and stays there above 1;
// below 0 it moves from amber to blue, reaching the end when kBackRate times the backward speed is
// 1.
uint32_t peregal_accent(float v) {
  if (v < 0.0f) {
    const float t = std::min(-kBackRate * v, 1.0f);
    return rgb_word(byte_of(kAmberR - kToBlueR * t), byte_of(kAmberG + kToBlueG * t),
                    byte_of(kAmberB + kToBlueB * t));
  }
  const float t = std::min(v, 1.0f);
  return rgb_word(byte_of(kRedR + kToAmberR * t), byte_of(kRedG + kToAmberG * t),
                  byte_of(kRedB - kToAmberB * t));
}

const char* peregal_state_word(float speed_control, float tape_speed) {
  // The hand comes before the tape: while the control is off centre it names the state, whatever
  // the speed. Only with the control at rest does a tape below 0.99 read as spinning up, and that
  // includes one still running backwards after a release.
  if (speed_control < -0.02f) return "BRAKING";
  if (speed_control > 0.02f) return "SPINNING BACK";
  if (tape_speed < 0.99f) return "SPINNING UP";
  return "AT SPEED";
}

std::string peregal_speed_text(float v) {
  // Values that would round to zero are written directly, so a tape coming to rest does not
  // flicker between 0.00 and -0.00.
  if (std::fabs(v) < 0.005f) return "0.00\xC3\x97";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f\xC3\x97", static_cast<double>(v));
  std::string out;
  // Drops the plus sign and keeps the minus: 1 becomes 1.00× and -0.5 becomes -0.50×.
  for (const char* c = text; *c; ++c)
    if (*c != '+') out += *c;
  return out;
}

float peregal_lit_cells(float stutter) {
  // The first 0.06 of the control is a dead zone and the remaining 0.94 is spread over the five
  // cells: 0.06 gives 0, 0.53 gives 2.5 and 1 gives 5.
  return std::min(5.0f * std::max(stutter - 0.06f, 0.0f) / 0.94f, 5.0f);
}

PeregalLayout peregal_layout(ImVec2 min, ImVec2 max) {
  PeregalLayout l{};
  l.x0 = min.x;
  l.y0 = min.y;
  l.x1 = max.x;
  l.y1 = max.y;
  const float inner_h = (l.y1 - kMargin) - (l.y0 + kMargin);
  l.inner_width = (l.x1 - kMargin) - (l.x0 + kMargin);
  l.strip_height = std::min(kStripShare * inner_h, kStripMost);
  l.top = l.y0 + kMargin;
  // Order matters in this function: the bottom needs the strip's height, and the tape's right edge
  // below needs the column width. The tape area gets what is left after two columns and two gaps.
  l.bottom = l.y1 - kMargin - l.strip_height - kBoxGap;
  l.column = std::clamp(kColumnShare * l.inner_width, kColumnLeast, kColumnMost);
  l.tape_right = l.x1 - kMargin - 2.0f * (l.column + kBoxGap);
  return l;
}

void glow_disc(Painter& p, ImVec2 centre, float r, uint32_t colour, float strength) {
  glow_rings(p, centre, r, colour, strength, false);
}

void spinner_disc(Painter& p, ImVec2 c, float r, float phase, float pack, uint32_t colour, float strength) {
  glow_rings(p, c, r, colour, kReelGlowShare * strength + kReelGlowFloor,
             true);  // its core lies under the reel
  disc(p, c, r, kReelFace);
  // The wound tape's radius grows linearly with `pack`, from kPackFloor of the reel's radius.
  const float pr = (kPackShare * pack + kPackFloor) * r;
  disc(p, c, pr, kPack);
  ring(p, c, pr, at_alpha(colour, kPackRingAlpha), kPackRing);

  // The windows are annular sectors, not convex: drawn as a strip of triangles between the two arcs.
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const uint32_t dark = straight_alpha(kWindow);
  for (int k = 0; k < 3; ++k) {
    // Three windows a third of a turn apart, all turned by the phase. The spokes further down use
    // the same phase with a fixed offset, so the whole reel turns as one piece.
    const float theta = kTwoPi * static_cast<float>(k) / 3.0f + kTwoPi * phase;
    std::array<ImVec2, 9> outer, inner;
    for (int j = 0; j < 9; ++j) {
      const float ao = theta - kWindowOuterFrom + kWindowOuterStep * static_cast<float>(j);
      const float ai =
          theta - kWindowInnerFrom + kWindowInnerStep * static_cast<float>(j);  // the same direction
      outer[static_cast<size_t>(j)] =
          ImVec2(c.x + kWindowOuter * r * std::cos(ao), c.y + kWindowOuter * r * std::sin(ao));
      inner[static_cast<size_t>(j)] =
          ImVec2(c.x + kWindowInner * r * std::cos(ai), c.y + kWindowInner * r * std::sin(ai));
    }
    // Nine points on each arc make 18 vertices and eight quads of six indices. Unlike the glow's
    // rings the strip is open, so there is no wrap to the first pair.
    list->PrimReserve(8 * 6, 18);
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (int j = 0; j < 9; ++j) {
      list->PrimWriteVtx(outer[static_cast<size_t>(j)], uv, dark);
      list->PrimWriteVtx(inner[static_cast<size_t>(j)], uv, dark);
    }
    for (int j = 0; j < 8; ++j) {
      const auto o0 = static_cast<ImDrawIdx>(base + 2 * j), i0 = static_cast<ImDrawIdx>(o0 + 1);
      const auto o1 = static_cast<ImDrawIdx>(o0 + 2), i1 = static_cast<ImDrawIdx>(o0 + 3);
      for (ImDrawIdx idx : {o0, i0, o1, i0, i1, o1}) list->PrimWriteIdx(idx);
    }
  }

  const float w = std::clamp(kRimShare * strength + kRimFloor, 0.0f, 1.0f);
  // Moves one channel of the rim from its resting figure towards the accent by `w`: from 100
  // towards 200 at 0.25 gives 125.
  const auto blend = [&](int shift, float from) {
    return byte_of(from + (static_cast<float>((colour >> shift) & 0xFF) - from) * w);
  };
  ring(p, c, r, rgb_word(blend(0, kRimR), blend(8, kRimG), blend(16, kRimB)), kRim);
  ring(p, c, kInnerRim * r, at_alpha(kWhite, kInnerRimAlpha), kInnerRimWidth);
  disc(p, c, kHub * r, kHubFace);
  ring(p, c, kHub * r, colour, kHubRing);
  for (int k = 0; k < 3; ++k) {
    const float a = kTwoPi * phase + kSpokeTurn + kTwoPi * static_cast<float>(k) / 3.0f;
    line(p, ImVec2(c.x + kSpokeFrom * r * std::cos(a), c.y + kSpokeFrom * r * std::sin(a)),
         ImVec2(c.x + kSpokeTo * r * std::cos(a), c.y + kSpokeTo * r * std::sin(a)),
         at_alpha(kWhite, kSpokeAlpha), kSpoke);
  }
}

void peregal_spring(PanelContext& ctx, PeregalDragSlot& slot, std::string_view name, const Response& r,
                    double value) {
  if (r.dragged) {
    // The first frame of a drag opens the gesture and takes a fresh tag that all of its changes
    // share, the closing one included.
    if (!slot.dragging) {
      slot.drag_id = drag_tag_text(next_drag_number());
      slot.last_sent = std::numeric_limits<double>::quiet_NaN();
      slot.dragging = true;
      begin_gesture(ctx, name);
    }
    // `last_sent` starts as NaN, and a comparison with NaN is false, so the negation lets the
    // first value through. Rewritten as >= 1e-4 the test would block every value of the drag.
    // After that, movements below 1e-4 are not sent.
    if (!std::isnan(value) && !(std::fabs(value - slot.last_sent) < 1e-4)) {
      set_param_value(ctx, name, value, slot.drag_id);
      slot.last_sent = value;
    }
  } else if (slot.dragging) {
    // Letting go springs the parameter back to 0. This must come before end_gesture so that the
    // return belongs to the same gesture; clearing the flag makes later idle frames do nothing.
    slot.dragging = false;
    set_param_value(ctx, name, 0.0, slot.drag_id);
    end_gesture(ctx, name);
  }
}

void peregal_panel_let_go(PanelContext& ctx, PeregalPanelState& state) {
  // An empty response reads as not dragged, so a control that is being held takes the release
  // branch, returning to 0 and closing its gesture. Controls at rest are untouched, and the value
  // passed is not used.
  const Response let_go{};
  peregal_spring(ctx, state.speed, "speed", let_go, 0.0);
  peregal_spring(ctx, state.stutter, "stutter", let_go, 0.0);
  peregal_spring(ctx, state.build, "build", let_go, 0.0);
}

void peregal_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PeregalPanelState& state) {
  const Tap* tap = ctx.meter.get();
  const ParamStore& store = ctx.store;
  const double now = ImGui::GetTime();
  // The easing runs before anything is drawn, so the accent and all the sections show the same
  // moment. A drag made in this frame reaches the parameters later, in the section that senses it,
  // and shows from a following frame.
  peregal_advance(state,
                  peregal_targets(tap, param_value(store, "speed"), param_value(store, "stutter"),
                                  param_value(store, "build")),
                  now);
  const uint32_t accent = peregal_accent(state.tape_speed);

  Painter p(ImGui::GetWindowDrawList());
  const PeregalLayout l = peregal_layout(min, max);
  // No fill of the background: the editor clears to it (the palette's), and a second coat is a whole
  // window of overdraw for a software renderer.
  const float T = l.top, B = l.bottom;
  const ImVec2 boxes[3][2] = {
      {ImVec2(l.x0 + kMargin, T), ImVec2(l.tape_right, B)},
      {ImVec2(l.tape_right + kBoxGap, T), ImVec2(l.tape_right + kBoxGap + l.column, B)},
      {ImVec2(l.tape_right + kTwoGaps + l.column, T), ImVec2(l.x1 - kMargin, B)}};
  for (const auto& box : boxes) {
    p.fill_rect(box[0], box[1], kBoxFill, kBoxRounding);
    outline(p, box[0], box[1], kBoxLine, kBoxRounding);
  }
  tape_area(p, ctx.fonts, l, state, tap, accent);
  speed_strip(ctx, p, l, state, snapshot.track, accent);
  stutter_column(ctx, p, l, state, snapshot.track, tap);
  build_column(ctx, p, l, state, snapshot.track, tap, now);
  bottom_strip(ctx, p, l, tap);

  const float f = state.flash;
  // Drawn last so that the veil, ring and word lie over the finished panel.
  if (f > 0.01f) {
    p.fill_rect(min, max, with_alpha(kWhite, std::min(kFlashVeil * f, 1.0f)));
    const float Ul = l.tape_right + kTwoGaps + l.column, Ur = l.x1 - kMargin;
    const ImVec2 tube((Ul + Ur) / 2.0f, ((T + kColumnTop) + (B - kColumnBottom)) / 2.0f);
    const uint32_t alpha_gold = with_alpha(kGold, std::min(f, 1.0f));
    // The ring starts at the tube's middle with radius 0 and widens as the flash fades: at f =
    // 0.25 it has three quarters of its reach, a thinner line and a quarter of the alpha.
    ring(p, tube, (1.0f - f) * (l.x1 - l.x0) * kFlashReach, alpha_gold, kFlashRing + kFlashRingGrowth * f);
    p.text(mono_font(ctx.fonts, kFlashWordSize), kFlashWordSize, (l.x0 + l.x1) / 2.0f, (T + B) / 2.0f,
           Align::Center, with_alpha(kWhite, std::min(f, 1.0f)), "DROP");
  }
  // The editor draws a frame on every timer tick, so the animation needs no repaint request.
}

}  // namespace vq
