// The colours and layout figures of the effect panels' shared pieces: the centre-zero meter, the knob card
// frame, then the rack panel's, one namespace for its card and rows, one for the pictures in its well.
#pragma once

#include <cstdint>

// The centre-zero meter several families draw.
namespace vq::fx_style::meter {

inline constexpr uint32_t kWell = 0xff100e0d;
inline constexpr uint32_t kCentre = 0xff7f756e;
inline constexpr uint32_t kOutline = 0xff0c0b0a;

inline constexpr float kBarInset = 1.0f;  // the bar inside the well
inline constexpr float kRounding = 2.0f;
inline constexpr float kLineWidth = 1.0f;

}  // namespace vq::fx_style::meter

// The knob card along a panel's bottom and the area above it (the chorus and imager panels).
namespace vq::fx_style::knob_card {

inline constexpr float kWideFrom = 780.0f;  // frame width from which the wide layout applies
inline constexpr float kWideMargin = 12.0f;
inline constexpr float kNarrowMargin = 8.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 30.0f;
inline constexpr float kCardExtra = 42.0f;  // the knob card's height past a knob
inline constexpr float kCardGap = 8.0f;     // the area above to the card
inline constexpr float kCardTop = 10.0f;    // card top to the knob row's top
inline constexpr float kRounding = 4.0f;

}  // namespace vq::fx_style::knob_card

namespace vq::fx_style::rack {

inline constexpr uint32_t kAccent = 0xff6a6ad4;
inline constexpr uint32_t kTitle = 0xffa9a09a;
inline constexpr uint32_t kRowLabel = 0xff7f756e;

inline constexpr float kWideFrom = 700.0f;  // content width past which the knobs are large
inline constexpr float kWideKnob = 46.0f;
inline constexpr float kNarrowKnob = 32.0f;
inline constexpr float kKnobSpacing = 70.0f;  // most room between knob centres, past a knob
inline constexpr float kKnobsTop = 42.0f;     // the knob row, below the content's top
inline constexpr float kRowsBelowKnobs = 44.0f;
inline constexpr float kCardMargin = 10.0f;
inline constexpr float kCardRounding = 5.0f;
inline constexpr float kTitleBarLeft = 19.0f;  // the accent bar before the title, from the frame's corner
inline constexpr float kTitleBarRight = 22.0f;
inline constexpr float kTitleBarTop = 18.0f;
inline constexpr float kTitleBarBottom = 27.0f;
inline constexpr float kTitleBarRounding = 1.0f;
inline constexpr float kTitleLeft = 27.0f;
inline constexpr float kTitleMiddle = 22.5f;
inline constexpr float kContentInset = 18.0f;
inline constexpr float kContentTop = 34.0f;
inline constexpr float kContentBottom = 16.0f;
inline constexpr float kAboutHeight = 30.0f;  // the about line under the title
inline constexpr float kAboutSize = 11.0f;
inline constexpr float kRowHeight = 22.0f;  // a choice or switch row
inline constexpr float kRowStep = 28.0f;
inline constexpr float kRowLabelInset = 2.0f;
inline constexpr float kRowLabelMiddle = 11.0f;
inline constexpr float kRowControlsLeft = 78.0f;  // a row's controls start past its label
inline constexpr float kFieldRight = 148.0f;
inline constexpr float kSegmentsRoomLeft = 80.0f;  // the content width segments leave
inline constexpr float kSegmentWidth = 86.0f;
inline constexpr float kSwitchStep = 96.0f;
inline constexpr float kSwitchWidth = 90.0f;
inline constexpr float kWellGap = 34.0f;        // the last row's top to the picture well
inline constexpr float kLeastWell = 70.0f;      // a well no taller than this is not drawn
inline constexpr float kPictureInsetX = 14.0f;  // the picture inside its well
inline constexpr float kPictureInsetY = 22.0f;

}  // namespace vq::fx_style::rack

