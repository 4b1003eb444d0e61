// The vocal panels' colours and layout figures, one namespace per panel (voice, rider, resonance); their
// cards are the shared ones of card_style.h.
#pragma once

#include <cstdint>

namespace vq::vocal_style::voice {

inline constexpr uint32_t kPitchAccent = 0xff45a5e3;
inline constexpr uint32_t kFormantAccent = 0xffd87b9a;
inline constexpr uint32_t kSung = 0xffa3948a;
inline constexpr uint32_t kHarmonic = 0x59393430;
inline constexpr uint32_t kEnvelope = 0xcc82766e;
inline constexpr uint32_t kSeparator = 0xff35302c;

inline constexpr float kSideWidth = 250.0f;
inline constexpr float kPitchShare = 0.58f;  // the pitch graph's part of the graph area
inline constexpr float kGraphGap = 4.0f;     // each graph's edge from the split
inline constexpr float kNoteSize = 8.5f;
inline constexpr float kNoteInset = 4.0f;
inline constexpr float kNotesWidth = 32.0f;  // the note names' column, left of the traces
inline constexpr float kSungWidth = 1.4f;
inline constexpr float kOutWidth = 2.2f;
inline constexpr float kMarkerInset = 10.0f;  // the live marker left of the graph's right
inline constexpr float kMarkerWidth = 2.0f;
inline constexpr float kSungDot = 3.5f;
inline constexpr float kOutDot = 4.5f;
inline constexpr float kEnvelopeInset = 6.0f;
inline constexpr float kEnvelopeTop = 4.0f;  // below the plot's top
inline constexpr float kEnvelopeBottom = 12.0f;
inline constexpr float kFreqScaleSize = 8.5f;
inline constexpr float kShiftedHarmonicWidth = 1.5f;
inline constexpr float kEnvelopeWidth = 1.2f;
inline constexpr float kShiftedWidth = 2.0f;
inline constexpr float kHeroLeast = 34.0f;
inline constexpr float kHeroRoom = 80.0f;  // kept from half the side card's height
inline constexpr float kSeparatorInset = 10.0f;
inline constexpr float kWordDrop = 14.0f;  // the word under a hero knob
inline constexpr float kWordRoom = 9.0f;
inline constexpr float kWideToggle = 84.0f;
inline constexpr float kNarrowToggle = 64.0f;
inline constexpr float kToggleGap = 6.0f;
inline constexpr float kWideNote = 64.0f;
inline constexpr float kNarrowNote = 52.0f;
inline constexpr float kControlGap = 8.0f;
inline constexpr float kKeyCaptionDrop = 1.0f;
inline constexpr float kWideMode = 110.0f;
inline constexpr float kNarrowMode = 86.0f;
inline constexpr float kKnobsFromMost = 0.75f;

}  // namespace vq::vocal_style::voice

namespace vq::vocal_style::rider {

inline constexpr uint32_t kAmber = 0xff45a5e3;
inline constexpr uint32_t kGreen = 0xff8ab958;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kGateShade = 0x46000000;
inline constexpr uint32_t kInFillTop = 0x4c282421;
inline constexpr uint32_t kInFillBottom = 0x0f080707;
inline constexpr uint32_t kInLine = 0xb25e544d;
inline constexpr uint32_t kOutLine = 0xffc8b34f;
inline constexpr uint32_t kInLegend = 0xff86786f;
inline constexpr uint32_t kZeroLine = 0xff453e3a;

inline constexpr float kSideWidth = 170.0f;
inline constexpr float kHandleGrab = 6.0f;  // half height of a level handle
inline constexpr float kHotWidth = 2.0f;
inline constexpr float kGateWidth = 1.0f;
inline constexpr float kTargetWidth = 1.6f;
inline constexpr float kDash = 4.0f;
inline constexpr float kDashGap = 3.0f;
inline constexpr float kHandleCaptionInset = 8.0f;
inline constexpr float kHandleCaptionRise = 8.0f;
inline constexpr float kRideShare = 0.34f;  // the ride strip's part of the plot
inline constexpr float kRideLeast = 40.0f;
inline constexpr float kLevelGap = 1.0f;  // the level plot's bottom above the ride strip
inline constexpr float kScaleSize = 8.5f;
inline constexpr float kScaleInset = 4.0f;
inline constexpr float kScaleRise = 6.0f;
inline constexpr float kRideSwing = 0.46f;  // the ride's most of the strip's height each way
inline constexpr float kInWidth = 1.0f;
inline constexpr float kOutWidth = 1.6f;
inline constexpr float kRideWidth = 1.8f;
inline constexpr float kRideCaptionInset = 8.0f;
inline constexpr float kRideCaptionDrop = 9.0f;
inline constexpr float kHeroLeast = 36.0f;
inline constexpr float kHeroRoom = 122.0f;   // kept from the side card's height
inline constexpr float kHeroBottom = 62.0f;  // the hero knob's area above the side card's bottom
inline constexpr float kStateRise = 50.0f;
inline constexpr float kGainSize = 11.0f;
inline constexpr float kMeterTop = 38.0f;  // above the side card's bottom
inline constexpr float kMeterBottom = 28.0f;
inline constexpr float kChipTop = 26.0f;
inline constexpr float kChipBottom = 6.0f;
inline constexpr float kChipTextPad = 8.0f;  // the chip's room each side of its text
inline constexpr float kStatusGap = 10.0f;   // at least between the status and the ride readout
inline constexpr float kWideToggle = 110.0f;
inline constexpr float kNarrowToggle = 86.0f;
inline constexpr float kKnobsFromMost = 0.5f;

}  // namespace vq::vocal_style::rider

