// The EQ panel's colours and layout figures: the band palette, then one namespace per piece (panel
// layout, graph, header and band strip, menu).
#pragma once

#include <array>
#include <cstdint>

namespace vq::eq_style {

// The eight band colours, cycled by band index.
inline constexpr std::array<uint32_t, 8> kBandPalette = {0xff45a5e3, 0xff94b857, 0xffef8d5b, 0xff6a6ad4,
                                                         0xffd87b9a, 0xffc8b34f, 0xffc08ad9, 0xff56c2a8};

}  // namespace vq::eq_style

namespace vq::eq_style::panel {

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideStrip = 52.0f;  // the band strip's height
inline constexpr float kNarrowStrip = 88.0f;
inline constexpr float kHeaderRaise = 1.0f;    // the header row's top above the margin
inline constexpr float kHeaderBottom = 21.0f;  // below the margin
inline constexpr float kHeaderCentre = 10.0f;
inline constexpr float kGraphTop = 29.0f;         // below the margin
inline constexpr float kStripGap = 8.0f;          // the graph to the strip
inline constexpr float kGraphTopRoom = 14.0f;     // free above the dB range
inline constexpr float kGraphBottomRoom = 20.0f;  // free below it
inline constexpr float kGraphRoom = kGraphTopRoom + kGraphBottomRoom;
inline constexpr float kHitRadius = 9.0f;      // reach of a dynamic handle
inline constexpr float kNearRadius = 12.0f;    // reach of a main handle
inline constexpr float kSelectedBonus = 2.0f;  // how much nearer the selected band counts
inline constexpr float kMenuWidth = 150.0f;    // the right-click menu's least width

}  // namespace vq::eq_style::panel

namespace vq::eq_style::graph {

inline constexpr uint32_t kGrey = 0xff7f756e;  // a bypassed band
inline constexpr uint32_t kBackground = 0xff100e0d;
inline constexpr uint32_t kGridLine = 0xff201c1a;
inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kGridLabel = 0xffa9a09a;
inline constexpr uint32_t kTotal = 0xffeaf1f4;
inline constexpr uint32_t kRightSide = 0xffc8b34f;
inline constexpr uint32_t kHandleDark = 0xff100e0d;
inline constexpr uint32_t kHandleNumber = 0xff121212;
inline constexpr uint32_t kListen = 0xff3cb8d9;
inline constexpr uint32_t kReadoutFill = 0xeb12100f;
inline constexpr uint32_t kReadoutText = 0xffe1dcd9;
inline constexpr uint32_t kHint1 = 0xffa9a09a, kHint2 = 0xff7f756e;
inline constexpr uint32_t kWhite = 0xffffffff, kBlack = 0xff000000;

// An analyser trace's look.
struct Trace {
  uint32_t top, bottom, line;
  float width;
};
inline constexpr Trace kPre = {0x28151311, 0x07040303, 0x723c3632, 1.0f};
inline constexpr Trace kPost = {0x33282410, 0x05040402, 0xd8a99843, 1.2f};

inline constexpr float kRounding = 4.0f;
inline constexpr float kClipInset = 1.0f;       // curves stay inside the graph's frame
inline constexpr float kCurveOverhang = 40.0f;  // how far a curve may run past the graph before clamping
inline constexpr float kScaleSize = 8.5f;       // the grids' figures
inline constexpr float kScaleInset = 5.0f;      // dB figures from the right edge
inline constexpr float kLabelRoom = 13.0f;      // a dB figure nearer the top than this sits below its line
inline constexpr float kLabelClear = 3.0f;      // ... counting the graph's outline and a gap below it
inline constexpr float kTopEndGap = 4.0f;       // the 20k label clear of the 10k label and the dB figures
inline constexpr float kRowGap = 1.0f;          // texts this far apart vertically do not share a row
inline constexpr float kLabelBelow = 7.5f;
inline constexpr float kLabelAbove = 6.5f;
inline constexpr float kGridWidth = 1.0f;
inline constexpr float kTraceStep = 2.0f;  // points between analyser samples
inline constexpr float kTraceLeast = 64.0f;
inline constexpr float kTraceMost = 640.0f;
inline constexpr float kTraceTilt = 4.5f;  // the analyser's tilt, dB per octave
inline constexpr float kCurveStep = 2.0f;  // points between curve samples
inline constexpr float kCurveLeast = 32.0f;
inline constexpr float kBandWidth = 1.0f;
inline constexpr float kBandSelectedWidth = 1.5f;
inline constexpr float kDynamicWidth = 1.0f;
inline constexpr float kDynamicDash = 3.0f;
inline constexpr float kDynamicDashGap = 3.0f;
inline constexpr float kLiveWidth = 1.6f;
inline constexpr float kRightSideWidth = 1.4f;
inline constexpr float kTotalGlowWidth = 5.0f;
inline constexpr float kTotalWidth = 2.0f;
inline constexpr float kLegendInset = 8.0f;
inline constexpr float kLegendDrop = 9.0f;
inline constexpr float kLegendGap = 12.0f;
inline constexpr float kHandleRadius = 8.0f;
inline constexpr float kHandleMarkedRadius = 9.0f;
inline constexpr float kHandleHalo = 5.0f;  // the selected band's halo past its handle
inline constexpr float kHandleRing = 10.0f;
inline constexpr float kHandleRingWidth = 1.5f;
inline constexpr float kHandleOutline = 1.0f;
inline constexpr float kBypassOutline = 1.5f;
inline constexpr float kStemWidth = 1.0f;  // main handle to dynamic handle
inline constexpr float kDiamond = 4.5f;    // half size of the selected band's dynamic handle
inline constexpr float kDiamondOutline = 1.5f;
inline constexpr float kDynamicDot = 2.5f;
inline constexpr float kLiveDot = 3.0f;
inline constexpr float kNumberSize = 9.5f;  // bands 1 to 9
inline constexpr float kNumberSmallSize = 8.0f;
inline constexpr float kPlaceGap = 4.0f;    // placement caption past the handle
inline constexpr float kListenDrop = 8.0f;  // LISTEN below the handle
inline constexpr float kReadoutSize = 10.0f;
inline constexpr float kReadoutPadX = 14.0f;
inline constexpr float kReadoutPadY = 8.0f;
inline constexpr float kReadoutInset = 4.0f;  // the box stays this far inside the graph
inline constexpr float kReadoutFlip = 30.0f;  // a handle nearer the top than this has its box below
inline constexpr float kReadoutBelow = 28.0f;
inline constexpr float kReadoutAbove = 26.0f;
inline constexpr float kReadoutRounding = 3.0f;
inline constexpr float kReadoutTextX = 7.0f;
inline constexpr float kReadoutTextY = 4.0f;
inline constexpr float kHintSize = 12.5f;
inline constexpr float kHintRise = 22.0f;  // above the 0 dB line
inline constexpr float kHintSmallSize = 10.5f;
inline constexpr float kHintSmallDrop = 5.0f;

}  // namespace vq::eq_style::graph

