// What the pieces of the Nolla panel share within one frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "panels/nolla/nolla_panel.h"
#include "panels/nolla/nolla_style.h"

namespace vq {

struct NollaFrame {
  PanelContext& ctx;
  Painter p;
  NollaPanelState& s;
  const DeviceSnapshot& snapshot;
  const Take& take;
  std::shared_ptr<RecordBuffer> record;
  bool armed = false, capturing = false, wide = false;
  double bpm = 120.0;  // the host's, from the Tap
  uint8_t num = 4, den = 4;
  ImVec2 cmin{}, cmax{};          // the content rectangle
  ImVec2 body_min{}, body_max{};  // the body card
  // The running job, the panel's own or the capture's take job.
  std::shared_ptr<JobProgress> progress{};
  double job_started = 0.0;
  std::string_view stage{};  // the state's job's text, or a literal

  bool job_running() const { return progress != nullptr; }
  double now() const { return ctx.frame_time(); }
};

// The small label style (8.8 px, 1.5 px letter spacing) and the section style (9.5 px, 0.9 px).
void nolla_small_label(NollaFrame& f, float x, float y, Align align, uint32_t colour, std::string_view text);
void nolla_section_label(NollaFrame& f, float x, float y, Align align, uint32_t colour,
                         std::string_view text);
// Posts the notice (text, error flag, frame time). Editor thread.
void nolla_notice(PanelContext& ctx, std::string text, bool error);
// Asks the device to preview from `song_seconds`: the position first, the seek counter, the flag last.
void nolla_preview_from(RecordBuffer& b, double song_seconds);

}  // namespace vq
