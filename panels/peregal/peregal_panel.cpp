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
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

constexpr float kTwoPi = 6.28318530717959f;

constexpr uint32_t kBoxFill = rgb_word(21, 23, 27);
constexpr uint32_t kBoxLine = rgb_word(36, 39, 45);
constexpr uint32_t kHoverLine = rgb_word(58, 62, 70);
constexpr uint32_t kWell = rgb_word(8, 9, 11);
constexpr uint32_t kText = rgb_word(236, 233, 228);
constexpr uint32_t kGrey = rgb_word(99, 99, 102);
constexpr uint32_t kLightGrey = rgb_word(163, 160, 154);
constexpr uint32_t kRed = rgb_word(240, 74, 62);
constexpr uint32_t kBlue = rgb_word(92, 200, 242);
constexpr uint32_t kViolet = rgb_word(201, 124, 255);
constexpr uint32_t kGold = rgb_word(255, 210, 122);
constexpr uint32_t kAmber = rgb_word(244, 162, 60);
constexpr uint32_t kWhite = 0xffffffffu;

// Premultiplied words of the Part's "r, g, b at alpha a".
constexpr uint32_t kBrakeFill = rgb_word(132, 41, 34, 140);
constexpr uint32_t kBackFill = rgb_word(51, 110, 133, 140);
constexpr uint32_t kLitCell = rgb_word(28, 17, 35, 35);
constexpr uint32_t kSliceFill = rgb_word(90, 55, 114, 114);
constexpr uint32_t kBuildBottom = rgb_word(110, 27, 19, 153);