// The pictures in the rack panel's well, one per kind that has one.
namespace vq::fx_style::rack_visuals {

inline constexpr uint32_t kZeroLine = 0xff453e3a;
inline constexpr uint32_t kGrid = 0xff2d2825;
inline constexpr uint32_t kFaintGrid = 0xff201c1a;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kCaption = 0xff7f756e;
inline constexpr uint32_t kLowBand = 0xff6a6ad4;  // the squash's three bands
inline constexpr uint32_t kMidBand = 0xff45a5e3;
inline constexpr uint32_t kHighBand = 0xffc8b34f;
inline constexpr uint32_t kLifted = 0xff8ab958;  // a band's live gain: lifted or squeezed
inline constexpr uint32_t kSqueezed = 0xff4a6ae0;
inline constexpr uint32_t kBandCurveAlpha = 178;
inline constexpr uint32_t kPlayhead = 0x7f7f7f7f;
inline constexpr uint32_t kHalo = 0xb2b2b2b2;  // the shimmer's pitched-up halo
inline constexpr uint32_t kTailHeld = 0xffc8b34f;
inline constexpr uint32_t kTailLive = 0xff7cb84c;
inline constexpr uint32_t kNowFillTop = 0x23232323;  // under the auto-wah's filter as it is now
inline constexpr uint32_t kNowFillBottom = 0x02020202;
inline constexpr uint32_t kPartialIn = 0x99504843;   // the shifter's partials before the shift
inline constexpr float kLevelFill = 0.28f;           // alphas of the accent
inline constexpr float kLevelFillFollowing = 0.08f;  // following the sidechain key, the bar's curve fades
inline constexpr float kLevelFillBottom = 0.03f;
inline constexpr float kLevelLine = 1.0f;
inline constexpr float kLevelLineFollowing = 0.35f;
inline constexpr float kTailFill = 0.25f;
inline constexpr float kTailFillBottom = 0.02f;
inline constexpr float kTravelAlpha = 0.07f;  // the auto-wah's travel from the low to the high cutoff
inline constexpr float kTravelEndAlpha = 0.5f;
inline constexpr float kTransferBandAlpha = 0.16f;

inline constexpr float kLineWidth = 1.0f;
inline constexpr float kCaptionInset = 8.0f;
inline constexpr float kCaptionDrop = 10.0f;
inline constexpr float kBandTextSize = 10.0f;
inline constexpr float kBandTextDrop = 6.0f;
inline constexpr float kBandGap = 12.0f;  // between the squash's band graphs
inline constexpr float kBandCurveWidth = 1.5f;
inline constexpr float kGainBarHalf = 5.0f;
inline constexpr float kGainBarRounding = 2.0f;
inline constexpr float kLevelWidth = 2.0f;
inline constexpr float kLevelDot = 4.0f;
inline constexpr int kLevelDotSegments = 16;
inline constexpr float kScaleSize = 9.0f;
inline constexpr float kScaleInset = 3.0f;
inline constexpr float kScaleRise = 8.0f;
inline constexpr float kTailWidth = 2.0f;
inline constexpr float kHaloWidth = 1.5f;
inline constexpr float kTailMeterLeft = 10.0f;  // the live tail level, from the well's right
inline constexpr float kTailMeterRight = 5.0f;
inline constexpr float kTailMeterRounding = 2.0f;
inline constexpr float kFreqScaleSize = 8.5f;
inline constexpr float kTravelEndWidth = 1.2f;
inline constexpr float kNowWidth = 2.0f;
inline constexpr float kPartialReach = 0.8f;  // the first partial's height, by share of the well's
inline constexpr float kPartialInWidth = 2.0f;
inline constexpr float kPartialOutWidth = 2.5f;
inline constexpr float kPartialDot = 3.0f;
inline constexpr int kPartialDotSegments = 12;
inline constexpr float kTransferWidthShare =
    0.8f;  // the distortion's curve, by share of the well's shorter side
inline constexpr float kTransferHeightShare = 0.5f;
inline constexpr float kTransferClip = 1.1f;  // the curve's most output, in full scales
inline constexpr float kIdentityWidth = 1.0f;
inline constexpr float kTransferWidth = 2.0f;
inline constexpr float kUsedWidth = 3.0f;

}  // namespace vq::fx_style::rack_visuals
