// The document-laid-out panels' colours and layout figures: the canvas defaults, the knob and slider
// drawn without pictures, and the grid laid out for a row without a document.
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

namespace vq::layout_style::panel {

// What a document leaves out.
inline constexpr uint32_t kCanvasFill = hex_word(0x191b1e);
inline constexpr uint32_t kAccent = hex_word(0xe3a545);
inline constexpr uint32_t kTextColour = hex_word(0xd9dce1);
inline constexpr uint32_t kImageTint = 0xffffffff;

}  // namespace vq::layout_style::panel

namespace vq::layout_style::widgets {

// A knob picture's shadow: three discs under it, by share of its side.
inline constexpr float kShadowDrop = 0.045f;
inline constexpr float kShadowOuter = 1.06f;
inline constexpr float kShadowMiddle = 1.03f;
inline constexpr uint32_t kShadowOuterColour = rgb_word(0, 0, 0, 26);
inline constexpr uint32_t kShadowMiddleColour = rgb_word(0, 0, 0, 34);
inline constexpr uint32_t kShadowInnerColour = rgb_word(0, 0, 0, 46);

// The caption under a knob, by the canvas scale (at least kLeastScale of it).
inline constexpr float kLeastScale = 0.8f;
inline constexpr float kCaptionDrop = 9.0f;

// The slider drawn without a picture: its track, fill and thumb.
inline constexpr float kTrackShare = 0.22f;  // of the slider's thickness
inline constexpr float kTrackLeast = 3.0f;
inline constexpr uint32_t kTrack = rgb_word(0, 0, 0, 150);
inline constexpr float kTrackRounding = 2.0f;
inline constexpr uint32_t kThumbActive = 0xffffffff;
inline constexpr uint32_t kThumbEdge = rgb_word(0, 0, 0, 0xa0);
inline constexpr float kThumbEdgeWidth = 1.0f;

}  // namespace vq::layout_style::widgets

namespace vq::layout_style::grid {

// The grid for a row without a document: the heading, then the knobs in rows.
inline constexpr float kHeadingX = 28.0f;
inline constexpr float kHeadingY = 24.0f;
inline constexpr float kHeadingSize = 22.0f;
inline constexpr const char* kHeadingColour = "#d9dce1";
inline constexpr int kColumnPitch = 128;
inline constexpr int kRowPitch = 136;
inline constexpr int kFirstX = 52;
inline constexpr int kFirstY = 76;
inline constexpr float kKnobSize = 72.0f;
inline constexpr const char* kCanvasColour = "#191b1e";
inline constexpr int kCanvasRoomX = 48;  // canvas width past the columns
inline constexpr int kCanvasRoomY = 100;

}  // namespace vq::layout_style::grid

namespace vq::layout_style::canvas {

// The canvas sizes a document may ask for; others are held to them.
inline constexpr float kLeastWidth = 200.0f;
inline constexpr float kMostWidth = 2400.0f;
inline constexpr float kLeastHeight = 120.0f;
inline constexpr float kMostHeight = 1600.0f;
inline constexpr float kLeastScale = 0.05f;  // the smallest scale a canvas is drawn at

}  // namespace vq::layout_style::canvas
