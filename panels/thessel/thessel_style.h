// The Thessel views' colours and layout figures: the palette, then one namespace per drawing file (the
// panel with its header, working card and start page; the stems view; the shared button).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

// Opaque words, and the accents and the text as #rrggbb for other alphas.
namespace vq::thessel_style::palette {

inline constexpr uint32_t kBackground = hex_word(0x0d0e10);
inline constexpr uint32_t kCard = hex_word(0x15171a);
inline constexpr uint32_t kLane = hex_word(0x111316);
inline constexpr uint32_t kLine = hex_word(0x24272c);
inline constexpr uint32_t kTitle = hex_word(0xeeeff1);
inline constexpr uint32_t kText = hex_word(0xd9dce1);
inline constexpr uint32_t kMuted = hex_word(0x9aa0a9);
inline constexpr uint32_t kCaption = hex_word(0x5f6670);
inline constexpr uint32_t kError = hex_word(0xe06a5e);
inline constexpr uint32_t kEdge = hex_word(0x383d45);  // an outline that shows on a card
inline constexpr uint32_t kPaperRgb = 0xf4f1ea;
inline constexpr uint32_t kRecordRgb = 0xe84a3f;
inline constexpr uint32_t kTextRgb = 0xd9dce1;

// The drag grip: two columns of three dots.
inline constexpr float kGripPitch = 5.0f;
inline constexpr float kGripDot = 1.4f;
inline constexpr int kGripSegments = 8;

}  // namespace vq::thessel_style::palette