namespace vq::eq_style::strip {

inline constexpr uint32_t kCaptionGrey = 0xff7f756e;
inline constexpr uint32_t kTextGrey = 0xffa9a09a;
inline constexpr uint32_t kStripFill = 0xff272320;
inline constexpr uint32_t kOutline = 0xff0c0b0a;
inline constexpr uint32_t kButton = 0xff332e2a;
inline constexpr uint32_t kDeleteHovered = 0xff42436a;
inline constexpr uint32_t kDeleteMarkHovered = 0xffffffff;
inline constexpr uint32_t kBandNumber = 0xff121212;
inline constexpr uint32_t kRangeAccent = 0xff45a5e3;
inline constexpr uint32_t kPreAccent = 0xff86786f;
inline constexpr uint32_t kPostAccent = 0xffc8b34f;
inline constexpr uint32_t kAutoAccent = 0xff8ab958;
inline constexpr uint32_t kListenAccent = 0xff3cb8d9;
inline constexpr uint32_t kBypassAccent = 0xff3a7ac9;

// Sizes of the wide | narrow layouts.
struct Sizes {
  float range_w, range_gap, pill_w, out_w, group_gap, scale_w, auto_w;
  float row_offset, type_offset, type_w, freq_offset, freq_w, freq_advance, gain_w, gain_advance, slope_w,
      slope_advance, q_w, place_w, dyn_offset, dyn_w, dyn_advance, listen_w, bypass_w;
};
inline constexpr Sizes kWide = {132, 16, 44, 72, 14,  60, 78,  8,   30, 100, 110, 80,
                                90,  72, 82, 96, 106, 56, 150, 164, 62, 82,  50,  54};
inline constexpr Sizes kNarrow = {108, 8,  36, 62, 7,  52, 40,  6,   26, 80, 86, 66,
                                  72,  60, 66, 78, 84, 42, 136, 142, 56, 68, 24, 32};
// A wide panel too small for the wide strip row keeps one row in the narrow sizes (Bypass and Listen
// included), at the wide strip's row offset.
inline constexpr Sizes kCompact = [] {
  Sizes s = kNarrow;
  s.row_offset = kWide.row_offset;
  return s;
}();
inline constexpr float kPlaceOffsetWide = 70.0f;
inline constexpr float kPlaceOffsetCompact = 56.0f;  // the wide gap after the narrow Q field

inline constexpr float kCaptionGap = 7.0f;  // a header caption to its control
inline constexpr float kPillGap = 3.0f;     // Pre to Post
inline constexpr float kFieldCaptionGap = 6.0f;
inline constexpr float kRounding = 4.0f;
inline constexpr float kStripeWidth = 3.0f;  // the band's colour at the strip's left
inline constexpr float kInset = 12.0f;       // strip content from the graph's sides
inline constexpr float kBadgeRadius = 10.0f;
inline constexpr float kBadgeDrop = 22.0f;
inline constexpr float kBadgeSize = 10.0f;
inline constexpr float kCaptionIndent = 1.0f;
inline constexpr float kCaptionDrop = 5.0f;
inline constexpr float kControlTop = 12.0f;  // below the row's top
inline constexpr float kControlBottom = 36.0f;
inline constexpr float kValueDrop = 24.0f;  // a value text's centre below the row's top
inline constexpr float kValueSize = 10.5f;
inline constexpr float kNoteAdvance = 72.0f;
inline constexpr float kDeleteLeft = 34.0f;  // from the graph's right
inline constexpr float kDeleteRight = 10.0f;
inline constexpr float kButtonRounding = 3.0f;
inline constexpr float kButtonGap = 4.0f;
inline constexpr float kMarkHalf = 3.5f;  // the delete cross's strokes each way from the centre
inline constexpr float kMarkWidth = 1.4f;
inline constexpr float kSecondRow = 42.0f;  // narrow: the placement row below the first
inline constexpr float kNowRoom = 50.0f;    // room a readout (NOW, the note name) needs
inline constexpr float kHelpSize = 11.0f;
inline constexpr float kHelpRise = 9.0f;  // narrow: the help text above the centre, the hints below
inline constexpr float kCountSize = 10.0f;

}  // namespace vq::eq_style::strip

namespace vq::eq_style::menu {

inline constexpr uint32_t kAddHeading = 0xffa9a09a;

}  // namespace vq::eq_style::menu