// The Tap's readout slots.
enum Slot : int {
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

uint8_t byte_of(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The colour at a whole alpha, premultiplied with rounding.
uint32_t at_alpha(uint32_t c, uint32_t a) {
  uint32_t out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = ((c >> shift) & 0xFFu) * a;
    out |= (((v + ((v + 128u) >> 8) + 128u) >> 8) & 0xFFu) << shift;
  }
  return out;
}

void label(Painter& p, const EditorFonts& f, float x, float y, int anchor, std::string_view text,
           uint32_t c) {
  paint_caption(p, f, ImVec2(x, y), anchor, text, c);
}

void text_at(Painter& p, ImFont* font, float size, float x, float y, Align a, uint32_t c,
             std::string_view s) {
  p.text(font, size, x, y, a, c, s);
}

void disc(Painter& p, ImVec2 c, float r, uint32_t colour) {
  if ((colour >> 24) == 0) return;
  p.list()->AddCircleFilled(c, r, straight_alpha(colour), 40);
}

void ring(Painter& p, ImVec2 c, float r, uint32_t colour, float width) {
  if ((colour >> 24) == 0) return;
  p.list()->AddCircle(c, r, straight_alpha(colour), 40, width);
}

void line(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float width) {
  p.list()->PathLineTo(a);
  p.list()->PathLineTo(b);
  p.list()->PathStroke(straight_alpha(colour), 0, width);
}

void outline(Painter& p, ImVec2 a, ImVec2 b, uint32_t colour, float rounding) {
  stroke_rect_inside(p, a, b, colour, rounding);
}

// The drag sense of a spring control, its id combined with the track text.
Response spring_sense(const char* id, const std::string& track, ImVec2 a, ImVec2 b) {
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
  for (int i = 0; i <= 5; ++i) {
    const float f = static_cast<float>(i) / 6.0f;
    radius[static_cast<size_t>(i)] = r * (1.0f + 0.9f * f);
    const uint32_t w = with_alpha(colour, std::clamp(strength * 0.12f * (1.0f - f), 0.0f, 1.0f));
    for (int k = 0; k < 4; ++k)
      layer[static_cast<size_t>(i)][static_cast<size_t>(k)] =
          static_cast<float>((w >> (8 * k)) & 0xFF) / 255.0f;
  }
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  constexpr int kSegments = 40;
  for (int ring = covered ? 1 : 0; ring <= 5; ++ring) {
    std::array<float, 4> sum = {0, 0, 0, 0};
    for (int i = ring; i <= 5; ++i)
      for (int k = 0; k < 4; ++k)
        sum[static_cast<size_t>(k)] = layer[static_cast<size_t>(i)][static_cast<size_t>(k)] +
                                      (1.0f - layer[static_cast<size_t>(i)][3]) * sum[static_cast<size_t>(k)];
    if (!(sum[3] > 0.0f)) continue;
    const auto byte = [](float v) {
      return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    };
    const uint32_t col = straight_alpha(rgb_word(byte(sum[0]), byte(sum[1]), byte(sum[2]), byte(sum[3])));
    if ((col >> 24) == 0) continue;
    const float outer = radius[static_cast<size_t>(ring)];
    const float inner = ring == 0 ? 0.0f : radius[static_cast<size_t>(ring - 1)];
    list->PrimReserve(kSegments * 6, kSegments * 2);
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (int j = 0; j < kSegments; ++j) {
      const float a = kTwoPi * static_cast<float>(j) / kSegments;
      const float cs = std::cos(a), sn = std::sin(a);
      list->PrimWriteVtx(ImVec2(c.x + outer * cs, c.y + outer * sn), uv, col);
      list->PrimWriteVtx(ImVec2(c.x + inner * cs, c.y + inner * sn), uv, col);
    }
    for (int j = 0; j < kSegments; ++j) {
      const int n = (j + 1) % kSegments;
      const auto o0 = static_cast<ImDrawIdx>(base + 2 * j), i0 = static_cast<ImDrawIdx>(o0 + 1);
      const auto o1 = static_cast<ImDrawIdx>(base + 2 * n), i1 = static_cast<ImDrawIdx>(o1 + 1);
      for (ImDrawIdx idx : {o0, i0, o1, i0, i1, o1}) list->PrimWriteIdx(idx);
    }
  }
}

double frac_abs(double x) { return std::fabs(x - std::trunc(x)); }

void tape_area(Painter& p, const EditorFonts& fonts, const PeregalLayout& l, const PeregalPanelState& s,
               const Tap* tap, uint32_t accent) {
  const float L = l.x0 + 12.0f, R = l.tape_right, T = l.top, B = l.bottom;
  label(p, fonts, L + 14.0f, T + 14.0f, 0, "PEREGAL", kText);
  label(p, fonts, R - 14.0f, T + 14.0f, 2, peregal_state_word(s.speed_control, s.tape_speed), accent);
  ImFont* mono = mono_font(fonts, 22.0f);
  const std::string speed = peregal_speed_text(s.tape_speed);
  const ImVec4 readout = p.text(mono, 22.0f, (L + R) / 2.0f, T + 16.0f, Align::Center, kText, speed);
  const float behind = tap ? tap->slot(kSecondsBehind) : 0.0f;
  if (behind > 0.005f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f S BEHIND", static_cast<double>(behind));
    label(p, fonts, readout.z + 10.0f, T + 17.0f, 0, text, accent);
  } else {
    label(p, fonts, readout.z + 10.0f, T + 17.0f, 0, "LIVE", kGrey);
  }

  const float il = L + 12.0f, ir = R - 12.0f, it = T + 44.0f, ib = B - 72.0f;
  const float r = std::max(std::min(0.44f * (ib - it), 0.19f * (ir - il)), 16.0f);
  const float yc = (it + ib) / 2.0f;
  const float lx = il + 0.24f * (ir - il), rx = il + 0.76f * (ir - il), xm = (il + ir) / 2.0f;
  const ImVec2 path[5] = {ImVec2(lx - 0.8f * r, yc + 0.55f * r), ImVec2(lx, ib - 2.0f), ImVec2(xm, ib - 4.0f),
                          ImVec2(rx, ib - 2.0f), ImVec2(rx + 0.8f * r, yc + 0.55f * r)};
  p.list()->AddPolyline(path, 5, straight_alpha(at_alpha(accent, 229)), ImDrawFlags_None, 3.0f);
  p.list()->AddPolyline(path, 5, straight_alpha(at_alpha(accent, 30)), ImDrawFlags_None, 9.0f);

  const float strength = std::min(std::fabs(1.0f - s.tape_speed), 1.0f) * 0.6f + s.build_level * 0.4f;
  const float phase = tap ? tap->slot(kReelPhase) : 0.0f;
  spinner_disc(p, ImVec2(lx, yc), r, phase, 0.62f, accent, strength);
  spinner_disc(p, ImVec2(rx, yc), r, phase * 0.82f, 0.38f, accent, strength);
  const ImVec2 h0(xm - 13.0f, ib - 10.0f), h1(xm + 13.0f, ib + 2.0f);
  p.fill_rect(h0, h1, rgb_word(44, 47, 54), 3.0f);
  outline(p, h0, h1, kHoverLine, 3.0f);
}

void speed_strip(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                 const std::string& track, uint32_t accent) {
  const float L = l.x0 + 12.0f, R = l.tape_right, B = l.bottom;
  const ImVec2 a(L + 14.0f, B - 64.0f), b(R - 14.0f, B - 12.0f);
  const float xs = (a.x + b.x) / 2.0f, hs = (b.x - a.x) / 2.0f;
  const Response r = spring_sense("pg_speed", track, a, b);
  param_menu(ctx, r, "speed");
  const ImVec2 m = ImGui::GetIO().MousePos;
  peregal_spring(ctx, s.speed, "speed", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((m.x - xs) / hs, -1.0f, 1.0f) : NAN);

  p.fill_rect(a, b, kWell, 8.0f);
  const float d = s.speed_control;
  if (d < 0.0f && std::fabs(d) * hs > 0.5f)
    p.fill_rect(ImVec2(xs + d * hs, B - 61.0f), ImVec2(xs, B - 15.0f), kBrakeFill, 6.0f);
  if (d > 0.0f && d * hs > 0.5f)
    p.fill_rect(ImVec2(xs, B - 61.0f), ImVec2(xs + d * hs, B - 15.0f), kBackFill, 6.0f);
  for (int i = -8; i <= 8; ++i) {
    const float x = xs + hs * static_cast<float>(i) / 8.0f;
    const float y0 = B - 12.0f - (i % 4 == 0 ? 14.0f : 8.0f);
    p.fill_rect(ImVec2(x - 0.5f, y0), ImVec2(x + 0.5f, B - 15.0f), i == 0 ? kLightGrey : kHoverLine);
  }
  label(p, ctx.fonts, a.x + 10.0f, B - 51.0f, 0, "\xE2\x97\x80 BRAKE", d < -0.02f ? kRed : kGrey);
  label(p, ctx.fonts, b.x - 10.0f, B - 51.0f, 2, "SPIN BACK \xE2\x96\xB6", d > 0.02f ? kBlue : kGrey);
  const ImVec2 handle(xs + d * hs, (a.y + b.y) / 2.0f);
  const bool held = s.speed.dragging;
  glow_disc(p, handle, 10.0f, accent, held ? 1.0f : 0.5f);
  disc(p, handle, 9.0f, held ? kWhite : kText);
  ring(p, handle, 9.0f, accent, 2.0f);
  outline(p, a, b, r.hovered || r.dragged ? kHoverLine : kBoxLine, 8.0f);
}

void stutter_column(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                    const std::string& track, const Tap* tap) {
  const float Sl = l.tape_right + 10.0f, Sr = Sl + l.column, T = l.top, B = l.bottom;
  const float mid = (Sl + Sr) / 2.0f;
  label(p, ctx.fonts, mid, T + 14.0f, 1, "STUTTER", kText);
  const ImVec2 a(Sl + 12.0f, T + 28.0f), b(Sr - 12.0f, B - 26.0f);
  const float hc = b.y - a.y;
  const Response r = spring_sense("pg_stutter", track, a, b);
  param_menu(ctx, r, "stutter");
  const ImVec2 m = ImGui::GetIO().MousePos;
  peregal_spring(ctx, s.stutter, "stutter", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((b.y - m.y) / hc, 0.0f, 1.0f) : NAN);

  const float e = (hc - 24.0f) / 5.0f;
  const float n = peregal_lit_cells(s.stutter_level);
  const float division = tap ? tap->slot(kDivision) : 0.0f;
  const float slice = tap ? tap->slot(kSlicePosition) : 0.0f;
  static const char* const kCells[5] = {"1/4", "1/8", "1/16", "1/32", "1/64"};
  ImFont* mono = mono_font(ctx.fonts, 13.0f);
  for (int j = 0; j < 5; ++j) {
    const float bottom = b.y - static_cast<float>(j) * (e + 6.0f);
    const ImVec2 c0(a.x, bottom - e), c1(b.x, bottom);
    const bool active = division != 0.0f && std::lround(division) == j + 1;
    const bool lit = static_cast<float>(j) < n && s.stutter_level > 0.06f;
    if (active) {
      p.fill_rect(c0, c1, with_alpha(kViolet, std::clamp(0.5f * (1.0f - slice) + 0.28f, 0.0f, 1.0f)), 6.0f);
      p.fill_rect(c0, ImVec2(c0.x + slice * (c1.x - c0.x), c1.y), kSliceFill, 6.0f);
      const ImVec2 cc((c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f);
      glow_disc(p, cc, 0.6f * e, kViolet, 0.6f);  // alphas 0.072 (1 - m/6)
    } else {
      p.fill_rect(c0, c1, lit ? kLitCell : kWell, 6.0f);
    }
    outline(p, c0, c1, active ? kViolet : kBoxLine, 6.0f);
    text_at(p, mono, 13.0f, (c0.x + c1.x) / 2.0f, (c0.y + c1.y) / 2.0f, Align::Center,
            active ? kWhite
            : lit  ? kLightGrey
                   : kGrey,
            kCells[j]);
  }
  const bool rolling = s.stutter_level > 0.06f;
  label(p, ctx.fonts, mid, B - 13.0f, 1, rolling ? "ROLLING" : "MOD WHEEL", rolling ? kViolet : kGrey);
  if (r.hovered || r.dragged)
    outline(p, ImVec2(a.x - 3.0f, a.y - 3.0f), ImVec2(b.x + 3.0f, b.y + 3.0f), kHoverLine, 8.0f);
}

void build_column(PanelContext& ctx, Painter& p, const PeregalLayout& l, PeregalPanelState& s,
                  const std::string& track, const Tap* tap, double now) {
  const float Ul = l.tape_right + 20.0f + l.column, Ur = l.x1 - 12.0f, T = l.top, B = l.bottom;
  const float mid = (Ul + Ur) / 2.0f;
  const float hc = (B - 26.0f) - (T + 28.0f);
  label(p, ctx.fonts, mid, T + 14.0f, 1, "BUILD", kText);
  const Response r =
      spring_sense("pg_build", track, ImVec2(Ul + 4.0f, T + 24.0f), ImVec2(Ur - 4.0f, B - 24.0f));
  param_menu(ctx, r, "build");
  const ImVec2 m = ImGui::GetIO().MousePos;
  peregal_spring(ctx, s.build, "build", r,
                 ImGui::IsMousePosValid(&m) ? std::clamp((B - 26.0f - m.y) / hc, 0.0f, 1.0f) : NAN);

  const float hw = std::min(0.24f * (Ur - Ul), 34.0f);
  const float tl = mid - hw, tr = mid + hw, tw = tr - tl;
  p.fill_rect(ImVec2(tl, T + 28.0f), ImVec2(tr, B - 26.0f), kWell, 12.0f);
  const float bl = s.build_level;
  if (bl > 0.003f) {
    const float b1 = std::min(bl, 1.0f);
    const uint32_t colour =
        rgb_word(byte_of(184.0f + 71.0f * b1), byte_of(45.0f + 165.0f * b1), byte_of(31.0f + 91.0f * b1));
    const float yl = B - 26.0f - bl * hc;
    p.list()->AddRectFilledMultiColor(ImVec2(tl + 3.0f, yl), ImVec2(tr - 3.0f, B - 29.0f),
                                      straight_alpha(colour), straight_alpha(colour),
                                      straight_alpha(kBuildBottom), straight_alpha(kBuildBottom));
    const int sparks = static_cast<int>(std::floor(40.0f * std::min(bl, 100.0f)));
    for (int i = 0; i < sparks; ++i) {
      const double wave = std::sin(12.9898 * i) * 43758.5453;
      const double u = frac_abs(wave);
      const float x = tl + 6.0f + static_cast<float>(u) * (tw - 12.0f);
      const double q = 3.0 * u + (0.9 * frac_abs(7.0 * wave) + 0.3) * now * (bl + 0.5);
      const auto ph = static_cast<float>(q - std::floor(q));
      const float y = (B - 29.0f) - ph * (B - 29.0f - yl);
      disc(p, ImVec2(x, y), bl + 1.2f,
           with_alpha(kWhite, std::clamp((1.0f - 0.6f * ph) * (0.6f * bl + 0.25f), 0.0f, 1.0f)));
    }
    glow_disc(p, ImVec2(mid, yl), 0.6f * tw, colour, bl);
    line(p, ImVec2(tl + 3.0f, yl), ImVec2(tr - 3.0f, yl), kWhite, 2.0f);
  }
  const uint32_t mark = bl > 0.5f ? kGold : kGrey;
  const float ydrop = B - 26.0f - hc / 2.0f;
  const float step = (tw + 20.0f) / 6.0f;
  for (int k = 0; k < 6; ++k) {
    const float x = tl - 10.0f + static_cast<float>(k) * step;
    p.hline(x, x + 6.0f, ydrop, 1.0f, mark);
  }
  label(p, ctx.fonts, tr + 8.0f, ydrop, 0, "DROP", mark);
  outline(p, ImVec2(tl, T + 28.0f), ImVec2(tr, B - 26.0f), r.hovered || r.dragged ? kHoverLine : kBoxLine,
          12.0f);
  const float hp = tap ? tap->slot(kBuildHighPass) : 0.0f;
  if (tap && bl > 0.02f && hp > 0.0f) {
    const std::string text = "HP " + format_hz(hp);
    label(p, ctx.fonts, mid, B - 13.0f, 1, text, kGold);
  } else {
    label(p, ctx.fonts, mid, B - 13.0f, 1, "PRESSURE", bl > 0.02f ? kGold : kGrey);
  }
}

void bottom_strip(PanelContext& ctx, Painter& p, const PeregalLayout& l, const Tap* tap) {
  const float B = l.bottom;
  const ImVec2 a(l.x0 + 12.0f, B + 10.0f), b(l.x1 - 12.0f, l.y1 - 12.0f);
  p.fill_rect(a, b, kBoxFill, 10.0f);
  outline(p, a, b, kBoxLine, 10.0f);
  const float ml = l.x1 - 12.0f - std::min(0.22f * l.inner_width, 150.0f);
  const float g = std::clamp(l.strip_height - 46.0f, 26.0f, 46.0f);
  const float pitch = std::min((ml - 8.0f - (l.x0 + 20.0f)) / 5.0f, g + 62.0f);
  const float centre = (l.x0 + 20.0f + ml - 8.0f) / 2.0f;
  static const char* const kKnobs[5][2] = {
      {"drop", "DROP"}, {"noise", "NOISE"}, {"wash", "WASH"}, {"spinup_ms", "SPIN-UP"}, {"mix", "MIX"}};
  for (int i = 0; i < 5; ++i)
    param_knob(ctx, centre - 2.5f * pitch + pitch * (static_cast<float>(i) + 0.5f), B + 20.0f + g / 2.0f, g,
               kKnobs[i][0], kKnobs[i][1], kAmber);
  (void)param_toggle(ctx, ImVec2(ml, B + 22.0f), ImVec2(l.x1 - 24.0f, B + 48.0f), "midi", "MIDI CONTROL",
                     kAmber);
  const ImVec2 lamp(ml + 8.0f, B + 64.0f);
  if (tap && tap->slot(kControllerActive) > 0.5f && param_value(ctx.store, "midi") > 0.5) {
    glow_disc(p, lamp, 5.0f, kAmber, 1.0f);
    disc(p, lamp, 4.0f, kAmber);
    label(p, ctx.fonts, lamp.x + 10.0f, lamp.y, 0, "CONTROLLER", kAmber);
  } else {
    disc(p, lamp, 4.0f, kHoverLine);
    label(p, ctx.fonts, lamp.x + 10.0f, lamp.y, 0, "WAITING", kGrey);
  }
  ImFont* small = ctx.fonts.small ? ctx.fonts.small : ImGui::GetFont();
  text_at(p, small, 10.0f, ml, B + 80.0f, Align::Left, kGrey, "Bend \xC2\xB7 Mod \xC2\xB7 Pressure");
}

}  // namespace

PeregalTargets peregal_targets(const Tap* tap, double speed, double stutter, double build) {
  PeregalTargets t;
  t.live = tap && (tap->slot(kTapeRate) != 0.0f || tap->slot(kSecondsBehind) > 0.0f ||
                   tap->slot(kBuildInEffect) > 0.0f);
  if (t.live) {
    t.tape_speed = tap->slot(kTapeRate);
    t.build = tap->slot(kBuildInEffect);
    t.stutter = std::max(tap->slot(kStutterControl), static_cast<float>(stutter));
    t.speed_control = tap->slot(kSpeedControl);
  } else {
    t.tape_speed = 1.0f + static_cast<float>(std::min(speed, 0.0));
    t.build = static_cast<float>(build);
    t.stutter = static_cast<float>(stutter);
    t.speed_control = static_cast<float>(speed);
  }
  t.drop_hit = tap ? tap->slot(kDropHit) : 0.0f;
  return t;
}

void peregal_advance(PeregalPanelState& s, const PeregalTargets& t, double now) {
  const auto dt = static_cast<float>(std::clamp(now - s.previous_time, 0.0, 0.1));
  s.previous_time = now;
  const float k30 = 1.0f - std::exp(-30.0f * dt), k25 = 1.0f - std::exp(-25.0f * dt);
  s.tape_speed += (t.tape_speed - s.tape_speed) * k30;
  s.stutter_level += (t.stutter - s.stutter_level) * k30;
  s.speed_control += (t.speed_control - s.speed_control) * k30;
  s.build_level += (t.build - s.build_level) * k25;
  if (t.drop_hit > s.last_drop + 0.2f) s.flash = 1.0f;
  s.last_drop = t.drop_hit;
  s.flash *= std::exp(-3.5f * dt);
}

uint32_t peregal_accent(float v) {
  if (v < 0.0f) {
    const float t = std::min(-2.0f * v, 1.0f);
    return rgb_word(byte_of(244.0f - 152.0f * t), byte_of(162.0f + 38.0f * t), byte_of(60.0f + 182.0f * t));
  }
  const float t = std::min(v, 1.0f);
  return rgb_word(byte_of(240.0f + 4.0f * t), byte_of(74.0f + 88.0f * t), byte_of(62.0f - 2.0f * t));
}

const char* peregal_state_word(float speed_control, float tape_speed) {
  if (speed_control < -0.02f) return "BRAKING";
  if (speed_control > 0.02f) return "SPINNING BACK";
  if (tape_speed < 0.99f) return "SPINNING UP";
  return "AT SPEED";
}

std::string peregal_speed_text(float v) {
  if (std::fabs(v) < 0.005f) return "0.00\xC3\x97";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f\xC3\x97", static_cast<double>(v));
  std::string out;
  for (const char* c = text; *c; ++c)
    if (*c != '+') out += *c;
  return out;
}

float peregal_lit_cells(float stutter) {
  return std::min(5.0f * std::max(stutter - 0.06f, 0.0f) / 0.94f, 5.0f);
}

PeregalLayout peregal_layout(ImVec2 min, ImVec2 max) {
  PeregalLayout l{};
  l.x0 = min.x;
  l.y0 = min.y;
  l.x1 = max.x;
  l.y1 = max.y;
  const float inner_h = (l.y1 - 12.0f) - (l.y0 + 12.0f);
  l.inner_width = (l.x1 - 12.0f) - (l.x0 + 12.0f);
  l.strip_height = std::min(0.32f * inner_h, 104.0f);
  l.top = l.y0 + 12.0f;
  l.bottom = l.y1 - 12.0f - l.strip_height - 10.0f;
  l.column = std::clamp(0.17f * l.inner_width, 96.0f, 170.0f);
  l.tape_right = l.x1 - 12.0f - 2.0f * (l.column + 10.0f);
  return l;
}

void glow_disc(Painter& p, ImVec2 centre, float r, uint32_t colour, float strength) {
  glow_rings(p, centre, r, colour, strength, false);
}

void spinner_disc(Painter& p, ImVec2 c, float r, float phase, float pack, uint32_t colour, float strength) {
  glow_rings(p, c, r, colour, 0.6f * strength + 0.4f, true);  // its core lies under the reel
  disc(p, c, r, rgb_word(27, 29, 34));
  const float pr = (0.5f * pack + 0.42f) * r;
  disc(p, c, pr, rgb_word(42, 30, 20));
  ring(p, c, pr, at_alpha(colour, 140), 1.5f);

  // The windows are annular sectors, not convex: drawn as a strip of triangles between the two arcs.
  ImDrawList* list = p.list();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const uint32_t dark = straight_alpha(rgb_word(0, 0, 0, 140));
  for (int k = 0; k < 3; ++k) {
    const float theta = kTwoPi * static_cast<float>(k) / 3.0f + kTwoPi * phase;
    std::array<ImVec2, 9> outer, inner;
    for (int j = 0; j < 9; ++j) {
      const float ao = theta - 0.42f + 0.105f * static_cast<float>(j);
      const float ai = theta - 0.3f + 0.075f * static_cast<float>(j);  // the inner arc in the same direction
      outer[static_cast<size_t>(j)] = ImVec2(c.x + 0.86f * r * std::cos(ao), c.y + 0.86f * r * std::sin(ao));
      inner[static_cast<size_t>(j)] = ImVec2(c.x + 0.3f * r * std::cos(ai), c.y + 0.3f * r * std::sin(ai));
    }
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

  const float w = std::clamp(0.4f * strength + 0.35f, 0.0f, 1.0f);
  const auto blend = [&](int shift, float from) {
    return byte_of(from + (static_cast<float>((colour >> shift) & 0xFF) - from) * w);
  };
  ring(p, c, r, rgb_word(blend(0, 58.0f), blend(8, 62.0f), blend(16, 70.0f)), 2.0f);
  ring(p, c, 0.97f * r, at_alpha(kWhite, 20), 1.0f);
  disc(p, c, 0.16f * r, rgb_word(48, 51, 58));
  ring(p, c, 0.16f * r, colour, 1.5f);
  for (int k = 0; k < 3; ++k) {
    const float a = kTwoPi * phase + 0.5f + kTwoPi * static_cast<float>(k) / 3.0f;
    line(p, ImVec2(c.x + 0.05f * r * std::cos(a), c.y + 0.05f * r * std::sin(a)),
         ImVec2(c.x + 0.14f * r * std::cos(a), c.y + 0.14f * r * std::sin(a)), at_alpha(kWhite, 127), 2.0f);
  }
}

void peregal_spring(PanelContext& ctx, PeregalDragSlot& slot, std::string_view name, const Response& r,
                    double value) {
  if (r.dragged) {
    if (!slot.dragging) {
      slot.drag_id = drag_tag_text(next_drag_number());
      slot.last_sent = std::numeric_limits<double>::quiet_NaN();
      slot.dragging = true;
      begin_gesture(ctx, name);
    }
    if (!std::isnan(value) && !(std::fabs(value - slot.last_sent) < 1e-4)) {
      set_param_value(ctx, name, value, slot.drag_id);
      slot.last_sent = value;
    }
  } else if (slot.dragging) {
    slot.dragging = false;
    set_param_value(ctx, name, 0.0, slot.drag_id);
    end_gesture(ctx, name);
  }
}

void peregal_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PeregalPanelState& state) {
  const Tap* tap = ctx.meter.get();
  const ParamStore& store = ctx.store;
  const double now = ImGui::GetTime();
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
  const ImVec2 boxes[3][2] = {{ImVec2(l.x0 + 12.0f, T), ImVec2(l.tape_right, B)},
                              {ImVec2(l.tape_right + 10.0f, T), ImVec2(l.tape_right + 10.0f + l.column, B)},
                              {ImVec2(l.tape_right + 20.0f + l.column, T), ImVec2(l.x1 - 12.0f, B)}};
  for (const auto& box : boxes) {
    p.fill_rect(box[0], box[1], kBoxFill, 10.0f);
    outline(p, box[0], box[1], kBoxLine, 10.0f);
  }
  tape_area(p, ctx.fonts, l, state, tap, accent);
  speed_strip(ctx, p, l, state, snapshot.track, accent);
  stutter_column(ctx, p, l, state, snapshot.track, tap);
  build_column(ctx, p, l, state, snapshot.track, tap, now);
  bottom_strip(ctx, p, l, tap);

  const float f = state.flash;
  if (f > 0.01f) {
    p.fill_rect(min, max, with_alpha(kWhite, std::min(0.22f * f, 1.0f)));
    const float Ul = l.tape_right + 20.0f + l.column, Ur = l.x1 - 12.0f;
    const ImVec2 tube((Ul + Ur) / 2.0f, ((T + 28.0f) + (B - 26.0f)) / 2.0f);
    const uint32_t alpha_gold = with_alpha(kGold, std::min(f, 1.0f));
    ring(p, tube, (1.0f - f) * (l.x1 - l.x0) * 0.9f, alpha_gold, 1.0f + 6.0f * f);
    p.text(mono_font(ctx.fonts, 64.0f), 64.0f, (l.x0 + l.x1) / 2.0f, (T + B) / 2.0f, Align::Center,
           with_alpha(kWhite, std::min(f, 1.0f)), "DROP");
  }
  // The editor draws a frame on every timer tick, so the animation needs no repaint request.
}

}  // namespace vq