namespace vq::thessel_style::panel {

using namespace palette;

inline constexpr float kSpacedCaps = 1.6f;  // letter spacing of the spaced captions
inline constexpr float kDash = 9.0f;        // a dashed outline's piece
inline constexpr float kCardRounding = 10.0f;

// The header: the stem fan, the name, the result line, and the drag tile, Save and the play switch.
inline constexpr float kNarrowFrom = 1100.0f;  // panel width below which the narrow padding applies
inline constexpr float kNarrowPad = 14.0f;
inline constexpr float kWidePad = 20.0f;
inline constexpr float kHeaderMiddle = 22.0f;
inline constexpr float kBodyTop = 58.0f;
inline constexpr float kFanLeft = 16.0f;
inline constexpr float kFanSize = 16.0f;
inline constexpr float kNameSize = 15.0f;
inline constexpr float kNameLeft = 42.0f;
inline constexpr float kNameRise = 7.0f;
inline constexpr float kResultSize = 11.5f;
inline constexpr float kResultTop = 2.0f;
inline constexpr float kResultBottom = 18.0f;
inline constexpr float kResultShare = 0.45f;  // of the width
inline constexpr float kResultLeast = 120.0f;
inline constexpr float kControlHalf = 15.0f;  // half the header controls' height
inline constexpr float kTileWidth = 150.0f;
inline constexpr float kSaveWidth = 126.0f;
inline constexpr float kControlGap = 8.0f;
inline constexpr float kSwitchWidth = 198.0f;
inline constexpr uint8_t kTileIdleAlpha = 0x14;
inline constexpr uint8_t kTileHotAlpha = 0x4c;
inline constexpr uint8_t kTileAlpha = 0x2d;
inline constexpr uint8_t kTileLineAlpha = 0xcc;
inline constexpr uint8_t kTileIdleLineAlpha = 0x3f;
inline constexpr uint8_t kTileIdleInkAlpha = 0x59;
inline constexpr float kTileRounding = 6.0f;
inline constexpr float kGripLeft = 12.0f;
inline constexpr float kTileTextSize = 13.0f;
inline constexpr float kTileTextLeft = 26.0f;

// The working card: four stem lines fanning out with the progress, the stage, the bar and Cancel.
inline constexpr float kFanShare = 0.5f;  // of the width
inline constexpr float kFanMost = 520.0f;
inline constexpr float kFanRise = 40.0f;
inline constexpr float kFanStart = 2.0f;  // line spacing where the lines leave
inline constexpr float kFanSpread = 14.0f;
inline constexpr float kFanSpreadFloor = 0.25f;
inline constexpr float kFanRun = 0.75f;
inline constexpr float kFanLeast = 0.01f;
inline constexpr float kFanWidth = 3.0f;
inline constexpr float kStageSize = 18.0f;
inline constexpr float kStageDrop = 18.0f;
inline constexpr float kBarTop = 48.0f;
inline constexpr float kBarBottom = 52.0f;
inline constexpr float kBarRounding = 2.0f;
inline constexpr float kPercentSize = 11.0f;
inline constexpr float kPercentDrop = 70.0f;
inline constexpr float kCancelHalf = 55.0f;
inline constexpr float kCancelTop = 97.0f;
inline constexpr float kCancelBottom = 127.0f;

// The record card: the record disc with its halo, the headline and detail, the input meter and Split.
inline constexpr float kDiscTop = 30.0f;
inline constexpr float kDiscDropShare = 0.16f;  // of the height
inline constexpr float kDiscDropLeast = 36.0f;
inline constexpr float kDiscDropMost = 70.0f;
inline constexpr float kDiscShare = 0.11f;
inline constexpr float kDiscLeast = 30.0f;
inline constexpr float kDiscMost = 46.0f;
inline constexpr float kDiscReach = 1.1f;  // the click area, by share of the radius
inline constexpr int kHaloAlpha = 25;
inline constexpr double kHaloFloor = 0.1;  // the halo's pulse while recording
inline constexpr double kHaloDepth = 0.12;
inline constexpr double kHaloRate = 5.0;  // radians a second
inline constexpr float kHaloOver = 6.0f;
inline constexpr int kDiscSegments = 48;
inline constexpr uint8_t kDiscHoverAlpha = 0xe5;
inline constexpr uint8_t kDiscAlpha = 0xbf;
inline constexpr float kStopShare = 0.31f;
inline constexpr float kStopRounding = 3.0f;
inline constexpr float kDotShare = 0.36f;
inline constexpr int kDotSegments = 24;
inline constexpr float kHeadlineGap = 26.0f;
inline constexpr float kHeadlineSize = 16.0f;
inline constexpr float kDetailSize = 12.0f;
inline constexpr float kDetailDrop = 22.0f;
inline constexpr float kMeterShare = 0.5f;
inline constexpr float kMeterMost = 260.0f;
inline constexpr float kMeterTop = 44.0f;
inline constexpr float kMeterBottom = 48.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kSplitDrop = 92.0f;
inline constexpr float kSplitAbove = 34.0f;  // the split button's middle above the card's bottom
inline constexpr float kSplitHalf = 110.0f;
inline constexpr float kSplitHalfHeight = 21.0f;
inline constexpr float kErrorSize = 11.5f;
inline constexpr float kErrorRoom = 40.0f;
inline constexpr float kErrorTop = 8.0f;
inline constexpr float kErrorBottom = 24.0f;

// The file card: the dashed drop zone with its fan and texts, and Open.
inline constexpr float kZoneInset = 22.0f;
inline constexpr float kZoneTop = 30.0f;
inline constexpr float kZoneBottom = 74.0f;
inline constexpr float kZoneLine = 1.2f;
inline constexpr float kZoneFanRise = 22.0f;
inline constexpr float kZoneFan = 22.0f;
inline constexpr float kDropTitleSize = 15.0f;
inline constexpr float kDropTitleDrop = 14.0f;
inline constexpr float kDropNoteSize = 11.5f;
inline constexpr float kDropNoteDrop = 34.0f;
inline constexpr float kOpenHalf = 90.0f;
inline constexpr float kOpenTop = 55.0f;  // above the card's bottom
inline constexpr float kOpenBottom = 21.0f;

// The start page: two cards and their captions.
inline constexpr float kRecordShare = 0.58f;
inline constexpr float kCardGap = 14.0f;
inline constexpr float kCaptionShare = 0.14f;
inline constexpr float kCaptionLeast = 18.0f;
inline constexpr float kCaptionSize = 10.0f;
inline constexpr float kCaptionDrop = 5.0f;

// The drop overlay.
inline constexpr uint32_t kOverlay = rgb_word(0, 0, 0, 150);
inline constexpr float kOverlayRounding = 8.0f;
inline constexpr float kOverlayInset = 6.0f;
inline constexpr float kOverlayLine = 2.0f;
inline constexpr float kOverlayTextSize = 16.0f;

// The stem fan mark, by share of its size.
inline constexpr int kFanDimAlpha = 102;
inline constexpr float kFanOut = 0.9f;
inline constexpr float kFanBend = 0.1f;
inline constexpr float kFanPitch = 0.09f;
inline constexpr float kFanEndPitch = 0.3f;
inline constexpr float kFanStroke = 0.11f;
inline constexpr float kFanStrokeLeast = 1.4f;

}  // namespace vq::thessel_style::panel