namespace vq::vocal_style::resonance {

inline constexpr uint32_t kCut = 0xff4a6ae0;
inline constexpr uint32_t kFocus = 0xff45a5e3;
inline constexpr uint32_t kWhite = 0xffffffff;
inline constexpr uint32_t kOutside = 0x5a000000;  // the plot outside the focus range
inline constexpr uint32_t kInFillTop = 0x331b1816;
inline constexpr uint32_t kInFillBottom = 0x07040303;
inline constexpr uint32_t kInLine = 0x99504843;
inline constexpr uint32_t kOutLine = 0xf2beaa4b;
inline constexpr uint32_t kCutFillTop = 0x8c293a7b;
inline constexpr uint32_t kCutFillBottom = 0x3f121a37;
inline constexpr uint32_t kDepthLine = 0x992c4086;
inline constexpr uint32_t kDepthText = 0xe5425fc9;
inline constexpr uint32_t kInLegend = 0xff86786f;
inline constexpr uint32_t kOutLegend = 0xffc8b34f;
inline constexpr uint32_t kMeterWell = 0xff100e0d;
inline constexpr uint32_t kMeterOutline = 0xff0c0b0a;

inline constexpr float kSideWidth = 170.0f;
inline constexpr float kEdgeGrab = 6.0f;  // half width of a focus edge's handle
inline constexpr float kEdgeWidth = 1.2f;
inline constexpr float kEdgeHotWidth = 2.0f;
inline constexpr float kEdgeCaptionGap = 5.0f;
inline constexpr float kEdgeCaptionRise = 34.0f;
inline constexpr float kFreqScaleSize = 8.5f;
inline constexpr float kSpectrumPerPoint = 0.5f;  // spectrum points per point of width
inline constexpr float kSpectrumLeast = 64.0f;
inline constexpr float kSpectrumMost = 560.0f;
inline constexpr float kSpectrumTilt = 4.5f;  // the analyser's tilt, dB per octave
inline constexpr float kInWidth = 1.0f;
inline constexpr float kOutWidth = 1.4f;
inline constexpr float kCutShare = 0.42f;  // the cut curve's most of the plot's height
inline constexpr float kCutWidth = 1.6f;
inline constexpr float kDepthWidth = 1.0f;
inline constexpr float kDepthDash = 4.0f;
inline constexpr float kDepthDashGap = 3.0f;
inline constexpr float kDepthTextSize = 9.0f;
inline constexpr float kDepthTextInset = 6.0f;
inline constexpr float kDepthTextDrop = 8.0f;
inline constexpr float kHeroBottom = 54.0f;  // the hero knob's area above the side card's bottom
inline constexpr float kHeroRoom = 60.0f;
inline constexpr float kHeroLeast = 36.0f;
inline constexpr float kStateRise = 40.0f;
inline constexpr float kCutNowSize = 10.0f;
inline constexpr float kMeterTop = 30.0f;  // above the side card's bottom
inline constexpr float kMeterBottom = 22.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kWideStereo = 220.0f;
inline constexpr float kNarrowStereo = 160.0f;
inline constexpr float kControlGap = 8.0f;
inline constexpr float kWideDelta = 70.0f;
inline constexpr float kNarrowDelta = 56.0f;
inline constexpr float kKnobsFromMost = 0.6f;

}  // namespace vq::vocal_style::resonance
