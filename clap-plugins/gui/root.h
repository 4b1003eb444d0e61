// The editor root: the panel of the row's kind above a 22-point footer with the last command error and
// the link "made by Velquor, the free DAW". Rows whose panels are not built yet get a stand-in panel:
// the row's name and its parameters as sliders.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "clap-plugins/gui/editor.h"
#include "clap-plugins/gui/sizes.h"

namespace vq {

struct EditorPalette {
  uint32_t background = 0;
  uint32_t line = 0;
  uint32_t muted = 0;
  uint32_t text = 0;
};

// The instance's parameter state as panels see it: its row, parameter table, live values, Tap slot,
// MIDI-learn map, generation, event ring and host extensions.
using ParamStore = PluginInstance;

// What a panel receives in a frame. The open gestures and the changed mark live with the instance's
// editor writes (one flag per parameter index), so they outlast the frame.
struct PanelContext {
  PluginInstance& instance;
  EditorServices& services;
  std::shared_ptr<Tap> meter;  // the running device's Tap, none before the first device
  double time = 0.0;           // seconds on the editor clock
  const EditorFonts& fonts;
  FrameProbe& probe;

  ParamStore& store() const { return instance; }
  double frame_time() const { return time; }
};

inline constexpr std::string_view kFooterLinkText = "made by Velquor, the free DAW";

// "#rrggbb" or "#rrggbbaa" (the colour premultiplied by its alpha), else the fallback. Any thread.
uint32_t parse_hex_colour(const std::optional<std::string>& text, uint32_t fallback);

// The palette of a panel kind; the layout kind's background comes from its colour text.
EditorPalette editor_palette(const PanelState& panel);

// Draws the root into the current toolkit window covering (0, 0)..(width, height) points.
// Main thread, inside the toolkit's pass.
void editor_root(PanelState& panel, PanelContext& ctx, const EditorPalette& palette, float width,
                 float height);

// The stand-in panel: the row's display name and one slider per parameter, writing with gestures.
void stand_in_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, uint32_t text_colour);

}  // namespace vq