namespace vq::thessel_style::stems {

using namespace palette;

// A stem's lane: the waveform's alpha, its shaping and the room it leaves.
inline constexpr int kWaveAlpha = 216;
inline constexpr int kMutedWaveAlpha = 45;
inline constexpr float kWaveCurve = 0.7f;
inline constexpr float kWaveRoom = 12.0f;
inline constexpr float kWaveShare = 0.46f;
inline constexpr float kWaveLeast = 0.5f;
inline constexpr float kLaneRounding = 6.0f;

// The level fader: track, fill, meter, the 0 dB tick and the thumb.
inline constexpr float kFaderInset = 16.0f;
inline constexpr float kFaderHalf = 8.0f;  // the fader's click area, half its height
inline constexpr float kTrackHalf = 2.0f;
inline constexpr float kTrackRounding = 2.0f;
inline constexpr int kFillAlpha = 191;
inline constexpr float kMeterTop = 5.0f;
inline constexpr float kMeterBottom = 7.0f;
inline constexpr int kMeterAlpha = 127;
inline constexpr float kZeroHalf = 0.5f;
inline constexpr float kZeroTop = 6.0f;
inline constexpr float kZeroBottom = 3.0f;
inline constexpr float kThumbHot = 7.0f;
inline constexpr float kThumb = 6.0f;
inline constexpr int kThumbSegments = 20;
inline constexpr float kThumbRing = 1.5f;

// The "Drag WAV" chip and the instrument link.
inline constexpr float kChipLeft = 16.0f;
inline constexpr float kChipRight = 112.0f;
inline constexpr float kChipHalf = 11.0f;
inline constexpr int kChipIdleAlpha = 20;
inline constexpr int kChipHotAlpha = 76;
inline constexpr int kChipAlpha = 45;
inline constexpr int kChipLineAlpha = 204;
inline constexpr int kChipIdleLineAlpha = 63;
inline constexpr int kChipIdleInkAlpha = 89;
inline constexpr float kChipRounding = 6.0f;
inline constexpr float kGripLeft = 28.0f;
inline constexpr float kChipTextSize = 13.0f;
inline constexpr float kChipTextLeft = 42.0f;
inline constexpr float kLinkSize = 11.5f;
inline constexpr float kLinkLeft = 122.0f;
inline constexpr float kLinkRoom = 6.0f;  // the link shows when it ends this far from the column's end
inline constexpr float kLinkPad = 3.0f;

// The ruler.
inline constexpr float kTickSize = 10.0f;
inline constexpr float kTickHalf = 0.5f;
inline constexpr float kTickTop = 15.0f;
inline constexpr float kTickBottom = 20.0f;
inline constexpr float kTickTextLeft = 3.0f;
inline constexpr float kTickTextDrop = 8.0f;
inline constexpr double kTickLeast = 70.0;  // pixels between ticks

// The bottom bar: Record again, Split another file, Clear, Split the new take and the hint.
inline constexpr float kBarHeight = 34.0f;
inline constexpr float kBarMiddle = 17.0f;
inline constexpr float kAgainRight = 150.0f;
inline constexpr float kOpenLeft = 158.0f;
inline constexpr float kOpenRight = 308.0f;
inline constexpr float kClearLeft = 316.0f;
inline constexpr float kClearRight = 406.0f;
inline constexpr float kSplitLeft = 422.0f;
inline constexpr float kSplitRight = 592.0f;
inline constexpr float kHeardLeft = 604.0f;
inline constexpr float kHeardSize = 12.0f;
inline constexpr float kHintSize = 11.5f;

// The M and S latches.
inline constexpr float kLatchRounding = 3.0f;
inline constexpr float kLatchTextSize = 11.5f;

// The rows: label column, lanes, the name, latches, fader and chip lines.
inline constexpr float kRowLeast = 40.0f;
inline constexpr float kRowsRoom = 88.0f;  // the ruler, the gaps and the bottom bar
inline constexpr float kColumnMost = 300.0f;
inline constexpr float kColumnLeast = 230.0f;
inline constexpr float kColumnShare = 0.24f;
inline constexpr float kLaneGap = 10.0f;
inline constexpr float kRowsTop = 20.0f;
inline constexpr float kRowGap = 8.0f;
inline constexpr float kNameMost = 26.0f;  // row top to the name line: at most, at least, by share
inline constexpr float kNameLeast = 16.0f;
inline constexpr float kNameShare = 0.3f;
inline constexpr float kFaderMost = 30.0f;
inline constexpr float kFaderLeast = 18.0f;
inline constexpr float kFaderShare = 0.28f;
inline constexpr float kChipLineMost = 28.0f;
inline constexpr float kChipLineLeast = 16.0f;
inline constexpr float kChipLineShare = 0.26f;
inline constexpr float kLoadingSize = 12.0f;
inline constexpr float kColumnRounding = 6.0f;
inline constexpr float kStripeWidth = 4.0f;
inline constexpr int kMutedStripeAlpha = 76;
inline constexpr float kStripeRounding = 2.0f;
inline constexpr float kNameSize = 16.0f;
inline constexpr float kNameLeft = 16.0f;
inline constexpr float kMuteLeft = 64.0f;  // left of the column's end
inline constexpr float kMuteRight = 40.0f;
inline constexpr float kSoloLeft = 34.0f;
inline constexpr float kSoloRight = 10.0f;
inline constexpr float kLatchHalf = 12.0f;
inline constexpr float kChipRowRoom = 10.0f;  // rows shorter past the chip line go without it
inline constexpr float kMessageDrop = 12.0f;
inline constexpr float kMessageInset = 12.0f;
inline constexpr float kMessageHalf = 9.0f;
inline constexpr float kMessageSize = 12.0f;

// The playhead.
inline constexpr float kPlayheadHalf = 0.75f;
inline constexpr float kPlayheadTop = 4.0f;
inline constexpr float kPlayheadPast = 24.0f;  // below the last row
inline constexpr float kHeadHalf = 5.0f;
inline constexpr float kHeadDepth = 6.0f;

}  // namespace vq::thessel_style::stems

namespace vq::thessel_style::widgets {

using namespace palette;

inline constexpr uint8_t kOffFillAlpha = 0x26;  // a disabled accent button
inline constexpr uint8_t kOffLineAlpha = 0x33;
inline constexpr uint32_t kAccentHover = hex_word(0xffffff);
inline constexpr float kButtonRounding = 5.0f;
inline constexpr float kAccentSize = 13.5f;
inline constexpr float kButtonSize = 12.0f;
inline constexpr float kHeadingFrom = 12.5f;  // text sizes above this take the heading face

}  // namespace vq::thessel_style::widgets
