// The stem splitter Thessel's editor: header with the stem fan, title, result line and the result
// controls; the working card while a split runs, the stems view once the device holds four stems, else the
// start page (record the track, or open or drop a song). The device changes only through the thessel
// commands and the parameter "play".
#pragma once

#include <imgui.h>

#include <optional>
#include <span>
#include <string_view>

#include "engine/commands/snapshot.h"
#include "panels/draw/painter.h"
#include "panels/port/context.h"
#include "panels/thessel/thessel_job.h"
#include "panels/thessel/thessel_widgets.h"
#include "panels/widgets/knob.h"

namespace vq {

// One frame of the panel over `min`..`max`; the snapshot is only read. Editor thread, inside a frame.
void thessel_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                   ThesselPanelState& state);

// The stem fan icon centred on (x, y) at size s; dimmed draws it at 40 %. Editor thread.
void paint_stem_fan(Painter& p, float x, float y, float s, bool dimmed);

// The stems view below the header, for a StemSet of exactly four files; `job` is none without a job.
// Editor thread, inside a frame.
void thessel_stems_view(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view track,
                        const StemSet& stems, const ThesselJobView* job, ThesselPanelState& state);

// The square M / S latch under ("tsl_latch", id_text): true when clicked this frame. Editor thread.
bool latch_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view id_text, std::string_view label,
                  bool on, uint32_t rgb, const char* tooltip);

// Asks the editor for the song file dialog ("tsl_open"). Editor thread.
void thessel_request_open(EditorServices& services);

// The working card's title for a job's stage text (unknown texts unchanged). Any thread.
std::string_view thessel_stage_title(std::string_view stage);

// The stems view's ruler: the tick interval in seconds for a lane of `width` px over `duration` s.
double thessel_tick_interval(double width, double duration);
// The fader's position 0..1 of a level in dB, and back.
double stem_fader_position(double db);
double stem_fader_db(double position);
// The fader's tooltip for a shown level, written into `out` (64 bytes hold it): "-inf" at -59.9 dB or
// below, else the level with its sign and one decimal. Any thread; no allocation.
const char* stem_fader_tooltip(double db, std::span<char> out);
// The fader's drag: the start's position moved by the travel over the track's `length` (a fifth of it
// when fine), rounded to 0.1 dB and limited to lo..hi.
DragMap stem_fader_map(float length, double lo, double hi);

}  // namespace vq
