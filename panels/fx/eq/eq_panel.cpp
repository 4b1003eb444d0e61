// The EQ panel's frame: the add command's reply, the view of the bands, the graph's interaction (select,
// add, move, reshape, listen, scroll Q) and the writes and commands that follow from it.
#include "panels/fx/eq/eq_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/param_binding.h"
#include "panels/commands/commands.h"
#include "panels/fx/eq/eq_parts.h"
#include "panels/fx/eq/eq_replies.h"
#include "panels/fx/eq/eq_style.h"
#include "panels/fx/single_effect.h"
#include "panels/theme/colour.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace eq_style::panel;  // the panel's layout figures

// The axis is logarithmic between these ends, a ratio of 1500, so its middle stands for about 620
// Hz.
constexpr double kLowHz = 16.0, kHighHz = 24000.0;
constexpr double kDragSendInterval = 0.033;
constexpr double kScrollBurst = 0.5;
// Seconds after the pointer leaves the graph in which Delete still acts; the keyboard capture and
// eq_delete_key must share this value.
constexpr double kDeleteWindow = 0.25;

// Stops the program instead of letting a bad index reach another parameter. limit is one past the
// largest valid index, so it must be at least 1.
[[noreturn]] void out_of_bounds(const char* what, size_t got, size_t limit) {
  std::fprintf(stderr, "velquor: EQ %s index %zu is out of bounds (at most %zu)\n", what, got, limit - 1);
  std::abort();
}

void check_band(size_t band) {
  if (band >= kEqBands) out_of_bounds("band", band, kEqBands);
}

