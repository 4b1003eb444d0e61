// The colour panels (retro, tube EQ, bass enhancer, saturator), their two widgets (the curve grab handle
// and the parameter toggle pill) and the layout and value rules behind them, kept apart from the drawing
// so that they can be checked without a window.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/snapshot.h"
#include "engine/dsp/common/biquad.h"
#include "engine/tap.h"
#include "panels/draw/painter.h"
#include "panels/fx/colour/colour_style.h"
#include "panels/graph/graph.h"
#include "panels/port/context.h"
#include "panels/root/panel_state.h"
#include "panels/widgets/sense.h"

namespace vq {

struct FxPanelArgs;

// ---- shared ----

// The colour faded to k: every channel, alpha included, times k / 255, rounded. Any thread.
uint32_t fade_color(uint32_t c, uint32_t k);

// An open polyline (nothing for fewer than two points). Editor thread, inside a frame.
void stroke_polyline(Painter& p, std::span<const ImVec2> points, uint32_t colour, float width);
// A section's power response |H|^2 at w radians per sample, floored at 1e-20. Any thread.
float section_power(const BiquadCoeffs& c, float w);
// A dragged value snapped to the step of its catalog unit: "dB" and ":1" 0.1, "Hz" and "ms" by size,
// any other 0.01. Any thread.
double snap_to_unit(std::string_view unit, double v);

// The panels' curve scratch: one set of point lists per editor thread, reused frame after frame.
std::vector<ImVec2>& color_scratch(size_t slot);
inline constexpr size_t kColorScratchSlots = 8;

// ---- retro ----

struct RetroLayout {
  bool wide = false;
  float k0 = colour_style::retro::kNarrowKnob,
        margin = colour_style::retro::kNarrowMargin;  // base knob, margin
  float left = 0, right = 0, top = 0, bottom = 0;
  float strip_top = 0;      // S
  float column_width = 0;   // c
  float column_bottom = 0;  // Cb
  float column_knob = 0;    // K
  float column_x(int i) const {
    return left + static_cast<float>(i) * (column_width + colour_style::retro::kColumnGap);
  }
  float well_top() const { return top + colour_style::retro::kWellTop; }
  float well_bottom() const { return column_bottom - column_knob - colour_style::retro::kWellAboveKnob; }
};
RetroLayout retro_layout(ImVec2 min, ImVec2 max);

// The noise type index of a `noise_type` value: rounded, negative or NaN as 0, at most 3.
int retro_noise_index(double v);
// "dark 3", "thin 50", "flat"; "10 bit".
std::string retro_tone_text(double v);
std::string retro_bits_text(double v);

// What one column's picture is drawn from.
struct RetroPicture {
  int column = 0;
  float e = 0;  // amount x magnitude
  bool active = false;
  uint32_t base = 0, accent = 0;
  float vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;  // the well
  float top = 0, x0 = 0, c = 0;              // the column's top, left and width
  int noise_type = 0;
  float wobble_rate = 0, bits = 0, rate_hz = 0;
};
// The ten inputs every picture's parameter hash covers.
uint64_t retro_picture_hash(const RetroPicture& in);
// The point lists of the cached pictures; `out` is cleared first. Any thread; allocates only to grow `out`.
void retro_noise_points(const RetroPicture& in, std::vector<ImVec2>& out);
void retro_wobble_points(const RetroPicture& in, std::vector<ImVec2>& out);
void retro_distort_points(const RetroPicture& in, std::vector<ImVec2>& out);
void retro_digital_points(const RetroPicture& in, std::vector<ImVec2>& out);
void retro_magnetic_points(const RetroPicture& in, std::vector<ImVec2>& out);
// The well and the picture of one column. Editor thread, inside a frame.
void retro_picture(Painter& p, const EditorFonts& fonts, const RetroPicture& in, const Tap* tap,
                   std::string_view track);

// The retro panel. Editor thread, inside a frame.
void retro_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                 std::shared_ptr<Tap> tap);

// ---- tube EQ ----

struct TubeEqSettings {
  float lf = 60, low_boost = 0, low_atten = 0;  // Hz, dB, dB
  float hf = 8000, high_boost = 0, high_bw = 0.6f;
  float haf = 20000, high_atten = 0;
  float drive = 0;
};
// The switch index of a value: rounded, negative as 0, at most `last`.
int tubeeq_switch(double v, int last);
TubeEqSettings tubeeq_settings(const ParamStore& store);
// Sections: low boost shelf, low cut shelf, high bell, high cut shelf.
using TubeEqSections = std::array<BiquadCoeffs, 4>;
TubeEqSections tubeeq_sections(const TubeEqSettings& s, float sample_rate);
// 6, 12 or 18 dB by the largest gain.
float tubeeq_range(const TubeEqSettings& s);
// The summed dB of the sections whose bit is set in `mask` at f Hz.
float tubeeq_response_db(const TubeEqSections& sections, unsigned mask, float f, float sample_rate);
// The legend entry of the low part.
std::string_view tubeeq_low_text(const TubeEqSettings& s);

