// The Yorl knob: a 270-degree dial bound to one row of the Yorl parameter table, with the range its
// modulation sweeps, the live modulated value, its value text and caption, its context menu (MIDI
// learn, modulation, reset) and the drop of a dragged modulation source.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/commands/snapshot.h"
#include "panels/port/context.h"
#include "panels/yorl/yorl_panel_state.h"

namespace vq {

// The knob for one frame. drag_active is 1 while a modulation source (drag_source, 0..22) is dragged.
// Draws nothing for a row the device's catalog lacks. Editor thread, inside a toolkit window.
void yorl_knob(PanelContext& ctx, uint64_t drag_active, uint64_t drag_source, const YorlLiveView& live,
               float cx, float cy, float size, const DeviceSnapshot& snapshot, size_t row,
               std::string_view caption, uint32_t accent);
// The same with the drag read from the panel state.
void yorl_knob(PanelContext& ctx, const YorlPanelState& state, const YorlLiveView& live, float cx, float cy,
               float size, const DeviceSnapshot& snapshot, size_t row, std::string_view caption,
               uint32_t accent);

// While one is open, the knobs and boxes drawn in the window (under the clip it opened with) paint
// their bodies into shared pictures, drawn under all else they draw when it closes: a few quads instead
// of hundreds of triangles a knob. Open it after what lies under them, close it before anything that
// covers them. An inner one does nothing; without a window that draws pictures neither does this.
// Editor thread, inside a window.
class YorlPictureGroup {
 public:
  explicit YorlPictureGroup(PanelContext& ctx);
  ~YorlPictureGroup();
  YorlPictureGroup(const YorlPictureGroup&) = delete;
  YorlPictureGroup& operator=(const YorlPictureGroup&) = delete;

 private:
  bool owner_ = false;
};

// The connection changes a knob's menu asks for: (source number, amount), sent as one "synth_patch".
using YorlModRequests = std::vector<std::pair<size_t, double>>;
// Sends the requests for the parameter as one "synth_patch" {"track", "mods"}; nothing when empty.
void yorl_send_mod_requests(PanelContext& ctx, std::string_view param, const YorlModRequests& requests);

// The drop ring and the drop of a dragged source on a knob of radius r. Editor thread.
void yorl_knob_drop(PanelContext& ctx, size_t source, const YorlLiveView& live, float cx, float cy, float r,
                    size_t row, std::string_view name);
// The depth a dropped source starts with: 0.2 for the LFOs, else 0.3.
double yorl_default_amount(size_t source);
// The names "synth_patch" takes for source numbers 0..22 ("none", "env1", ...). Any thread.
std::string_view yorl_source_id(size_t source);

}  // namespace vq