float dist(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The catalog positions of the four global rows of the eq row.
struct GlobalRows {
  size_t scale = 0, solo = 0;
};
const GlobalRows& global_rows() {
  static const GlobalRows rows = [] {
    GlobalRows r;
    const auto table = eq_param_table();
    for (size_t i = 0; i < kEqGlobalRows; ++i) {
      if (table[i].name == "scale") r.scale = i;
      if (table[i].name == "solo_band") r.solo = i;
    }
    return r;
  }();
  return rows;
}

// The live value of catalog row `k` of the eq row, else its default. Panels see the rows in catalog order,
// so the store's index k is tried first.
double live_or_default(const ParamStore& store, size_t k) {
  const ParamSpec& spec = eq_param_table()[k];
  // The name check is what allows a store with another order or fewer rows: a mismatch falls
  // through to the lookup by name.
  if (k < store.param_count() && store.param(k).name == spec.name)
    return store.live_value(static_cast<uint32_t>(k));
  if (const auto i = store.param_index(spec.name)) return store.live_value(*i);
  return spec.def;
}

void read_view(const ParamStore& store, const Tap* meter, double rate, EqView& v) {
  // One binding per editor thread holds this frame's values; bands are then read as the device reads them.
  static thread_local ParamBinding values("eq");
  const size_t rows = eq_param_table().size();
  // Every row is set again each frame, because the thread's single binding still holds the values
  // of whichever EQ was read last.
  for (size_t k = 0; k < rows; ++k) (void)values.set(k, live_or_default(store, k));
  v.bands_on = 0;
  for (size_t b = 0; b < kEqBands; ++b) {
    v.bands[b] = eq_band_from_binding(values, b);
    v.bands_on += v.bands[b].on ? 1 : 0;
  }
  const GlobalRows& g = global_rows();
  v.scale = values[g.scale];
  v.solo = values[g.solo];
  v.meter = meter;
  v.offsets.fill(0.0f);
  v.auto_gain_db = 0.0f;
  if (meter) {
    for (size_t b = 0; b < kEqBands; ++b) v.offsets[b] = meter->slot(static_cast<int>(b));
    v.auto_gain_db = meter->slot(static_cast<int>(kEqBands));
  }
  // The finite test has to come first: std::max would hand a NaN in its first argument straight
  // through. A rate of 4000 becomes 8000.
  v.sample_rate = std::max(std::isfinite(rate) ? rate : 48000.0, 8000.0);
}

// Polls for the job that eq_band_add_request starts. An error is shown and leaves the selection
// alone, a value selects the band it names, and a reply that is neither clears the selection.
void take_add_reply(PanelContext& ctx, EqPanelState& st) {
  static const std::string job(kEqAddJob);
  std::optional<CommandReply> reply = take_reply(ctx.services, job);
  if (!reply) return;
  if (reply->is_error()) {
    set_status_error(ctx, reply->error_text());
    return;
  }
  if (reply->is_value()) {
    st.selected_band = eq_add_reply_read(reply->json()).band;
    return;
  }
  st.selected_band.reset();
}

// Sends all gathered fields as one object. Each send of a drag carries the same gesture tag, so
// they can be told apart from those of the next drag.
void send_pending(PanelContext& ctx, EqBandDrag& drag) {
  if (drag.pending_writes.empty()) return;
  Json obj = Json::object();
  for (size_t f = 0; f < kEqBandFields; ++f)
    if (drag.pending_writes.field_mask & (1u << f))
      eq_band_param_set(drag.band, obj, f, drag.pending_writes.field[f]);
  if (drag.pending_writes.has_solo) obj["solo_band"] = drag.pending_writes.solo;
  drag.pending_writes.clear();
  apply_json_params(ctx, std::move(obj), drag_tag_text(drag.gesture));
}

// One frame of a running drag: the pointer's travel as pending writes, sent at most every 33 ms.
void drag_step(PanelContext& ctx, EqBandDrag& d, const EqAxes& ax, const EqView& v, ImVec2 pointer,
               double now) {
  const ImGuiIO& io = ImGui::GetIO();
  // Shift scales the whole travel since the press, not just the latest step: 40 pixels count as
  // 10.
  const float k = io.KeyShift ? 0.25f : 1.0f;
  const float dy = k * (pointer.y - d.press.y);
  // The level moves by the handle's vertical travel from the band's own value: a handle drawn on the
  // edge of the dB range stands for a value beyond it, which a sideways drag must not pull in.
  const auto level = [&](double start) {
    // Returns the start value unrounded, so a sideways drag or a return to the press height leaves
    // the exact level.
    if (dy == 0.0f) return start;
    const float y = std::clamp(d.handle_start.y + dy, ax.top, ax.bottom);
    // Handles are drawn at gain times scale, so travel is divided by scale: at 0.5, 3 dB on the
    // axis changes the band by 6 dB.
    const double travel = (ax.db_at(y) - ax.db_at(d.handle_start.y)) / v.scale;
    return eq_round_tenth(std::clamp(start + travel, -30.0, 30.0));
  };
  // Once set it stays set for the drag. Otherwise moving up and then back to the press height
  // would write nothing and leave the last sent level in place.
  d.level_moved = d.level_moved || dy != 0.0f;
  const bool write_level = d.level_moved && v.scale > 0.01;
  if (d.mode == EqDragMode::Dynamic) {
    if (write_level) d.pending_writes.put(kEqDynRange, level(d.band_start.dyn_range));
  } else if (io.KeyCtrl) {
    // Q changes by ratio: 100 pixels up multiply the starting Q by e^1.2, about 3.3, and 100 down
    // divide it by the same.
    const double q = d.band_start.q * std::exp(-0.012 * static_cast<double>(dy));
    d.pending_writes.put(kEqQ, eq_round_hundredth(std::clamp(q, 0.05, 40.0)));
  } else {
    // Travel is added to where the handle was, not to where the pointer is, so grabbing a handle
    // off its centre does not make it jump.
    const float x = std::clamp(d.handle_start.x + k * (pointer.x - d.press.x), ax.left, ax.right);
    d.pending_writes.put(kEqFreq, eq_round_freq(ax.hz_at(x)));
    if (eq_gain_type(d.band_start.type) && write_level)
      d.pending_writes.put(kEqGain, level(d.band_start.gain));
    if (io.KeyAlt && !d.listening) {
      // Listening starts once per drag and goes on after Alt is released; the end of the drag or
      // eq_panel_let_go stops it.
      d.listening = true;
      d.pending_writes.put_solo(static_cast<double>(d.band + 1));
    }
  }
  // Between sends the values wait in pending_writes, and the flush at the end of the drag sends
  // what is left.
  if (!d.pending_writes.empty() && now - d.last_send >= kDragSendInterval) {
    d.last_send = now;
    send_pending(ctx, d);
  }
}

// On empty graph it adds a band at the pointer; on a handle it sets a non-zero gain back to 0 and
// does nothing to types without gain.
void double_click(PanelContext& ctx, const EqPanelState& st, const EqAxes& ax, const EqView& v,
                  const DeviceSnapshot& snapshot, ImVec2 pointer) {
  const std::optional<size_t> hit = eq_nearest_band(ax, v.bands, v.scale, pointer, st.selected_band);
  if (!hit) {
    const double f = ax.hz_at(pointer.x);
    double gain = v.scale > 0.01 ? ax.db_at(pointer.y) / v.scale : 0.0;
    // Clicks near the zero line give exactly 0: with a range of 12 dB, anything under 0.48 dB
    // either way.
    if (std::fabs(gain) < 0.04 * static_cast<double>(st.range_db)) gain = 0.0;
    eq_band_add_request(ctx, "plugin", snapshot.track, eq_add_type_for(f), f, gain);
    return;
  }
  const EqBand& b = v.bands[*hit];
  if (eq_gain_type(b.type) && std::fabs(b.gain) > 1e-9) {
    const std::pair<size_t, double> zero[] = {{kEqGain, 0.0}};
    eq_write_band(ctx, *hit, zero, std::nullopt);
  }
}

void scroll_q(PanelContext& ctx, EqPanelState& st, const EqView& v, std::optional<size_t> target, float wheel,
              double now) {
  if (!target) return;
  // Scrolls that follow within half a second reuse one gesture number, and with it one drag tag.
  if (now - st.last_scroll_time > kScrollBurst) st.scroll_gesture = next_drag_number();
  st.last_scroll_time = now;
  const double q = v.bands[*target].q;
  const double delta = static_cast<double>(wheel) * static_cast<double>(kListScrollPerNotch);
  // A total delta of 50 multiplies Q by e^0.3, so 1.00 becomes 1.35. The limits match those of the
  // drag in drag_step.
  const double next = eq_round_hundredth(std::clamp(q * std::exp(0.006 * delta), 0.05, 40.0));
  if (std::fabs(next - q) > 1e-9) {
    const std::pair<size_t, double> w[] = {{kEqQ, next}};
    eq_write_band(ctx, *target, w, drag_tag_text(st.scroll_gesture));
  }
}

// The whole graph as one area sensing clicks and drags, and the right-click menu. Sets the hovered and
// dragged bands of the view.
void graph_interaction(FxPanelArgs& args, EqPanelState& st, EqView& v, const EqAxes& ax,
                       const DeviceSnapshot& snapshot) {
  PanelContext& ctx = args.ctx;
  const double now = args.frame_time;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 g0(ax.left, ax.top), g1(ax.right, ax.bottom);
  const ImGuiID id = widget_id("eq_graph", snapshot.track.c_str(), "graph");
  const ImRect bb(g0, g1);
  bool hovered = false, held = false, pressed = false;
  if (ImGui::ItemAdd(bb, id))
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                    static_cast<int>(ImGuiButtonFlags_PressedOnClick) |
                                        static_cast<int>(ImGuiButtonFlags_MouseButtonLeft));
  const bool pos_known = ImGui::IsMousePosValid();
  const ImVec2 pointer = io.MousePos;

  // 1. Hover.
  std::optional<size_t> hover;
  ImGuiMouseCursor hover_cursor = ImGuiMouseCursor_Hand;
  if (hovered && pos_known) {
    // The dynamic handle goes first because eq_nearest_band knows only main handles.
    if (eq_band_hit(ax, v.bands, v.scale, st.selected_band, pointer)) {
      hover = st.selected_band;
      hover_cursor = ImGuiMouseCursor_ResizeNS;
    } else {
      hover = eq_nearest_band(ax, v.bands, v.scale, pointer, st.selected_band);
    }
  }
  // A drag keeps this fresh even with the pointer outside, so Delete still acts just after it.
  if (hovered || st.drag) st.last_graph_time = now;
  // Delete over the graph, or just after, switches the selected band off: keys are taken meanwhile, not
  // left to the host.
  if (st.selected_band && now - st.last_graph_time <= kDeleteWindow) ImGui::CaptureKeyboardFromApp(true);

  // 2. Drag start: the primary button is held on the graph and the pointer went past the drag threshold.
  const bool dragging = held && g.ActiveId == id && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
  if (dragging && !st.drag) {
    // By now the pointer is already past the threshold, so the band is picked where the button
    // went down.
    const ImVec2 press = io.MouseClickedPos[0];
    std::optional<size_t> band;
    ImVec2 handle;
    EqDragMode mode = EqDragMode::Move;
    if (eq_band_hit(ax, v.bands, v.scale, st.selected_band, press)) {
      band = st.selected_band;
      handle = *eq_dynamic_handle(ax, v.bands[*band], v.scale);
      mode = EqDragMode::Dynamic;
    } else if ((band = eq_nearest_band(ax, v.bands, v.scale, press, st.selected_band))) {
      st.selected_band = band;
      handle = eq_main_handle(ax, v.bands[*band], v.scale);
    }
    if (band) {
      EqBandDrag d;
      d.band = *band;
      d.gesture = next_drag_number();
      d.press = press;
      d.handle_start = handle;
      // Each step is worked out from this copy rather than from the live band, so rounding does
      // not add up over the drag.
      d.band_start = v.bands[*band];
      d.mode = mode;
      st.drag = d;
      st.last_graph_time = now;
    }
  }
  // 3. Drag.
  if (st.drag && dragging && pos_known) drag_step(ctx, *st.drag, ax, v, pointer, now);
  // 4. Drag end: released, or the drag is no longer reported.
  if (st.drag && !dragging) {
    if (st.drag->listening) st.drag->pending_writes.put_solo(0.0);
    // This send skips the 33 ms wait; without it the last bit of movement would be lost at the
    // reset.
    send_pending(ctx, *st.drag);
    st.drag.reset();
  }
  if (st.drag) v.dragged = st.drag->band;

  // 5. Double click.
  if (pressed && io.MouseDoubleClicked[0] && pos_known) double_click(ctx, st, ax, v, snapshot, pointer);
  // 6. Single click: a release on the graph after a press on it that did not become a drag. The release
  // of a double click is not one: the band it added may already be in, away from the pointer (a cut's
  // handle), and a click there would drop the new band's selection.
  if (io.MouseReleased[0] && io.MouseClickedLastCount[0] < 2 && g.ActiveIdPreviousFrame == id &&
      !ImGui::IsMouseDragPastThreshold(0) && ImGui::IsMouseHoveringRect(g0, g1))
    st.selected_band =
        pos_known ? eq_nearest_band(ax, v.bands, v.scale, pointer, st.selected_band) : std::nullopt;
  // 7. Right click.
  const bool secondary = pos_known && secondary_clicked_over(g0, g1);
  // The popup stays open for later frames while the pointer moves, so band, frequency and gain of
  // the click are kept in the panel state.
  if (secondary) {
    st.menu_band = eq_nearest_band(ax, v.bands, v.scale, pointer, st.selected_band);
    st.menu_freq = ax.hz_at(pointer.x);
    st.menu_gain = v.scale > 0.01 ? ax.db_at(pointer.y) / v.scale : 0.0;
    if (st.menu_band) st.selected_band = st.menu_band;
  }
  // 8. Scroll: Q of the band under the pointer, else of the selected one.
  if (hovered && io.MouseWheel != 0.0f)
    scroll_q(ctx, st, v, hover ? hover : st.selected_band, io.MouseWheel, now);
  // 9. Cursor.
  if (st.drag)
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  else if (hover)
    ImGui::SetMouseCursor(hover_cursor);
  v.hovered = hover;

  // Opening and beginning the popup must happen under the same ID stack, since ImGui hashes the
  // stack into the popup's ID.
  ImGui::PushID(static_cast<int>(id));
  if (secondary) ImGui::OpenPopup("##eq-menu");
  ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("##eq-menu")) {
    EqMenuInputs in;
    in.target = st.menu_band;
    in.bands = v.bands;
    in.command_target = "plugin";
    in.snapshot = &snapshot;
    in.menu_freq = st.menu_freq;
    in.menu_gain = st.menu_gain;
    eq_graph_menu(args, in);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace

std::string_view eq_type_label(uint8_t type) {
  static constexpr std::string_view kLabels[8] = {"Bell",     "Low Shelf", "High Shelf", "Low Cut",
                                                  "High Cut", "Notch",     "Band Pass",  "Tilt"};
  return kLabels[std::min<size_t>(type, 7)];
}

// Groups types whose Q can carry over: eq_band_type_change resets Q only when the class changes.
// Shelves, cuts and unknown numbers share class 2.
int eq_type_class(uint8_t type) {
  switch (type) {
    case kEqBell:
    case kEqNotch:
    case kEqBandPass:
      return 0;
    case kEqTilt:
      return 1;
    default:
      return 2;
  }
}

bool eq_gain_type(uint8_t type) {
  return type == kEqBell || type == kEqLowShelf || type == kEqHighShelf || type == kEqTilt;
}

bool eq_cut_type(uint8_t type) { return type == kEqLowCut || type == kEqHighCut; }

std::string_view eq_place_label(uint8_t place) {
  static constexpr std::string_view kLabels[5] = {"ST", "L", "R", "M", "S"};
  return kLabels[std::min<size_t>(place, 4)];
}

// Header offsets count from the top and the strip from the bottom; the graph gets what is left
// between them. Width alone decides between the wide and narrow figures.
EqLayout eq_layout(ImVec2 min, ImVec2 max) {
  EqLayout l;
  l.wide = max.x - min.x >= kWideFrom;
  l.margin = l.wide ? kWideMargin : kNarrowMargin;
  l.strip_height = l.wide ? kWideStrip : kNarrowStrip;
  const float p = l.margin, s = l.strip_height;
  l.header_top = min.y + p - kHeaderRaise;
  l.header_bottom = min.y + p + kHeaderBottom;
  l.header_centre = min.y + p + kHeaderCentre;
  l.graph_min = ImVec2(min.x + p, min.y + p + kGraphTop);
  l.graph_max = ImVec2(max.x - p, max.y - p - s - kStripGap);
  l.strip_min = ImVec2(l.graph_min.x, max.y - p - s);
  l.strip_max = ImVec2(l.graph_max.x, max.y - p);
  return l;
}

// The share of the width is ln(hz / 16) / ln 1500, so 160 Hz sits about 31 % across. The floor of
// 1 Hz keeps the logarithm finite, but frequencies outside the range still land beyond the edges.
float EqAxes::x_of(double hz) const {
  return left + (right - left) *
                    static_cast<float>(std::log(std::max(hz, 1.0) / kLowHz) / std::log(kHighHz / kLowHz));
}

double EqAxes::hz_at(float x) const {
  return kLowHz * std::pow(kHighHz / kLowHz, static_cast<double>((x - left) / (right - left)));
}

// Screen y grows downward, hence the minus. With a range of 12 and a half of 120 pixels, +6 dB
// lies 60 pixels above y0.
float EqAxes::y_of(double db) const {
  return y0 - static_cast<float>(db / static_cast<double>(range_db)) * half;
}

double EqAxes::db_at(float y) const {
  return static_cast<double>((y0 - y) / half) * static_cast<double>(range_db);
}

EqAxes eq_axes(ImVec2 graph_min, ImVec2 graph_max, float range_db) {
  EqAxes a;
  a.left = graph_min.x;
  a.top = graph_min.y;
  a.right = graph_max.x;
  a.bottom = graph_max.y;
  a.range_db = range_db;
  a.half = (a.bottom - a.top - kGraphRoom) / 2.0f;
  // y0 is the zero line: one half-height up from it, +range_db falls kGraphTopRoom below the
  // graph's top.
  a.y0 = a.top + kGraphTopRoom + a.half;
  return a;
}

ImVec2 eq_main_handle(const EqAxes& ax, const EqBand& band, double scale) {
  const double r = static_cast<double>(ax.range_db);
  // Clamped so a band beyond the range stays in reach: 18 dB at scale 1 on a 12 dB range is drawn
  // at 12. Types without gain sit on the zero line.
  const double h = eq_gain_type(band.type) ? std::clamp(band.gain * scale, -r, r) : 0.0;
  return ImVec2(ax.x_of(band.freq), ax.y_of(h));
}

// The second handle marks gain plus dynamic range: 4 dB with a range of -6 at scale 1 lies at -2
// dB.
std::optional<ImVec2> eq_dynamic_handle(const EqAxes& ax, const EqBand& band, double scale) {
  if (!eq_gain_type(band.type) || !(std::fabs(band.dyn_range) > 0.05)) return std::nullopt;
  const double r = static_cast<double>(ax.range_db);
  return ImVec2(ax.x_of(band.freq), ax.y_of(std::clamp((band.gain + band.dyn_range) * scale, -r, r)));
}

bool eq_band_hit(const EqAxes& ax, std::span<const EqBand> bands, double scale,
                 std::optional<size_t> selected, ImVec2 p) {
  if (!selected || *selected >= bands.size()) return false;
  const EqBand& b = bands[*selected];
  const auto dyn = eq_dynamic_handle(ax, b, scale);
  if (!dyn) return false;
  // Where both handles overlap, the main one wins, so a band with a small dynamic range can still
  // be moved.
  return dist(p, *dyn) < kHitRadius && dist(p, eq_main_handle(ax, b, scale)) > kHitRadius;
}

std::optional<size_t> eq_nearest_band(const EqAxes& ax, std::span<const EqBand> bands, double scale, ImVec2 p,
                                      std::optional<size_t> selected) {
  std::optional<size_t> best;
  float best_d = FLT_MAX;
  for (size_t i = 0; i < bands.size(); ++i) {
    if (!bands[i].on) continue;
    float d = dist(p, eq_main_handle(ax, bands[i], scale));
    // The bonus settles overlaps in favour of the selected band and lets it be caught that much
    // farther out. On an equal distance the lower index stays.
    if (selected && *selected == i) d -= kSelectedBonus;
    if (d < kNearRadius && d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

double eq_round_tenth(double v) { return std::round(v * 10.0) / 10.0; }
double eq_round_hundredth(double v) { return std::round(v * 100.0) / 100.0; }

// Steps widen with frequency: 45.67 gives 45.7, 123.4 gives 123, 1234 gives 1230 and 12345 gives
// 12300.
double eq_round_freq(double hz) {
  const double f = std::clamp(hz, 10.0, 30000.0);
  if (f >= 10000.0) return std::round(f / 100.0) * 100.0;
  if (f >= 1000.0) return std::round(f / 10.0) * 10.0;
  if (f >= 100.0) return std::round(f);
  return eq_round_tenth(f);
}

// The outer limits are tested first, because 20 Hz would also pass the test for below 90.
uint8_t eq_add_type_for(double hz) {
  if (hz < 30.0) return kEqLowCut;
  if (hz > 16000.0) return kEqHighCut;
  if (hz < 90.0) return kEqLowShelf;
  if (hz > 9000.0) return kEqHighShelf;
  return kEqBell;
}

std::string eq_help_text() {
  std::string s =
      "Double-click the graph to add a band  \xC2\xB7  drag to move  \xC2\xB7  scroll or Cmd-drag for Q";
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {{"Shift-Cmd-", "Ctrl+Shift+"},
                                                                             {"Cmd-Opt-", "Ctrl+Alt+"},
                                                                             {"Cmd-", "Ctrl+"},
                                                                             {"Opt-", "Alt+"},
                                                                             {"Cmd", "Ctrl"}};
  // Longer names come first, since a plain Cmd- would otherwise match inside Shift-Cmd- and leave
  // the Shift- behind. Here Cmd-drag becomes Ctrl+drag.
  for (const auto& [from, to] : kNames) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  }
  return s;
}

void eq_write_band(PanelContext& ctx, size_t band, std::span<const std::pair<size_t, double>> fields,
                   DragTag tag) {
  check_band(band);
  Json obj = Json::object();
  for (const auto& [field, value] : fields) {
    if (field >= kEqBandFields) out_of_bounds("field", field, kEqBandFields);
    eq_band_param_set(band, obj, field, value);
  }
  apply_json_params(ctx, std::move(obj), std::move(tag));
}

// Bell to Low Cut writes type, Q and slope; Low Shelf to Low Cut keeps Q, being in the same class;
// Low Cut to High Cut writes the type alone.
void eq_band_type_change(PanelContext& ctx, size_t band, uint8_t old_type, uint8_t new_type) {
  if (old_type == new_type) return;
  std::pair<size_t, double> w[3];
  size_t n = 0;
  w[n++] = {kEqType, static_cast<double>(new_type)};
  if (eq_type_class(old_type) != eq_type_class(new_type)) w[n++] = {kEqQ, eq_type_default_q(new_type)};
  if (eq_cut_type(new_type) && !eq_cut_type(old_type)) w[n++] = {kEqSlope, 24.0};
  eq_write_band(ctx, band, std::span<const std::pair<size_t, double>>(w, n), std::nullopt);
}

// Deleting means switching off: bypass and dynamic range are cleared too, while frequency, gain, Q
// and the others keep their stored values.
void eq_delete_band(PanelContext& ctx, EqPanelState& state, size_t band) {
  check_band(band);
  Json obj = Json::object();
  eq_band_param_set(band, obj, kEqOn, 0.0);
  eq_band_param_set(band, obj, kEqBypass, 0.0);
  eq_band_param_set(band, obj, kEqDynRange, 0.0);
  // Otherwise the solo would go on pointing at a band that is off.
  if (eq_solo_number(param_value(ctx.store, "solo_band")) == band + 1) obj["solo_band"] = 0.0;
  apply_json_params(ctx, std::move(obj), std::nullopt);
  if (state.selected_band == band) state.selected_band.reset();
}

Json eq_band_add_args(std::string_view target, std::string_view plugin, uint8_t type, double freq,
                      double gain) {
  const auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  Json args = Json::object();
  args["target"] = std::string(target);
  args["plugin"] = std::string(plugin);
  args["freq"] = number(std::isfinite(freq) ? eq_round_freq(freq) : freq);
  args["type"] = std::string(eq_type_name(type));
  if (eq_gain_type(type))
    args["gain"] = number(std::isfinite(gain) ? eq_round_tenth(std::clamp(gain, -30.0, 30.0)) : gain);
  if (eq_cut_type(type)) args["slope"] = 24.0;
  return args;
}

// The job name must be the one take_add_reply polls for, or the new band would never be selected.
void eq_band_add_request(PanelContext& ctx, std::string_view target, std::string_view plugin, uint8_t type,
                         double freq, double gain) {
  spawn_command_job(ctx, std::string(kEqAddJob), std::string(kEqAddJob),
                    eq_band_add_args(target, plugin, type, freq, gain));
}

void eq_delete_key(PanelContext& ctx, EqPanelState& state, std::string_view device_kind,
                   std::shared_ptr<Tap> meter) {
  if (device_kind == "eq" && state.selected_band && ctx.frame_time() - state.last_graph_time <= kDeleteWindow)
    eq_delete_band(ctx, state, *state.selected_band);
  meter.reset();
}

size_t eq_solo_number(double solo) {
  if (!(solo > 0.0)) return 0;
  const double r = std::round(solo);
  // The bound comes before the cast, since converting a double too large for size_t is undefined.
  // 2.6 gives 3, and 0.4 gives 0.
  return r >= 1e9 ? 0 : static_cast<size_t>(r);
}

// Sends what a running drag holds back and ends its listening, but keeps the drag itself, which
// can go on in the next frame.
void eq_panel_let_go(PanelContext& ctx, EqPanelState& st) {
  if (!st.drag) return;
  if (st.drag->listening) st.drag->pending_writes.put_solo(0.0);
  st.drag->listening = false;  // Alt still held over a drag that goes on listens again
  send_pending(ctx, *st.drag);
}

void eq_panel(FxPanelArgs& args, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
              PanelMemory& memory) {
  PanelContext& ctx = args.ctx;
  EqPanelState& st = args.state.eq;

  // 1. The add command's reply.
  take_add_reply(ctx, st);
  // 2. Another device: no drag carries over, and an off band is no longer selected.
  if (snapshot.track != st.device_key) {
    st.device_key = snapshot.track;
    // The drag goes without a last send: its pending values belong to the device just left.
    st.drag.reset();
    if (st.selected_band) {
      const auto it = snapshot.params.find(eq_band_spec(*st.selected_band, kEqOn).name);
      if (it == snapshot.params.end() || it->second < 0.5) st.selected_band.reset();
    }
  }
  // 3. The bands as the parameters stand now.
  EqView v;
  const double rate = args.project ? args.project->sample_rate : 48000.0;
  // Must come before the selection upkeep and the drawing, which read v.bands.
  read_view(ctx.store, memory.tap.get(), rate, v);
  // 4. Selection upkeep.
  if (st.selected_band && !v.bands[*st.selected_band].on && !st.drag) st.selected_band.reset();
  v.selected = st.selected_band;
  v.hovered.reset();
  v.dragged.reset();

  const EqLayout lay = eq_layout(min, max);
  // Drawing and hit testing share these axes, so handles are caught where they appear.
  const EqAxes ax = eq_axes(lay.graph_min, lay.graph_max, st.range_db);
  Painter p(ImGui::GetWindowDrawList());
  // 5. Background, grids, analyser and curves.
  eq_draw_graph(p, ctx.fonts, ax, v, st, memory, std::min(ImGui::GetIO().DeltaTime, 0.1f));
  // 6. Interaction and the menu.
  graph_interaction(args, st, v, ax, snapshot);
  // Clicks, drags or the menu may have changed the selection since it was copied above, and the
  // handles should show it now.
  v.selected = st.selected_band;
  // 7. Handles, readout, header and strip.
  eq_draw_front(p, ctx.fonts, ax, v);
  eq_header(ctx, lay, st, v);
  eq_strip(ctx, lay, st, v);
}

}  // namespace vq
