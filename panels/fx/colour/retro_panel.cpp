// The retro panel: six module columns (noise, wobble, distort, digital, space, magnetic), each with its
// picture and amount knob, over a strip with the noise type and the shared knobs.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "panels/fx/colour/colour_panels.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"

namespace vq {

namespace {

using namespace colour_style::retro;  // the panel's colours and figures

// One module column. The param key is used twice: to read the amount for the picture and to bind
// the column's knob.
struct RetroSection {
  const char* title;
  uint32_t accent;
  const char* param;
};

// The order is fixed: the index becomes RetroPicture::column, which selects the drawing in
// retro_picture, and index 0 is the column whose knob is labelled by noise type.
constexpr RetroSection kSections[6] = {
    {"NOISE", kNoiseAccent, "noise"},       {"WOBBLE", kWobbleAccent, "wobble"},
    {"DISTORT", kDistortAccent, "distort"}, {"DIGITAL", kDigitalAccent, "digital"},
    {"SPACE", kSpaceAccent, "space"},       {"MAGNETIC", kMagneticAccent, "magnetic"},

};

// Indexed by retro_noise_index, so the order must match kNoiseTypes in retro_panel and the type
// numbers tested in retro_noise_points.
constexpr const char* kNoiseKnobLabels[4] = {"VINYL", "HISS", "HUM 50", "HUM 60"};

std::string tone_text(double v) { return retro_tone_text(v); }
std::string bits_text(double v) { return retro_bits_text(v); }

// A null text means the knob is given an empty ValueFormatter instead of a custom one.
struct StripKnob {
  const char* param;
  const char* label;
  uint32_t accent;
  std::string (*text)(double);
};

// The strip loop and its slot width both use a literal 7, which must change together with this
// table.
constexpr StripKnob kStrip[7] = {
    {"wobble_rate_hz", "WOW", kGreyKnob, nullptr},     {"bits", "BITS", kGreyKnob, &bits_text},
    {"rate_hz", "RATE", kGreyKnob, nullptr},           {"tone", "TONE", kWarmKnob, &tone_text},
    {"magnitude", "MASTER", kWarmKnob, &percent_text}, {"mix", "MIX", kWarmKnob, &percent_text},
    {"output_db", "OUTPUT", kWarmKnob, nullptr},
};

// The format must take exactly one double. Results longer than 31 characters are cut.
std::string fixed0(const char* format, double v) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace

// Works from the outside in: margins first, then the strip measured up from the bottom, then the
// columns in what remains above it. Width alone chooses between the wide and narrow sizes.
RetroLayout retro_layout(ImVec2 min, ImVec2 max) {
  RetroLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.k0 = l.wide ? kWideKnob : kNarrowKnob;
  l.margin = l.wide ? kWideMargin : kNarrowMargin;
  l.left = min.x + l.margin;
  l.right = max.x - l.margin;
  l.top = min.y + l.margin;
  l.bottom = max.y - l.margin;
  l.strip_top = l.bottom - (l.k0 + kStripExtra);
  l.column_width = (l.right - l.left - kColumnGaps) / 6.0f;
  l.column_bottom = l.strip_top - kStripGap;
  const float share = kColumnKnobShare * l.column_width;
  // Narrow columns shrink their own knobs, while the strip keeps using k0. A NaN share, as
  // non-finite panel edges can give, falls back to k0.
  l.column_knob = std::isnan(share) ? l.k0 : std::min(l.k0, share);
  return l;
}

// Returns 0 to 3 for any input, so the result can index the four-entry tables: 2.6 gives 3, 7
// gives 3, -1 gives 0. The negated test also sends NaN to 0, and the upper limit is applied before
// the cast, which would be undefined for huge values.
int retro_noise_index(double v) {
  const double r = std::round(v);
  if (!(r > 0.0)) return 0;
  return static_cast<int>(std::min(r, 3.0));
}

// Values from -0.02 to 0.02 read as flat. Outside that band the side picks the word and the number
// is a percentage: -0.5 gives "dark 50", 0.3 gives "thin 30".
std::string retro_tone_text(double v) {
  if (v < -0.02) return fixed0("dark %.0f", -v * 100.0);
  if (v > 0.02) return fixed0("thin %.0f", v * 100.0);
  return "flat";
}

std::string retro_bits_text(double v) { return fixed0("%.0f bit", v); }

// Parameters for the pictures are read once, before any control runs, so all six columns draw from
// the same values even if a knob changes one during this frame.
void retro_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 std::shared_ptr<Tap> tap) {
  const RetroLayout l = retro_layout(min, max);
  Painter p(ImGui::GetWindowDrawList());
  const float S = l.strip_top, L = l.left, R = l.right, T = l.top;
  p.fill_rect(ImVec2(L, S), ImVec2(R, l.bottom), kStripFill, kRounding);
  stroke_rect_inside(p, ImVec2(L, S), ImVec2(R, l.bottom), kOutline, kRounding);

  const ParamStore& store = ctx.store;
  // The master scales every amount used by the pictures: 0.8 with a magnitude of 0.5 draws as 0.4.
  // A master of zero therefore greys out all six columns, while their knobs stay bound to the
  // unscaled parameters.
  const float m = static_cast<float>(param_value(store, "magnitude"));
  std::array<float, 6> e{};
  for (size_t i = 0; i < 6; ++i) e[i] = static_cast<float>(param_value(store, kSections[i].param)) * m;
  const int nt = retro_noise_index(param_value(store, "noise_type"));
  const float rate = static_cast<float>(param_value(store, "wobble_rate_hz"));
  const float bits = static_cast<float>(param_value(store, "bits"));
  const float rate_hz = static_cast<float>(param_value(store, "rate_hz"));

  const float c = l.column_width, K = l.column_knob, Cb = l.column_bottom;
  for (int i = 0; i < 6; ++i) {
    const RetroSection& s = kSections[i];
    const bool active = e[static_cast<size_t>(i)] > 0.001f;
    const uint32_t base = active ? s.accent : kInactiveBase;
    const float x0 = l.column_x(i);
    const ImVec2 c0(x0, T), c1(x0 + c, Cb);
    p.fill_rect(c0, c1, kColumnFill, kRounding);
    // The clip sits one pixel inside the column and holds the bar, title and picture. It is popped
    // before the knob and outlines, which would otherwise be cut by it; the outer ring lies a
    // pixel outside the column.
    p.list()->PushClipRect(ImVec2(c0.x + 1.0f, c0.y + 1.0f), ImVec2(c1.x - 1.0f, c1.y - 1.0f), true);
    if (active) p.fill_rect(ImVec2(x0, T), ImVec2(x0 + c, T + kActiveBar), fade_color(s.accent, 216));
    paint_caption(p, ctx.fonts, ImVec2(x0 + kTitleInset, T + kTitleDrop), 0, s.title,
                  active ? s.accent : kInactiveTitle);
    // A panel too short for a useful well skips the picture but keeps the title and knob.
    if (l.well_bottom() - l.well_top() > kLeastWell) {
      RetroPicture in;
      in.column = i;
      in.e = e[static_cast<size_t>(i)];
      in.active = active;
      in.base = base;
      in.accent = s.accent;
      in.vx0 = x0 + kPictureInset;
      in.vy0 = l.well_top();
      in.vx1 = x0 + c - kPictureInset;
      in.vy1 = l.well_bottom();
      in.top = T;
      in.x0 = x0;
      in.c = c;
      in.noise_type = nt;
      in.wobble_rate = rate;
      in.bits = bits;
      in.rate_hz = rate_hz;
      // The picture borrows a raw pointer, so the shared reference must be held until the column
      // loop has finished.
      retro_picture(p, ctx.fonts, in, tap.get(), snapshot.track);
    }
    p.list()->PopClipRect();
    param_knob(ctx, x0 + c / 2.0f, Cb - K / 2.0f - kColumnKnobLift, K, s.param,
               i == 0 ? kNoiseKnobLabels[nt] : "AMOUNT", s.accent, &percent_text);
    stroke_rect_inside(p, c0, c1, kOutline, kRounding);
    stroke_rect_inside(p, ImVec2(c0.x - 1.0f, c0.y - 1.0f), ImVec2(c1.x + 1.0f, c1.y + 1.0f), kOuterRing,
                       kOuterRounding);
  }

  const float y0 = S + kStripTop, K0 = l.k0;
  const ImVec2 box0(L + kNoiseBoxLeft, y0 + K0 / 2.0f - kNoiseBoxAbove),
      box1(L + kNoiseBoxRight, y0 + K0 / 2.0f + kNoiseBoxBelow);
  paint_caption(p, ctx.fonts, ImVec2(L + kNoiseCaptionLeft, box0.y - kNoiseCaptionRise), 0, "NOISE TYPE",
                kInactiveBase);
  static const std::array<std::string, 4> kNoiseTypes = {"Vinyl crackle", "Tape hiss", "Hum 50 Hz",
                                                         "Hum 60 Hz"};
  const ImGuiID id = widget_id("rnoise", snapshot.track.c_str(), "noise_type");
  // The picked index is itself the stored parameter value. nt was read earlier, so the knob label
  // and noise trace follow the pick on a later frame.
  if (const auto pick = dropdown(ctx, box0, box1, id, kNoiseTypes, static_cast<size_t>(nt))) {
    Json obj = Json::object();
    obj["noise_type"] = static_cast<double>(*pick);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  // Seven equal slots with a knob at the centre of each: a step of 60 puts them at xs + 30, xs +
  // 90 and so on up to xs + 390.
  const float xs = L + kStripKnobsLeft, step = (R - xs) / 7.0f;
  for (int j = 0; j < 7; ++j) {
    const StripKnob& k = kStrip[j];
    param_knob(ctx, xs + (static_cast<float>(j) + 0.5f) * step, y0 + kStripKnobDrop * K0 + kStripKnobNudge,
               kStripKnobScale * K0, k.param, k.label, k.accent,
               k.text ? ValueFormatter(k.text) : ValueFormatter());
  }
  tap.reset();
}

}  // namespace vq
