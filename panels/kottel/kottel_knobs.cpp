// The Kottel knobs (kit bus, mic and pad rows) with their one drag engine, the pad rows' value texts and
// mapping, and the two left-column sections built from them: KIT BUS and MIC MIXER.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/catalog.h"
#include "engine/kottel/kottel_bus.h"
#include "panels/commands/commands.h"
#include "panels/graph/graph.h"
#include "panels/kottel/kottel_drag.h"
#include "panels/kottel/kottel_style.h"
#include "panels/param/access.h"
#include "panels/param/learn.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/knob.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/value_text.h"

namespace vq {

using namespace kottel;
using namespace kottel_style::knobs;  // the knobs' colours and figures

namespace {

// Turns pointer travel on a knob into values, sends them as commands or parameter writes, and
// draws the knob with its text. The kit bus, mic and pad knobs each sense their square, pass the
// stored value, a travel law and a send callback to kottel_drag, then paint the value it returns
// instead of the stored one. That engine keeps its record in widget memory between frames, so a
// knob must be drawn with the same id for its drag to continue. Pad rows go through a normalise
// and denormalise pair that must stay exact inverses. The section functions at the end place the
// knobs and choose their value formats.
std::string printed(const char* fmt, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Values that would round to zero lose their sign here; -0.04 would otherwise print as "-0.0 dB".
std::string db_text(double v) { return std::abs(v) < 0.05 ? std::string("0.0 dB") : printed("%+.1f dB", v); }

// The row is used as an index unchecked, so callers must pass a valid pad row.
const ParamSpec& pad_row(size_t row) { return pad_control_table()[row]; }

// The negated comparison also catches NaN. Stopping here keeps a reversed range from reaching
// std::clamp, whose behaviour is undefined for one; equal ends are allowed.
void check_range(double a, double b) {
  if (!(a <= b)) {
    std::fprintf(stderr, "min > max, or either was NaN. min = %g, max = %g\n", a, b);
    std::abort();
  }
}

// JSON has no NaN or infinity, so such a value travels as null.
Json finite_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

void knob_texts(PanelContext& ctx, Painter& p, float cx, float cy, float d, std::string_view label,
                std::string_view value, bool active) {
  const float bottom = cy + d * 0.5f;
  p.text(label_font(ctx.fonts), kTextSize, cx, bottom + kLabelDrop, Align::Center, active ? kLight : kSoft,
         label);
  p.text(mono(ctx.fonts), kTextSize, cx, bottom + kValueDrop, Align::Center, active ? kValueHot : kLight,
         value);
}

// Sits on the top right corner of the knob's bounding square, as y grows downwards.
void edit_dot(Painter& p, float cx, float cy, float d) {
  p.list()->AddCircleFilled(ImVec2(cx + d * 0.5f, cy - d * 0.5f), kEditDot, straight_alpha(kAmber));
}

// The position in kNames is the row index handed to kit_bus_value and compared with the kBus
// constants, so the order here must follow the row order: "room" gives 2. An unknown name gives
// nullopt.
std::optional<size_t> bus_row(std::string_view name) {
  static constexpr std::string_view kNames[kKitBusRows] = {
      "level_db",        "glue",        "room",      "room_size", "room_decay_s", "humanize_ms",
      "humanize_vel",    "layer_xfade", "polyphony", "rr_mode",   "bus_low_db",   "bus_mid_db",
      "bus_presence_db", "bus_air_db",  "parallel",  "bus_drive"};
  for (size_t i = 0; i < kKitBusRows; ++i)
    if (kNames[i] == name) return i;
  return std::nullopt;
}

}  // namespace

// [SECTION] Drag engine

DragFrame kottel_drag(PanelContext& ctx, const Response& r, double v, const DragLaw& law,
                      const DragSend& send, std::optional<double> reset) {
  const double t = ctx.time;
  // Null when no drag is running or settling for this control.
  KottelDrag* rec = memory_get<KottelDrag>(r.id);
  // A new press replaces a record that is still settling, so the second drag gets its own start
  // value and gesture number.
  if (r.drag_started) {
    KottelDrag fresh;
    fresh.gesture = next_drag_number();
    // A double click's press drags from the reset it sends, not from the value before: a point of jitter
    // would put that value back.
    fresh.resetting = r.double_clicked && reset.has_value();
    // Start, shown and last sent value begin equal, so a press without movement has nothing to
    // send.
    fresh.start = fresh.value = fresh.sent = fresh.resetting ? *reset : v;
    // Counting from the press holds the first send back by 0.033 s as well.
    fresh.sent_at = t;
    fresh.loads = ctx.store.state_loads();
    memory_set(r.id, fresh);
    // Looked up again because rec was read before the new record was stored.
    rec = memory_get<KottelDrag>(r.id);
  } else if (rec && rec->loads != ctx.store.state_loads()) {
    // Its start and travel belong to the pads the load replaced.
    memory_remove<KottelDrag>(r.id);
    rec = nullptr;
  }
  // After a state load this also covers the rest of the press: without a record, further movement
  // does nothing until another drag starts.
  if (!rec) return {v, false};
  // Once past the threshold the press becomes an ordinary drag in this same frame, starting from
  // the reset value.
  if (rec->resetting && r.dragged && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left))
    rec->resetting = false;
  if (rec->resetting) {
    // Still inside the threshold: the reset is shown and nothing is sent from here.
    if (r.dragged) return {rec->value, true};
    // The reset travels as the caller's own command; the control shows it while it comes back.
    rec->resetting = false;
    rec->mode = KottelDrag::Settling;
    rec->settle_since = t;
    return {rec->value, true};
  }
  // Computes from the start value and the whole travel, not from the previous frame, so rounding
  // in a law does not add up. It reads rec->fine when called, so that flag must be set first.
  const auto under_pointer = [&] {
    return drag_value_under_pointer(rec->start, rec->fine,
                                    [&](ImVec2 d, bool fine) { return law(rec->start, d, fine); });
  };
  if (r.dragged) {
    rec->fine = ImGui::GetIO().KeyShift;
    // When no value can be read under the pointer, the last one stays.
    const double x = under_pointer().value_or(rec->value);
    rec->mode = KottelDrag::Dragging;
    rec->value = x;
    // At 60 frames a second two frames take 0.0333 s, so a steady drag sends about every second
    // frame. A change held back here goes out in a later frame or at release.
    if (t - rec->sent_at >= 0.033 && std::abs(x - rec->sent) > 1e-12) {
      rec->sent = x;
      rec->sent_at = t;
      send(x, drag_tag_text(rec->gesture));
    }
    return {x, true};
  }
  if (r.drag_stopped) {
    // The last move may come with the release, and a drag back to its start still has to undo what it sent.
    // Both read at the drag's own scale: a Shift let go over a still pointer arrives with the button.
    rec->value = under_pointer().value_or(rec->value);
    // Both comparisons are needed. A drag from 0 to 3 and back to 0 equals its start, but if 3 was
    // the last value sent, 0 must still go out. A drag that ends on 3 after sending 3 differs from
    // its start and sends once more.
    if (std::abs(rec->value - rec->start) > 1e-12 || std::abs(rec->value - rec->sent) > 1e-12) {
      rec->mode = KottelDrag::Settling;
      rec->settle_since = t;
      rec->sent = rec->value;
      send(rec->value, drag_tag_text(rec->gesture));
      return {rec->value, true};
    }
    // Nothing changed and nothing has to be undone, so there is no settling and the stored value
    // shows at once.
    memory_remove<KottelDrag>(r.id);
    return {v, false};
  }
  // Keeps showing the released value until the stored one comes within 1e-9 of it. After 0.5 s the
  // stored value shows even if it differs, so a change that was refused or altered does not stay
  // on screen.
  if (rec->mode == KottelDrag::Settling && std::abs(v - rec->value) >= 1e-9 && t - rec->settle_since <= 0.5)
    return {rec->value, true};
  // Also reached by a record still marked Dragging whose control reports neither a drag nor a
  // release; it ends without a send.
  memory_remove<KottelDrag>(r.id);
  return {v, false};
}

// [SECTION] Pad rows

double pad_row_normalize(size_t row, double x) {
  // Maps a value to knob travel from 0 to 1 by one of three laws, chosen by unit and minimum.
  // pad_row_denormalize has to pick its law by the same tests in the same order, or a knob would
  // jump when grabbed.
  const ParamSpec& s = pad_row(row);
  const double a = s.min, b = s.max;
  check_range(a, b);
  // A range of one value would otherwise divide by zero.
  if (b <= a) return 0.0;
  x = std::clamp(x, a, b);
  // Logarithmic, which needs a minimum above zero: from 20 to 20000 Hz, 200 Hz lies at ln 10 / ln
  // 1000 = 0.333.
  if (a > 0 && (s.unit == "Hz" || s.unit == "ms")) return std::log(x / a) / std::log(b / a);
  // Times whose range starts at zero cannot use the logarithm. The square root gives short times
  // more travel: from 0 to 400 ms, 100 ms lies at 0.5.
  if (s.unit == "ms") return std::sqrt((x - a) / (b - a));
  return (x - a) / (b - a);
}

double pad_row_denormalize(size_t row, double t) {
  const ParamSpec& s = pad_row(row);
  const double a = s.min, b = s.max;
  check_range(a, b);
  // The drag law passes start plus travel without limiting it; this clamp is what stops a long
  // drag at the end of the range.
  t = std::clamp(t, 0.0, 1.0);
  // The inverse of the logarithm: 20 * 1000^0.333 is about 200 Hz.
  if (a > 0 && (s.unit == "Hz" || s.unit == "ms")) return a * std::pow(b / a, t);
  // The inverse of the square root: 400 * 0.5 * 0.5 = 100 ms.
  if (s.unit == "ms") return a + (b - a) * t * t;
  return a + t * (b - a);
}

double pad_row_origin(size_t row) {
  // Gives the position the knob's arc grows from. Rows listed first grow from the value 0, which
  // is the middle, 0.5, for a range of -12 to 12. Decay and low-pass grow from the top end, where
  // their texts read "full" and "off". The others grow from the bottom.
  switch (row) {
    case kPadLevelDb:
    case kPadPan:
    case kPadTuneSt:
    case kPadCents:
    case kPadChoke:
    case kPadEqLowDb:
    case kPadEqMid1Db:
    case kPadEqMid2Db:
    case kPadEqHighDb:
    case kPadTransAttackDb:
    case kPadTransSustainDb:
      return pad_row_normalize(row, 0.0);
    case kPadDecayMs:
    case kPadLowpassHz:
      return 1.0;
    default:
      return 0.0;
  }
}

std::string pad_value_text(size_t row, double x) {
  const ParamSpec& s = pad_row(row);
  // Precision drops as the time grows: 12.34 reads "12.3 ms", 250 reads "250 ms" and 1500 reads
  // "1.50 s".
  const auto ms = [](double v) {
    if (v >= 1000) return printed("%.2f s", v / 1000);
    if (v >= 100) return printed("%.0f ms", v);
    return printed("%.1f ms", v);
  };
  // Rows with wording of their own return from the switch; the rest fall through to the tests by
  // unit below.
  switch (row) {
    case kPadPan:
      if (std::abs(x) < 0.005) return "C";
      // The sign becomes a letter and the size a percentage: -0.5 reads "L50".
      return (x < 0 ? "L" : "R") + printed("%.0f", std::abs(x) * 100);
    case kPadDecayMs:
      return x >= 9999.5 ? "full" : ms(x);
    case kPadLowpassHz:
      return x >= 19990 ? "off" : format_hz(x);
    case kPadHighpassHz:
      return x <= 20.5 ? "off" : format_hz(x);
    case kPadChoke: {
      const long c = std::lround(x);
      // -1 and 0 have words of their own; other choke values print as numbers.
      return c == -1 ? "kit" : c == 0 ? "none" : std::to_string(c);
    }
    case kPadEqMid1Q:
    case kPadEqMid2Q:
      return printed("Q %.1f", x);
    case kPadSatType: {
      static constexpr const char* kNames[] = {"soft", "tape", "tube", "hard"};
      const long c = std::lround(x);
      // The range test guards the array index; a type outside 0 to 3 prints as its number.
      return c >= 0 && c <= 3 ? kNames[c] : printed("%.0f", x);
    }
    default:
      break;
  }
  if (s.unit == "dB") return db_text(x);
  if (s.unit == "st") {
    if (std::abs(x) < 0.05) return "0 st";
    // Whole steps drop the decimal: 2.0 reads "+2 st" and 2.5 reads "+2.5 st".
    if (std::abs(x - std::round(x)) <= 0.01) return printed("%+.0f st", x);
    return printed("%+.1f st", x);
  }
  if (s.unit == "ct") return printed("%+.0f ct", x);
  if (s.unit == ":1") return x <= 1.001 ? std::string("off") : printed("%.1f:1", x);
  if (s.unit == "ms") return ms(x);
  if (s.unit == "Hz") return format_hz(x);
  // What is left is taken as a fraction and shown as a percentage: 0.35 reads "35 %".
  return printed("%.0f %%", x * 100);
}

std::string kottel_note_name(int note) {
  static constexpr const char* kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // Negative notes count as 0, which keeps the remainder a valid index. Note 60 gives remainder 0
  // and 60 / 12 - 1 = 4, so "C4"; note 0 is "C-1".
  const int n = std::max(note, 0);
  return std::string(kPitch[n % 12]) + std::to_string(n / 12 - 1);
}

void kottel_pad_knob_row(PanelContext& ctx, KottelPanelState& s, float left, float top, float right, float d,
                         uint8_t note, std::span<const PadKnobEntry> entries, uint32_t accent) {
  Painter p(ImGui::GetWindowDrawList());
  // The knobs show the effective settings, while a double click goes back to the base ones.
  const PadSettings base = kottel_pad_base(s, note), eff = kottel_pad_effective(s, note);
  const auto n = static_cast<float>(entries.size());
  // Cells shrink when the row is too narrow for all of them; the lower bound of 1 keeps an empty
  // list from dividing by zero.
  const float w = std::min(d + kCellRoom, (right - left) / std::max(n, 1.0f));
  // Centres the block of cells: four cells of 60 in a width of 400 start 80 from the left.
  const float x0 = left + (right - left - w * n) / 2.0f;
  const auto stored = s.kit_state.pads.find(note);
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t row = entries[i].row;
    const std::string_view name = pad_row(row).name;
    const float cx = x0 + (static_cast<float>(i) + 0.5f) * w, cy = top + d / 2.0f + kKnobDrop;
    // The id holds both note and row, so a drag still settling on one pad does not show on the
    // same knob of another.
    const ImGuiID id = widget_id("kt_knob", std::to_string(note).c_str(), static_cast<int>(row));
    const Response r = sense_drag(id, ImVec2(cx - d / 2, cy - d / 2), ImVec2(cx + d / 2, cy + d / 2));
    const double v = eff[row];
    // The law works in knob travel: 190 points cover the full range, 1000 with Shift, and the
    // minus makes upward movement raise the value. On a linear row from -12 to 12, 95 points up
    // from 0 go from 0.5 to 1.0, which is 12.
    const DragFrame f = kottel_drag(
        ctx, r, v,
        [row](double start, ImVec2 dxy, bool fine) {
          double x =
              pad_row_denormalize(row, pad_row_normalize(row, start) - dxy.y / (fine ? 1000.0 : 190.0));
          // Tuning moves in whole semitones, or in tenths with Shift; cents and choke stay whole
          // in both cases.
          if (row == kPadTuneSt) x = fine ? std::round(x * 10.0) / 10.0 : std::round(x);
          if (row == kPadCents || row == kPadChoke) x = std::round(x);
          return x;
        },
        [&](double x, const std::string& gesture) {
          panel_command(ctx, "kottel_pad_set",
                        Json{{"track", "plugin"},
                             {"pad", note},
                             {"set", {{std::string(name), finite_or_null(x)}}},
                             {"gesture", gesture}});
        },
        base[row]);
    // The engine only displays the reset, so this command is what performs it. It is skipped when
    // the pad already has its base value.
    if (r.double_clicked && std::abs(v - base[row]) > 1e-9)
      panel_command(ctx, "kottel_pad_set",
                    Json{{"track", "plugin"}, {"pad", note}, {"set", {{std::string(name), base[row]}}}});
    note_drawn_knob(name, cx, cy, d);
    // A settling knob keeps its active look until its value has arrived.
    const bool active = r.active() || f.held;
    paint_knob_arc(p, cx, cy, d, static_cast<float>(pad_row_normalize(row, f.value)),
                   static_cast<float>(pad_row_origin(row)), accent, active);
    knob_texts(ctx, p, cx, cy, d, entries[i].label, pad_value_text(row, f.value), active);
    // The dot marks a row stored for this pad in the kit state, and only while a kit mix is on.
    if (s.kit_mix && stored != s.kit_state.pads.end() && stored->second.count(std::string(name)))
      edit_dot(p, cx, cy, d);
    if (r.hovered)
      ImGui::SetTooltip("%s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                        std::string(pad_row(row).help).c_str());
  }
}

void kottel_kit_bus_knob(PanelContext& ctx, KottelPanelState& s, float cx, float cy, float d,
                         const ParamMap& params, std::string_view row_name, std::string_view label,
                         uint32_t accent, KottelFormat format) {
  const auto row = bus_row(row_name);
  const ParamSpec* spec = catalog_param("kottel", row_name);
  // A name missing from either the bus rows or the catalogue draws nothing and senses nothing.
  if (!row || !spec) return;
  Painter p(ImGui::GetWindowDrawList());
  const std::string name(row_name);
  const ImGuiID id = widget_id("kt_kit", "plugin", name.c_str());
  const Response r = sense_drag(id, ImVec2(cx - d / 2, cy - d / 2), ImVec2(cx + d / 2, cy + d / 2));
  // The knob works in the value as heard, resolved from the kit view and the parameters. That can
  // differ from the stored parameter, so the send callback converts back with
  // kit_bus_stored_value.
  const double v = kit_bus_value(s.kit_view, params, *row);
  const ResolvedKit& view = s.kit_view;
  const size_t rw = *row;
  const DragFrame f = kottel_drag(
      ctx, r, v,
      [spec](double start, ImVec2 dxy, bool fine) {
        return param_denormalize(*spec, param_normalize(*spec, start) - dxy.y / (fine ? 1000.0 : 190.0));
      },
      [&](double x, const std::string& gesture) {
        apply_json_params(ctx, Json{{name, kit_bus_stored_value(view, rw, x)}}, gesture);
      },
      // The reset as heard, as the knob shows; made only for the press that needs it (a map allocates).
      r.double_clicked ? std::optional<double>(kit_bus_value(view, ParamMap{{name, spec->def}}, rw))
                       : std::nullopt);
  // Must follow kottel_drag, which makes its final send in this same frame under the gesture being
  // closed.
  if (r.drag_stopped) end_gesture(ctx, name);
  param_menu(ctx, r, name);
  // Writes the catalogue default as stored, whereas the engine was given that default as heard.
  if (r.double_clicked) apply_json_params(ctx, Json{{name, spec->def}}, std::nullopt);
  note_drawn_knob(name, cx, cy, d);
  // Level and the tone rows grow from 0 dB, the others from the left end. The range test relies on
  // the rows from kBusLowDb to kBusAirDb being consecutive.
  const bool zero_origin = rw == kBusLevelDb || (rw >= kBusLowDb && rw <= kBusAirDb);
  const bool active = r.active() || f.held;
  paint_knob_arc(p, cx, cy, d, static_cast<float>(param_normalize(*spec, f.value)),
                 zero_origin ? static_cast<float>(param_normalize(*spec, 0.0)) : 0.0f, accent, active);
  knob_texts(ctx, p, cx, cy, d, label, format ? format(f.value) : knob_value_text(*spec, f.value), active);
  // A parameter missing from the map counts as its default. The dot compares stored values, not
  // the heard ones the knob shows.
  const auto it = params.find(name);
  const double stored = it != params.end() ? it->second : spec->def;
  if (s.kit_mix && std::abs(stored - spec->def) > 1e-6) edit_dot(p, cx, cy, d);
  if (r.hovered)
    ImGui::SetTooltip("%s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click for the mix's value",
                      std::string(spec->help).c_str());
}

void kottel_mic_knob(PanelContext& ctx, KottelPanelState& s, float cx, float cy, float d,
                     std::string_view mic, size_t row, std::string_view label) {
  Painter p(ImGui::GetWindowDrawList());
  // Row 0 is the level; the code below treats any other row as the pan.
  const ParamSpec& spec = mic_control_table()[row];
  const std::string mic_name(mic), row_name(spec.name);
  const ImGuiID id = widget_id("kt_mic", mic_name.c_str(), static_cast<int>(row));
  const Response r = sense_drag(id, ImVec2(cx - d / 2, cy - d / 2), ImVec2(cx + d / 2, cy + d / 2));
  // The kit view supplies the base, or default settings for a mic it does not know; the kit
  // state's own settings then go over it. A double click returns to this base.
  const auto kit_it = s.kit_view.mics.find(mic);
  const MicSettings base = kit_it != s.kit_view.mics.end() ? kit_it->second : MicSettings{};
  const MicSettings shown = mic_settings(s.kit_state.mics, mic, base);
  const double v = row == 0 ? shown.level_db : shown.pan;
  const double lo = spec.min, hi = spec.max;
  const DragFrame f = kottel_drag(
      ctx, r, v,
      [lo, hi](double start, ImVec2 dxy, bool fine) {
        // Linear over the whole range and clamped at both ends: with a range of -60 to 12, 95
        // points up add 0.5 * 72 = 36.
        return std::clamp(start - dxy.y / (fine ? 1000.0 : 190.0) * (hi - lo), lo, hi);
      },
      [&](double x, const std::string& gesture) {
        panel_command(
            ctx, "kottel_mic_set",
            Json{
                {"track", "plugin"}, {"mic", mic_name}, {row_name, finite_or_null(x)}, {"gesture", gesture}});
      },
      row == 0 ? base.level_db : base.pan);
  if (r.double_clicked)
    panel_command(
        ctx, "kottel_mic_set",
        Json{{"track", "plugin"}, {"mic", mic_name}, {row_name, row == 0 ? base.level_db : base.pan}});
  note_drawn_knob(mic_name + "/" + row_name, cx, cy, d);
  const bool active = r.active() || f.held;
  // The arc grows from the value 0; a range of -60 to 12 puts that at 60 / 72 = 0.833.
  const double frac = (f.value - lo) / (hi - lo), origin = (0.0 - lo) / (hi - lo);
  paint_knob_arc(p, cx, cy, d, static_cast<float>(frac), static_cast<float>(origin),
                 shown.mute > 0.5 ? kGrey : kAmber, active);
  const float bottom = cy + d * 0.5f;
  p.text(label_font(ctx.fonts), kTextSize, cx, bottom + kLabelDrop, Align::Center, kSoft, label);
  p.text(mono(ctx.fonts), kTextSize, cx, bottom + kValueDrop, Align::Center, active ? kValueHot : kLight,
         row == 0 ? db_text(f.value) : pad_value_text(kPadPan, f.value));
  if (r.hovered)
    ImGui::SetTooltip("%s\nDrag up/down \xC2\xB7 double-click to reset", std::string(spec.help).c_str());
}

// [SECTION] Kit bus

namespace {
std::string level_text(double v) { return db_text(v); }
std::string amount_text(double v) { return v < 0.005 ? std::string("off") : printed("%.0f %%", v * 100); }
std::string size_text(double v) { return printed("%.0f %%", v * 100); }
std::string tail_text(double v) { return printed("%.2f s", v); }
std::string loosen_text(double v) { return v < 0.05 ? std::string("off") : printed("%.1f ms", v); }
// The stored fraction is scaled by 24 for display, so 0.5 reads as plus or minus 12.
std::string vary_text(double v) {
  return v < 0.005 ? std::string("off") : "\xC2\xB1" + printed("%.0f", v * 24);
}
std::string xfade_text(double v) { return v < 0.5 ? std::string("hard") : printed("%.0f vel", v); }
std::string voices_text(double v) { return printed("%.0f", v); }
}  // namespace

void kottel_kit_bus(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max, const ParamMap& params) {
  Painter p(ImGui::GetWindowDrawList());
  const bool raw = s.kit_state.raw;
  const std::string_view title = raw ? "KIT BUS  \xC2\xB7  BYPASSED IN RAW (LEVEL STAYS)" : "KIT BUS";
  s.titles.emplace_back(title);
  const ImVec4 in = kottel_section_frame(ctx.fonts, p, min, max, title);
  const float x0 = in.x, y0 = in.y, x1 = in.z, w = x1 - x0;
  // Raw mode greys the knobs but does not disable them; they still sense and send.
  const uint32_t a = raw ? kGrey : kAmber;
  struct K {
    const char* name;
    const char* label;
    KottelFormat format;
  };
  static constexpr K kRow1[] = {{"level_db", "LEVEL", level_text},     {"glue", "GLUE", amount_text},
                                {"parallel", "PARALLEL", amount_text}, {"bus_drive", "CLIP", amount_text},
                                {"room", "ROOM", amount_text},         {"room_size", "SIZE", size_text},
                                {"room_decay_s", "TAIL", tail_text}};
  const float s1 = (w - kRowRoom) / 7.0f;
  // The first knob, LEVEL, keeps its amber because the level still applies in raw mode. Adding 0.5
  // centres each knob in its column.
  for (int i = 0; i < 7; ++i)
    kottel_kit_bus_knob(ctx, s, x0 + s1 * (i + 0.5f), y0 + kFirstRowY, kFirstKnob, params, kRow1[i].name,
                        kRow1[i].label, i == 0 ? kAmber : a, kRow1[i].format);
  meter_bar(p, ImVec2(x1 - kMeterLeft, y0 + kMeterTop), ImVec2(x1 - kMeterRight, y0 + kMeterBottom), s.bus_gr,
            kMeterScale);
  p.text(label_font(ctx.fonts), kTextSize, x1 - kGrLeft, y0 + kGrDrop, Align::Center, kGrey, "GR");
  p.hline(x0, x1, y0 + kFirstRule, kLineWidth, kLine);
  static constexpr K kRow2[] = {{"bus_low_db", "LOW 90", level_text},
                                {"bus_mid_db", "MID 450", level_text},
                                {"bus_presence_db", "PRES 3.5K", level_text},
                                {"bus_air_db", "AIR 10K", level_text}};
  // The four tone knobs share this part of the width; the round robin switch gets the rest.
  const float e = kEqShare * w;
  for (int i = 0; i < 4; ++i)
    kottel_kit_bus_knob(ctx, s, x0 + (e / 4.0f) * (i + 0.5f), y0 + kSecondRowY, kSecondKnob, params,
                        kRow2[i].name, kRow2[i].label, a, kRow2[i].format);
  p.text(label_font(ctx.fonts), kTextSize, x0 + e + kRoundRobinsGap, y0 + kRoundRobinsDrop, Align::Left,
         kGrey, "ROUND ROBINS");
  static const std::string kRr[] = {"Cycle", "Random"};
  // Rounded and kept at zero or above before the cast to size_t, since converting a negative
  // double to an unsigned type is undefined.
  const double rr = std::max(0.0, std::round(param_value(ctx.store, "rr_mode")));
  if (const auto c =
          segmented(ctx, ImVec2(x0 + e + kRoundRobinsGap, y0 + kModesTop), ImVec2(x1, y0 + kModesBottom),
                    widget_id("seg", "plugin", "rr_mode"), kRr, static_cast<size_t>(rr), kAmber)) {
    const ParamWrite wr{"rr_mode", static_cast<double>(*c)};
    set_param_values(ctx, std::span<const ParamWrite>(&wr, 1), std::nullopt);
  }
  p.hline(x0, x1, y0 + kSecondRule, kLineWidth, kLine);
  static constexpr K kRow3[] = {{"humanize_ms", "LOOSEN", loosen_text},
                                {"humanize_vel", "VARY VEL", vary_text},
                                {"layer_xfade", "X-FADE", xfade_text},
                                {"polyphony", "VOICES", voices_text}};
  // This row goes through the common param_knob instead of kottel_kit_bus_knob, so neither the raw
  // greying nor the edit dot is applied here.
  for (int i = 0; i < 4; ++i) {
    const KottelFormat fmt = kRow3[i].format;
    param_knob(ctx, x0 + (w / 4.0f) * (i + 0.5f), y0 + kThirdRowY, kThirdKnob, kRow3[i].name, kRow3[i].label,
               kSoft, [fmt](double v) { return fmt(v); });
  }
}

// [SECTION] Mic mixer

void kottel_mic_mixer(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max,
                      const std::vector<std::string>& mics) {
  Painter p(ImGui::GetWindowDrawList());
  char title[64];
  std::snprintf(title, sizeof title, "MIC MIXER  \xC2\xB7  %zu MICS ON EVERY PAD", mics.size());
  s.titles.push_back(title);
  const ImVec4 in = kottel_section_frame(ctx.fonts, p, min, max, title);
  const float x0 = in.x, y0 = in.y, y1 = in.w;
  // Counting at least one column avoids a division by zero when there are no mics.
  const auto n = static_cast<float>(std::max<size_t>(mics.size(), 1));
  const float c = (in.z - x0) / n;
  // The smallest of the column share, the upper limit and the height left over. The lower limit is
  // applied last and wins, so in a very small section the knobs may exceed their space.
  const float k =
      std::max(std::min({kMicKnobShare * c, kMicKnobMost, (y1 - y0) - kMicKnobRoom}), kMicKnobLeast);
  for (size_t i = 0; i < mics.size(); ++i) {
    const float cx = x0 + static_cast<float>(i) * c;
    if (i > 0)
      p.fill_rect(ImVec2(cx, y0 + kDividerInset), ImVec2(cx + kLineWidth, y1 - kDividerInset), kLine);
    // Resolves the mute in the same layers as kottel_mic_knob, so the name, the button and the
    // knob colours agree.
    const auto kit_it = s.kit_view.mics.find(mics[i]);
    const MicSettings base = kit_it != s.kit_view.mics.end() ? kit_it->second : MicSettings{};
    const bool muted = mic_settings(s.kit_state.mics, mics[i], base).mute > 0.5;
    p.text(ui(ctx.fonts), kNameSize, cx + kNameLeft, y0 + kNameDrop, Align::Left, muted ? kGrey : kLight,
           mics[i]);
    const ImVec2 a(cx + c - kMuteLeft, y0), b(cx + c - kMuteRight, y0 + kMuteHeight);
    const Response r =
        pill_button(ctx, a, b, widget_id("kt_micmute", "plugin", mics[i].c_str()), "M", muted, kMuteColour);
    if (r.hovered) ImGui::SetTooltip("Mute this mic on every pad");
    // Sends the opposite of the state on display as an explicit value, not as a toggle.
    if (r.clicked)
      panel_command(ctx, "kottel_mic_set", Json{{"track", "plugin"}, {"mic", mics[i]}, {"mute", !muted}});
    const float ky = y0 + kMicKnobsTop + k / 2.0f;
    // Both knobs are centred on the same height; the last number picks the row, 0 for level and 1
    // for pan.
    kottel_mic_knob(ctx, s, cx + kLevelAt * c, ky, k, mics[i], 0, "LEVEL");
    kottel_mic_knob(ctx, s, cx + kPanAt * c, ky, kPanSize * k, mics[i], 1, "PAN");
  }
}

}  // namespace vq
