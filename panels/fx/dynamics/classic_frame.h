// The frame of the classic-dynamics panels (opto, FET, bus compressor, clipper): the upper area with its
// side columns, the bottom strip, the horizontal gain-reduction bar and the "LEVEL · GAIN REDUCTION"
// strip. Each paints one frame and keeps nothing.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/tap.h"
#include "engine/util/function_ref.h"
#include "panels/draw/painter.h"

namespace vq {

struct EditorFonts;
struct PanelContext;

// A classic panel's frame, from its rect.
struct ClassicLayout {
  ImVec2 upper_min, upper_max;  // side columns, gain-reduction bar and level strip
  ImVec2 strip_min, strip_max;  // the row of choices, small knobs and meter
  float base = 30.0f;           // 30 narrow, 44 wide
  float strip_inner = 64.0f;    // 34 + base
  bool wide = false;            // the panel is at least 780 wide
};
// The layout alone. Any thread.
ClassicLayout classic_layout(ImVec2 min, ImVec2 max);
// The layout with its bottom strip filled and outlined. Editor thread, inside a frame.
ClassicLayout classic_frame(Painter& p, ImVec2 min, ImVec2 max);

// The columns of the upper area.
struct ClassicColumns {
  ImVec2 left_min, left_max;
  ImVec2 centre_min, centre_max;
  ImVec2 right_min, right_max;
  float knob = 34.0f;  // the size of the columns' knobs
};
// The columns alone. Any thread.
ClassicColumns classic_columns(const ClassicLayout& layout);
// The columns with the two side columns filled and outlined. Editor thread, inside a frame.
ClassicColumns classic_panel_columns(Painter& p, const ClassicLayout& layout);

// Where a side column's knob goes: under the column's caption with a level meter below its texts when the
// column is tall enough for one, else 14 above the column's middle.
struct ColumnPlace {
  ImVec2 knob;  // the knob's centre
  bool meter = false;
  ImVec2 meter_min, meter_max;
};
// Any thread.
ColumnPlace classic_column_place(ImVec2 column_min, ImVec2 column_max, float knob);
// The meter of a placed column: the peak of a Tap's meter ring on the level strip's scale (lo_db to +6),
// with its scale figures and a caption in the ring's colour; nothing when the place has no meter, only the
// empty bar without a Tap. Editor thread, inside a frame; no allocation.
void classic_column_meter(Painter& p, const EditorFonts& fonts, const ColumnPlace& place, const Tap* tap,
                          size_t ring, uint32_t colour, std::string_view caption, float lo_db);

// A side column's knob, its label and the column's caption.
struct SideColumn {
  std::string_view param, label, caption;
};
// Both side columns: each placed, with its level meter (rings 0, IN, on the left and 1, OUT, on the right,
// lo_db to +6) where it has room, its knob in the panel's accent and the caption at its top. Editor thread,
// inside a frame; no allocation.
void classic_side_columns(PanelContext& ctx, Painter& p, const ClassicColumns& c, const Tap* tap, float lo_db,
                          uint32_t accent, const SideColumn& left, const SideColumn& right);

// A short text beside the gain-reduction bar's caption, left out when it does not fit.
struct GrNote {
  std::string_view text;
  uint32_t colour;
};
// What gr_bar leaves below its box.
struct GrBarRest {
  ImVec2 min, max;
};
// The box with the caption, the value, the note, the track filling from the left and its ticks; answers
// the rect below the box. Editor thread, inside a frame.
GrBarRest gr_bar(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, std::string_view caption,
                 float gr_db, float max_db, bool active, std::optional<GrNote> note = std::nullopt);
// The dB values of gr_bar's ticks, 3 dB apart up to an 18 dB scale and 6 dB apart above, below the
// scale; at most out.size(). Any thread.
size_t gr_bar_ticks(float max_db, std::span<float> out);

// The level history of rings 0 (IN), 1 (OUT), 2 (GR) and, with show_key, 3 (KEY) under the header
// "LEVEL · GAIN REDUCTION"; without a Tap only the frame, header and legend. `over` draws what the panel
// puts on the strip (a threshold line), over the traces and under the dB figures. Editor thread, inside
// a frame; no allocation once warm.
void gr_strip(Painter& p, const EditorFonts& fonts, ImVec2 min, ImVec2 max, const Tap* tap, float lo_db,
              bool show_key, FunctionRef<void()> over = nullptr);

}  // namespace vq
