// The panel document (panel.json) of a community row: a canvas size, its colours, an optional
// background picture and the widgets placed on it, read into `layout::Spec`. Nothing writes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/util/result.h"

namespace vq {

namespace layout {

// Positions and sizes are canvas units; pictures are names of the layout's image table.
struct Knob {
  std::string param;
  float x = 0.0f, y = 0.0f;
  float size = 0.0f;  // side of the knob's square
  std::optional<std::string> label;
  std::optional<std::string> image;  // a knob picture, or a filmstrip of `frames` stacked top to bottom
  uint32_t frames = 0;               // 0 or 1: one picture turned with the value
  std::optional<std::string> color;  // the accent when none
};

struct Slider {
  std::string param;
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  std::optional<std::string> thumb;
  std::optional<std::string> color;
};

struct Toggle {
  std::string param;
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  std::optional<std::string> label;  // the pill's caption when no picture is shown
  std::optional<std::string> on;
  std::optional<std::string> off;
};

struct Choice {
  std::string param;  // holds the index of the selected option
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  std::vector<std::string> options;
};

struct Label {
  std::string text;
  float x = 0.0f, y = 0.0f;
  float size = 13.0f;  // font size
  std::optional<std::string> color;
  std::optional<std::string> align;  // "right", "center", anything else left
};

struct Value {
  std::string param;
  float x = 0.0f, y = 0.0f;
  float size = 13.0f;
  std::optional<std::string> color;
  std::optional<std::string> align;
};

struct Image {
  std::string src;
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

struct Stages {
  std::string param;
  std::vector<std::string> images;  // first stage first
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// In the order of the type names "knob", "slider", "toggle", "choice", "label", "value", "image", "stages".
using Widget = std::variant<Knob, Slider, Toggle, Choice, Label, Value, Image, Stages>;

struct Spec {
  std::array<float, 2> size{};  // canvas width, height
  std::optional<std::string> background;
  std::optional<std::string> color;  // "#rrggbb" or "#rrggbbaa" as written; defaults apply when drawing
  std::optional<std::string> accent;
  std::vector<Widget> widgets;  // document order
};

}  // namespace layout

// Reads a whole panel document (JSON, keyed or positional records) into a Spec, or the reader's message
// ending "at line L column C". Reads any number of widgets. Any thread; allocates; keeps no state.
Result<layout::Spec> read_panel_document(std::string_view text);

}  // namespace vq
