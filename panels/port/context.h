// What a panel receives in a frame: the port to the plug-in, the editor services, the live meter, the
// frame time, the fonts, and the probe where tests and tools look at what was drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tap.h"
#include "panels/draw/fonts.h"
#include "panels/port/param_store.h"
#include "panels/port/services.h"

namespace vq {

// Where a test or tool can look at what the last frame produced.
struct FrameProbe {
  bool capture_next = false;    // read the next frame's pixels back before presenting
  std::vector<uint8_t> pixels;  // RGBA rows from the top
  int32_t pixels_width = 0;
  int32_t pixels_height = 0;
  uint64_t frames = 0;
  uint64_t presented = 0;  // frames drawn and presented; the others showed what the window already had
  int32_t vertices = 0;    // the last frame's draw data, for the frame benches
  int32_t triangles = 0;
  // Editor-thread CPU of every frame's toolkit pass so far (results applied, panels laid out and painted
  // into draw lists), without the GPU submit and present.
  double toolkit_cpu_seconds = 0.0;
  struct Slider {
    uint32_t index;
    float x0, y0, x1, y1;  // points
  };
  std::vector<Slider> sliders;  // the stand-in panel's sliders as last drawn
  std::vector<std::string> footer_texts;
  // The graph labels of the last frame, where they were drawn and how.
  struct GraphLabel {
    float x0, y0, x1, y1;  // the text's rectangle, points
    float size;            // points
    uint32_t colour;       // the text's colour word
    std::string text;
  };
  std::vector<GraphLabel> graph_labels;
  bool bare_graph_labels = false;  // draw graph labels' backings without their texts (for comparing the two)
};

// Built by the editor frame for one frame. The open gestures and the changed mark live behind the
// store (one flag per parameter index), so they outlast the frame.
struct PanelContext {
  ParamStore& store;
  EditorServices& services;
  std::shared_ptr<Tap> meter;  // the running device's Tap, none before the first device
  double time = 0.0;           // seconds on the editor clock
  const EditorFonts& fonts;
  FrameProbe& probe;

  double frame_time() const { return time; }
};

}  // namespace vq