// What a curve grab handle needs of the graph it sits on.
struct GrabGraph {
  FreqGraph plot;  // 16 .. 24000 Hz
  float mid = 0, range = 6, scale = 1;
  const TubeEqSections* sections = nullptr;
  float sample_rate = 48000;
  std::string_view track = "plugin";
  std::string_view kind;  // the device kind whose catalog row bounds the values
  Painter* painter = nullptr;
  float y_of(float db) const;
};
// "BOOST 0", "BOOST +3.0", "CUT −2.0" (U+2212).
std::string grab_label_text(std::string_view label, float value, float sign);
// The dragged value: start less the pointer's travel in dB, snapped to the unit's step and clamped to
// the row's range (a name outside the row: snapped to 0.01, unclamped).
double grab_drag_value(std::string_view kind, std::string_view name, double start, float dy, float factor,
                       float scale, float sign, bool fine);
// One handle for one frame: drag, menu, drawing. Editor thread, inside a frame.
void curve_grab(const GrabGraph& g, PanelContext& ctx, float freq, std::string_view name,
                std::string_view label, float value, float sign, uint32_t accent, float factor);

// A titled segmented selector of a stepped parameter; a pick is one complete gesture. Editor thread.
void param_segments(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view name, std::string_view title,
                    std::span<const std::string> options, uint32_t accent);

// The tube EQ panel. Editor thread, inside a frame.
void tubeeq_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  PanelMemory& memory);

// ---- bass enhancer ----

struct BassenhLayout {
  bool wide = false;
  float margin = 8, knob = 30;
  ImVec2 card_min, card_max;
  float gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;  // graph well
  ImVec2 column_min, column_max;             // the ADDED meter
  float pt = 0, pw = 0, ph = 0;              // plot top, width, height
  float x_of(float hz) const;
};
BassenhLayout bassenh_layout(ImVec2 min, ImVec2 max);
// The note and its 2nd, 3rd and 4th harmonic as (Hz, dB).
std::array<ImVec2, 4> bassenh_harmonics(float freq, float harmonics, float bass_db, float sample_rate);
// The ADDED meter's next level: up at once, down 8 % of the way per frame.
float bassenh_meter_follow(float shown, float level_db);
// The crossover drag's target for a pointer `dx` points right of the press.
double bassenh_drag_freq(std::string_view kind, double start, float dx, const BassenhLayout& l);
// The bass enhancer panel. Editor thread, inside a frame.
void bassenh_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   PanelMemory& memory);

// ---- saturator ----

// The curve type of a `mode` value: rounded, clamped to 0..8.
int saturator_mode(double v);
// The transfer function the pictures draw: the device's curve, make-up, mix and output.
struct SaturatorCurve {
  uint8_t mode = 4;
  float drive = 1, makeup = 1, out_gain = 1, mix = 1;
  float operator()(float x) const;
};
SaturatorCurve saturator_curve_of(int mode, float drive_db, bool punish, bool auto_gain, float mix,
                                  float output_db);
// Harmonic amplitudes 0..10 of a sine of level a through the curve (index 0 is 0).
std::array<float, 11> saturator_harmonics(const SaturatorCurve& y, float a);
// THD in percent of the amplitudes relative to the fundamental.
float saturator_thd(const std::array<float, 11>& h);
// The zone the level falls in, 0..3 ("CLEAN" .. "CRUSHED"), or -1 at -24 dB or below.
int saturator_zone(float level_db);
// The meters' smoothing: a peak or level above the shown one is taken at once, otherwise the shown one
// moves `k` of the way.
float saturator_follow(float shown, float v, float k);

struct SaturatorLayout {
  bool wide = false;
  float k = colour_style::saturator::kNarrowKnob, pad = colour_style::saturator::kNarrowMargin;
  float left = 0, right = 0, top = 0, bottom = 0;
  float strip_top = 0, y0 = 0, y1 = 0, gh = 0;
  float curve_right = 0;  // cr
  float mid = 0;
  ImVec2 curve_min() const { return {left, y0}; }
  ImVec2 curve_max() const { return {curve_right, y1}; }
  ImVec2 drive_min() const { return {curve_right + colour_style::saturator::kDriveGap, y0}; }
  ImVec2 drive_max() const { return {curve_right + colour_style::saturator::kDriveRight, y1}; }
  ImVec2 sine_min() const { return {curve_right + colour_style::saturator::kPicturesLeft, y0}; }
  ImVec2 sine_max() const { return {right, mid - colour_style::saturator::kSineGap}; }
  ImVec2 harm_min() const {
    return {curve_right + colour_style::saturator::kPicturesLeft, mid + colour_style::saturator::kSineGap};
  }
  ImVec2 harm_max() const { return {right, y1}; }
};
SaturatorLayout saturator_layout(ImVec2 min, ImVec2 max);

// The saturator panel. Editor thread, inside a frame.
void saturator_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     PanelMemory& memory);

// A click-to-flip pill of a boolean parameter: the caller reads `on`; a click writes the other value as
// one complete gesture. Editor thread, inside a frame.
Response toggle_pill(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                     std::string_view name, std::string_view label, bool on, uint32_t accent,
                     const char* tooltip);
// The pill's fill, border and text.
struct PillColours {
  uint32_t fill, border, text;
};
PillColours toggle_pill_colours(bool on, bool hovered, uint32_t accent);

}  // namespace vq
