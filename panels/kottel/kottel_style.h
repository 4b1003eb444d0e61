// The Kottel page's colours and small drawing helpers, shared by its sections, then each drawing file's own
// colours and layout figures, one namespace per file.
// Index of sections: shared, colours and helpers, pad editor, page, knobs, browser, grid.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "panels/draw/fonts.h"
#include "panels/draw/painter.h"
#include "panels/kottel/kottel_panel.h"
#include "panels/theme/colour.h"

// [SECTION] shared
// The figures of the shared helpers below.
namespace vq::kottel_style::shared {

inline constexpr float kCaptionSize = 8.8f;
inline constexpr float kWellRounding = 4.0f;
inline constexpr float kWellOuterRounding = 5.0f;
inline constexpr float kWellOuterOut = 1.0f;  // the outer outline, outside the inner one

}  // namespace vq::kottel_style::shared

// [SECTION] colours and helpers
namespace vq::kottel {

inline constexpr uint32_t kAmber = rgb_word(242, 181, 68);
inline constexpr uint32_t kLight = rgb_word(217, 220, 225);
inline constexpr uint32_t kSoft = rgb_word(154, 160, 169);
inline constexpr uint32_t kGrey = rgb_word(110, 117, 127);
inline constexpr uint32_t kLine = rgb_word(30, 33, 38);
inline constexpr uint32_t kSection = rgb_word(16, 18, 21);
inline constexpr uint32_t kPage = rgb_word(10, 11, 13);
inline constexpr uint32_t kWell = rgb_word(13, 14, 16);
inline constexpr uint32_t kCell = rgb_word(23, 25, 29);
inline constexpr uint32_t kCellHover = rgb_word(33, 36, 41);
inline constexpr uint32_t kDark = rgb_word(23, 20, 14);
inline constexpr uint32_t kMuteColour = rgb_word(201, 122, 58);
inline constexpr uint32_t kSoloColour = rgb_word(217, 184, 60);
inline constexpr uint32_t kEdge = rgb_word(10, 11, 12);
inline constexpr uint32_t kEdgeOuter = rgb_word(38, 41, 46);

// ImGui's current font where a face was not baked (window-less frames).
inline ImFont* ui(const EditorFonts& f) { return f.body ? f.body : ImGui::GetFont(); }
inline ImFont* label_font(const EditorFonts& f) { return f.label ? f.label : ui(f); }
inline ImFont* mono(const EditorFonts& f) { return f.mono_small ? f.mono_small : ui(f); }

// A section caption: 8.8 points, letter-spaced, grey, left edge at x, centred on y.
inline ImVec4 caption(Painter& p, const EditorFonts& f, float x, float y, std::string_view text) {
  return p.text(label_font(f), kottel_style::shared::kCaptionSize, x, y, Align::Left, kGrey, text);
}

// Two outlines around a graph or strip.
inline void well_border(Painter& p, ImVec2 min, ImVec2 max) {
  using namespace kottel_style::shared;
  p.list()->AddRect(min, max, straight_alpha(kEdge), kWellRounding);
  p.list()->AddRect(ImVec2(min.x - kWellOuterOut, min.y - kWellOuterOut),
                    ImVec2(max.x + kWellOuterOut, max.y + kWellOuterOut), straight_alpha(kEdgeOuter),
                    kWellOuterRounding);
}

// Names of the header's mix selector, reused every frame.
inline std::vector<std::string>& mix_names_scratch() {
  static std::vector<std::string> names;
  return names;
}

void kottel_mark(Painter& p, ImVec2 centre, float d, uint32_t colour);

}  // namespace vq::kottel

// [SECTION] pad editor
namespace vq::kottel_style::pad_editor {

inline constexpr uint32_t kMidLine = rgb_word(37, 40, 45);
inline constexpr uint32_t kGraphZero = rgb_word(58, 62, 69);
inline constexpr uint32_t kHitShown = rgb_word(187, 142, 58);
inline constexpr uint32_t kHitShownEdge = rgb_word(242, 243, 245);
inline constexpr uint32_t kToggleOff = rgb_word(42, 46, 51);
inline constexpr uint32_t kToggleHover = rgb_word(54, 59, 66);
inline constexpr uint32_t kWhite = rgb_word(255, 255, 255);
inline constexpr uint32_t kRatioOff = rgb_word(74, 79, 87);
// A hit cell's channels: base plus ramp times its layer's brightness, hovered and at rest.
inline constexpr float kHitHoverRamp[3] = {209, 145, 27};
inline constexpr float kHitHoverBase[3] = {33, 36, 41};
inline constexpr float kHitRestRamp[3] = {219, 156, 39};
inline constexpr float kHitRestBase[3] = {23, 25, 29};
inline constexpr float kHitBrightSpan = 0.5f;  // brightness over the layers, past the least
inline constexpr float kHitBrightLeast = 0.18f;
inline constexpr float kHitUnpicked = 0.35f;  // a hit that one-hit mode does not play
inline constexpr float kHitHoverLift = 0.6f;
inline constexpr float kHitRestLift = 0.5f;
inline constexpr float kToggleOnTint = 0.3f;
inline constexpr float kToggleEdgeTint = 0.65f;
inline constexpr float kToggleTextTint = 0.35f;
inline constexpr uint32_t kPeakFillFade = 89u;  // the peaks' fill, times the line colour /255
inline constexpr float kFaintPeaksAlpha = 40.0f;
inline constexpr float kPeaksAlpha = 204.0f;
inline constexpr float kEqFillTopAlpha = 63.0f;
inline constexpr float kEqFillBottomAlpha = 5.0f;
inline constexpr float kRawVeilAlpha = 183.0f;

inline constexpr float kRounding = 3.0f;
inline constexpr float kWellRounding = 4.0f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kCurveWidth = 1.6f;
inline constexpr float kCaptionDrop = 5.5f;  // a section caption's centre below its row's top
inline constexpr float kLabelSize = 9.5f;

// The waveform view.
inline constexpr int kMostColumns = 1600;
inline constexpr float kPeakHeight = 0.94f;  // the peaks' most of the half height
inline constexpr float kWaveInsetX = 10.0f;
inline constexpr float kWaveInsetY = 16.0f;
inline constexpr float kNoSampleSize = 12.0f;
inline constexpr float kEnvelopeHeight = 0.47f;  // the envelope line's span, part of the view's height
inline constexpr float kStartGrab = 7.0f;        // half width of the start marker's handle
inline constexpr float kStartInset = 4.0f;
inline constexpr float kStartWidth = 1.5f;
inline constexpr float kStartFlag = 7.0f;
inline constexpr float kStartFlagDrop = 11.0f;
inline constexpr float kHitTextLeft = 22.0f;
inline constexpr float kTextDrop = 10.0f;
inline constexpr float kFileSize = 9.0f;
inline constexpr double kMostTicks = 9.0;
inline constexpr float kTickTop = 6.0f;  // above the view's bottom
inline constexpr float kTickBottom = 2.0f;
inline constexpr float kTickWidth = 1.0f;
inline constexpr float kTickTextSize = 8.5f;
inline constexpr float kTickTextGap = 3.0f;
inline constexpr float kTickTextRise = 9.0f;

// The layers and hits strip.
inline constexpr float kStripCaptionLeft = 10.0f;
inline constexpr float kStripCaptionDrop = 12.5f;
inline constexpr float kModesLeft = 178.0f;  // from the strip's right
inline constexpr float kModesRight = 8.0f;
inline constexpr float kModesTop = 3.0f;
inline constexpr float kModesBottom = 21.0f;
inline constexpr float kModesHintGap = 8.0f;
inline constexpr float kStripInset = 8.0f;
inline constexpr float kCellsTop = 26.0f;
inline constexpr float kCellInset = 1.0f;
inline constexpr float kCellsHeight = 28.0f;
inline constexpr float kCellGap = 2.0f;
inline constexpr float kCellRounding = 2.0f;
inline constexpr float kRangeTextFrom = 54.0f;    // a cell this wide and
inline constexpr float kRangeTextHeight = 11.0f;  // this tall shows its velocity range
inline constexpr float kRangeTextSize = 8.5f;
inline constexpr float kRangeTextLeft = 5.0f;
inline constexpr float kAxisSize = 8.5f;
inline constexpr float kAxisRise = 10.0f;

// Toggles.
inline constexpr float kToggleTextShare = 0.56f;
inline constexpr float kToggleTextLeast = 9.0f;
inline constexpr float kToggleTextMost = 11.0f;

// The sound sections.
inline constexpr float kDividerLeft = 6.0f;  // a group's divider left of its first knob
inline constexpr float kDividerRight = 5.0f;
inline constexpr float kDividerInset = 4.0f;
inline constexpr float kCaptionLeft = 2.0f;
inline constexpr float kKnobsDrop = 14.0f;  // a knob row below its caption's row top
inline constexpr float kGroupGap = 12.0f;
inline constexpr float kRowGap = 4.0f;
inline constexpr float kPlaysGap = 18.0f;  // envelope knobs to the PLAYS column
inline constexpr float kPlaysDividerLeft = 9.0f;
inline constexpr float kPlaysDividerRight = 8.0f;
inline constexpr float kPlaysCaptionLeft = 6.0f;
inline constexpr float kPlaysMost = 420.0f;
inline constexpr float kPlaysGaps = 8.0f;
inline constexpr float kModeTop = 16.0f;
inline constexpr float kModeBottom = 38.0f;
inline constexpr float kTogglesRoom = 12.0f;  // the two gaps between the three toggles
inline constexpr float kTogglesGap = 8.0f;    // the mode selector to the toggles
inline constexpr float kToggleGap = 6.0f;
inline constexpr float kChokeCaptionY = 58.0f;
inline constexpr float kChokeLeft = 86.0f;
inline constexpr float kChokeShare = 1.4f;  // the choke list's right, times the selector's width
inline constexpr float kChokeTop = 48.0f;
inline constexpr float kChokeBottom = 68.0f;

// The processing sections.
inline constexpr float kEqLeft = 2.0f;
inline constexpr float kEqTop = 16.0f;
inline constexpr float kEqShare = 0.28f;
inline constexpr float kEqLeast = 180.0f;
inline constexpr float kEqMost = 300.0f;
inline constexpr float kEqBottom = 4.0f;
inline constexpr float kEqInset = 2.0f;
inline constexpr float kEqInsets = 4.0f;  // both sides
inline constexpr float kEqHeadroom = 6.0f;
inline constexpr float kEqHandleGrab = 8.0f;
inline constexpr float kEqHandleHot = 5.5f;
inline constexpr float kEqHandle = 4.5f;
inline constexpr int kEqHandleSegments = 16;
inline constexpr float kEqReadoutSize = 9.0f;
inline constexpr float kEqReadoutRise = 12.0f;
inline constexpr float kEqReadoutGap = 5.0f;
inline constexpr float kProcessRoom = 140.0f;  // the processing row's width past its knob cells
inline constexpr float kProcessCellLeast = 1.0f;
inline constexpr float kProcessKnobShare = 0.9f;
inline constexpr float kProcessKnobLeast = 24.0f;
inline constexpr float kProcessLeft = 16.0f;
inline constexpr float kProcessDividerLeft = 8.0f;
inline constexpr float kProcessDividerRight = 7.0f;
inline constexpr float kProcessDividerTop = 2.0f;
inline constexpr float kProcessCaptionLeft = 4.0f;
inline constexpr float kProcessGroupGap = 14.0f;
inline constexpr float kCompressorExtra = 16.0f;  // room for the GR meter
inline constexpr float kGrMeterLeft = 4.0f;
inline constexpr float kGrMeterRight = 12.0f;
inline constexpr float kGrMeterRise = 2.0f;
inline constexpr float kGrMeterFoot = 10.0f;
inline constexpr float kGrMeterScale = 12.0f;  // dB at the meter's top
inline constexpr float kGrTextLeft = 8.0f;
inline constexpr float kGrTextDrop = 8.0f;
inline constexpr float kRatioOffRise = 8.0f;
inline constexpr float kCharacterGap = 4.0f;
inline constexpr float kCharacterRight = 2.0f;
inline constexpr float kCharacterLeast = 20.0f;
inline constexpr float kCharacterHalf = 10.0f;
inline constexpr float kCharacterCaptionLeft = 2.0f;
inline constexpr float kCharacterCaptionRise = 7.0f;
inline constexpr float kRawOut = 2.0f;
inline constexpr float kRawTextSize = 11.5f;
inline constexpr float kRawBoxPad = 24.0f;
inline constexpr float kRawBoxHalf = 13.0f;
inline constexpr float kRawBoxHeight = 26.0f;

// The header.
inline constexpr float kButtonTextSize = 11.0f;
inline constexpr float kButtonPad = 18.0f;
inline constexpr float kButtonTop = 2.0f;
inline constexpr float kButtonBottom = 24.0f;
inline constexpr float kButtonGap = 6.0f;
inline constexpr float kHeaderMiddle = 13.0f;
inline constexpr float kNameSize = 14.0f;
inline constexpr float kNameLeft = 2.0f;
inline constexpr float kNoteSize = 10.0f;
inline constexpr float kNoteGap = 10.0f;
inline constexpr float kGroupTextGap = 12.0f;

// The editor's areas.
inline constexpr float kWaveTop = 32.0f;
inline constexpr float kWaveShare = 0.26f;
inline constexpr float kWaveLeast = 140.0f;
inline constexpr float kWaveMost = 240.0f;
inline constexpr float kAreaGap = 8.0f;
inline constexpr float kStripHeight = 72.0f;
inline constexpr float kControlsTop = 80.0f;  // below the strip's top
inline constexpr float kControlsLeast = 40.0f;
inline constexpr float kControlsInset = 8.0f;
inline constexpr float kControlsBottom = 6.0f;
inline constexpr float kColumnsRoom = 36.0f;
inline constexpr float kRowsRoom = 16.0f;
inline constexpr float kRowLeast = 78.0f;
inline constexpr float kKnobRoom = 52.0f;  // a row's height past its knob
inline constexpr float kKnobLeast = 24.0f;
inline constexpr float kKnobMost = 40.0f;
inline constexpr float kInsetRoom = 44.0f;
inline constexpr float kInsetShare = 0.4f;

}  // namespace vq::kottel_style::pad_editor

// [SECTION] page
namespace vq::kottel_style::page {

inline constexpr uint32_t kNameBoxOpen = rgb_word(78, 64, 39);
inline constexpr uint32_t kRawVeil = rgb_word(12, 13, 15);
inline constexpr float kRawVeilAlpha = 127.0f;
inline constexpr uint32_t kMeterHot = rgb_word(224, 85, 69);
inline constexpr uint32_t kMeterWarm = rgb_word(216, 194, 74);
inline constexpr uint32_t kMeterCool = rgb_word(76, 184, 124);
inline constexpr float kMeterHotFrom = 0.7f;
inline constexpr float kMeterWarmFrom = 0.35f;
inline constexpr float kMeterFloorDb = 48.0f;

inline constexpr float kLabelSize = 9.5f;
inline constexpr float kRounding = 3.0f;

// Meter and pad light ballistics, per frame.
inline constexpr float kMeterFall = 0.88f;
inline constexpr float kReductionFall = 0.9f;
inline constexpr float kGlowFall = 0.86f;
inline constexpr float kRingGain = 1.6f;
inline constexpr double kFlashSeconds = 0.25;  // an audition's flash
inline constexpr double kFlashRate = 4.0;

// The card of a kit that is not installed.
inline constexpr float kCardRoom = 40.0f;
inline constexpr float kCardMost = 460.0f;
inline constexpr float kCardHeight = 132.0f;
inline constexpr float kCardRounding = 5.0f;
inline constexpr float kCardInset = 18.0f;
inline constexpr float kCardTitleSize = 12.5f;
inline constexpr float kCardLoadingSize = 13.0f;
inline constexpr float kCardTitleDrop = 26.0f;
inline constexpr float kCardTextSize = 11.0f;
inline constexpr float kCardTextDrop = 46.0f;
inline constexpr float kCardLineStep = 16.0f;    // between the lines of a card's text
inline constexpr float kCardButtonRise = 46.0f;  // above the card's bottom
inline constexpr float kCardButtonHeight = 28.0f;
inline constexpr float kBrowseWidth = 112.0f;
inline constexpr float kRetryWidth = 96.0f;
inline constexpr float kBrowseLeft = 104.0f;  // past the retry button's left
inline constexpr float kErrorTop = 42.0f;
inline constexpr float kErrorBottom = 58.0f;
inline constexpr float kErrorSize = 10.5f;
inline constexpr float kTrackTop = 42.0f;  // above the card's bottom
inline constexpr float kTrackBottom = 34.0f;
inline constexpr float kTrackRounding = 4.0f;
inline constexpr float kSizeRise = 20.0f;

// The narrow layout.
inline constexpr float kGridShare = 0.56f;
inline constexpr float kGridAspect = 1.5f;  // the grid's most width, in heights
inline constexpr float kGap = 8.0f;
inline constexpr float kNameHeight = 18.0f;
inline constexpr float kNameSize = 12.5f;
inline constexpr float kKnobRoom = 154.0f;
inline constexpr float kKnobLeast = 18.0f;
inline constexpr float kKnobMost = 32.0f;
inline constexpr float kFirstRow = 24.0f;
inline constexpr float kRowExtra = 34.0f;  // a knob row's height past its knob
inline constexpr float kRowGap = 4.0f;
inline constexpr float kBusRoom = 14.0f;  // room the GLUE and ROOM knobs need past their row
inline constexpr float kBusSpacing = 62.0f;
inline constexpr float kBusDrop = 2.0f;
inline constexpr float kHintRise = 6.0f;

// Section frames.
inline constexpr float kFrameCaptionLeft = 10.0f;
inline constexpr float kFrameCaptionDrop = 12.5f;
inline constexpr float kFrameInset = 8.0f;
inline constexpr float kFrameTop = 24.0f;
inline constexpr float kFrameBottom = 6.0f;

// The page.
inline constexpr float kMargin = 8.0f;
inline constexpr float kMargins = 16.0f;  // both sides
inline constexpr float kBodyTop = 44.0f;
inline constexpr float kWideFrom = 760.0f;
inline constexpr float kPickSize = 12.0f;
inline constexpr float kLeftShare = 0.4f;
inline constexpr float kLeftLeast = 380.0f;
inline constexpr float kLeftMost = 600.0f;
inline constexpr float kMixerHeight = 148.0f;  // with two mics or more
inline constexpr float kNoMixer = 8.0f;
inline constexpr float kGridLeast = 60.0f;
inline constexpr float kBusHeight = 250.0f;
inline constexpr float kMixerTop = 258.0f;  // below the bus's top

// The mark.
inline constexpr float kMarkRingAlpha = 0.35f;
inline constexpr int kMarkSegments = 32;
inline constexpr float kMarkRingWidth = 1.0f;
inline constexpr float kMarkFillAlpha = 0.18f;
inline constexpr float kMarkLineWidth = 1.3f;
inline constexpr float kMarkDotAlpha = 0.75f;
inline constexpr float kMarkDotPitch = 0.3f;  // of the radius
inline constexpr float kMarkDotDrop = 0.65f;
inline constexpr float kMarkDot = 1.1f;

// The header.
inline constexpr float kHeaderRight = 8.0f;
inline constexpr float kHeaderMiddle = 23.0f;
inline constexpr float kMarkLeft = 22.0f;
inline constexpr float kMarkSize = 30.0f;
inline constexpr float kPrevLeft = 42.0f;
inline constexpr float kNextLeft = 66.0f;
inline constexpr float kChipTop = 11.0f;
inline constexpr float kStepWidth = 22.0f;
inline constexpr float kChipHeight = 24.0f;
inline constexpr float kNameShare = 0.26f;
inline constexpr float kNameLeast = 150.0f;
inline constexpr float kNameMost = 260.0f;
inline constexpr float kNameLeft = 92.0f;
inline constexpr float kNameTextLeft = 9.0f;
inline constexpr float kNameTextRight = 22.0f;
inline constexpr float kArrowLeft = 14.5f;  // the name box's arrow, from its right
inline constexpr float kArrowRight = 7.5f;
inline constexpr float kArrowMiddle = 11.0f;
inline constexpr float kArrowRise = 1.5f;
inline constexpr float kArrowDrop = 2.5f;
inline constexpr float kAfterName = 10.0f;
inline constexpr float kMixTop = 12.0f;
inline constexpr float kMixWidth = 118.0f;
inline constexpr float kMixHeight = 22.0f;
inline constexpr float kMixGap = 6.0f;
inline constexpr float kVeilInset = 1.0f;
inline constexpr float kAfterMix = 12.0f;
inline constexpr float kMeterWidth = 54.0f;
inline constexpr float kMeterTop = 14.0f;
inline constexpr float kSecondMeterTop = 24.0f;
inline constexpr float kMeterHeight = 8.0f;
inline constexpr float kMeterRounding = 2.0f;
inline constexpr float kRightStart = 66.0f;  // the right texts' start, from the right edge
inline constexpr float kLinkMarkLeft = 12.0f;
inline constexpr float kLinkMarkSize = 14.0f;
inline constexpr float kAfterLink = 36.0f;
inline constexpr float kCharWidth = 5.9f;    // a right text's width per character
inline constexpr float kRightLeast = 96.0f;  // the room right texts leave after the left ones
inline constexpr float kRightGap = 14.0f;
inline constexpr float kAboutLeast = 80.0f;
inline constexpr float kAboutGap = 10.0f;
inline constexpr float kAboutTop = 8.0f;
inline constexpr float kAboutBottom = 38.0f;
inline constexpr float kAboutSize = 11.0f;

}  // namespace vq::kottel_style::page

// [SECTION] knobs
namespace vq::kottel_style::knobs {

inline constexpr uint32_t kValueHot = rgb_word(255, 255, 255);

inline constexpr float kTextSize = 9.5f;
inline constexpr float kLineWidth = 1.0f;

// A knob's texts and the mark of an edit over the mix.
inline constexpr float kLabelDrop = 9.0f;  // below the knob's edge
inline constexpr float kValueDrop = 22.0f;
inline constexpr float kEditDot = 2.5f;

// Pad knob rows.
inline constexpr float kCellRoom = 40.0f;  // a cell's most width past its knob
inline constexpr float kKnobDrop = 2.0f;

// The kit bus.
inline constexpr float kRowRoom = 24.0f;  // the first row's width left to the GR meter
inline constexpr float kFirstRowY = 17.0f;
inline constexpr float kFirstKnob = 30.0f;
inline constexpr float kMeterLeft = 10.0f;  // from the right
inline constexpr float kMeterRight = 2.0f;
inline constexpr float kMeterTop = 2.0f;
inline constexpr float kMeterBottom = 40.0f;
inline constexpr float kMeterScale = 12.0f;  // dB at the top
inline constexpr float kGrLeft = 6.0f;
inline constexpr float kGrDrop = 49.0f;
inline constexpr float kFirstRule = 66.0f;
inline constexpr float kEqShare = 0.6f;
inline constexpr float kSecondRowY = 87.0f;
inline constexpr float kSecondKnob = 26.0f;
inline constexpr float kRoundRobinsGap = 10.0f;
inline constexpr float kRoundRobinsDrop = 76.0f;
inline constexpr float kModesTop = 86.0f;
inline constexpr float kModesBottom = 108.0f;
inline constexpr float kSecondRule = 132.0f;
inline constexpr float kThirdRowY = 153.0f;
inline constexpr float kThirdKnob = 24.0f;

// The mic mixer.
inline constexpr float kMicKnobShare = 0.3f;  // of a mic's column
inline constexpr float kMicKnobMost = 38.0f;
inline constexpr float kMicKnobRoom = 58.0f;
inline constexpr float kMicKnobLeast = 22.0f;
inline constexpr float kDividerInset = 2.0f;
inline constexpr float kNameSize = 11.5f;
inline constexpr float kNameLeft = 10.0f;
inline constexpr float kNameDrop = 8.0f;
inline constexpr float kMuteLeft = 30.0f;  // from the column's right
inline constexpr float kMuteRight = 8.0f;
inline constexpr float kMuteHeight = 17.0f;
inline constexpr float kMicKnobsTop = 26.0f;
inline constexpr float kLevelAt = 0.3f;  // of the column
inline constexpr float kPanAt = 0.72f;
inline constexpr float kPanSize = 0.8f;  // of the level knob

}  // namespace vq::kottel_style::knobs

// [SECTION] browser
namespace vq::kottel_style::browser {

inline constexpr uint32_t kField = rgb_word(18, 19, 21);
inline constexpr uint32_t kFocus = rgb_word(158, 115, 48);
inline constexpr float kFocusAlpha = 178.0f;
inline constexpr uint32_t kSelected = rgb_word(51, 44, 31);
inline constexpr uint32_t kHover = rgb_word(35, 38, 42);

inline constexpr float kRounding = 3.0f;
inline constexpr float kLabelSize = 9.5f;
inline constexpr float kInset = 8.0f;  // from the frame's edges

// Icons.
inline constexpr float kIconLineLeast = 1.2f;  // an icon line's width: its scale times the share, clamped
inline constexpr float kIconLineShare = 1.5f;
inline constexpr float kIconLineMost = 2.2f;
inline constexpr float kIconUnit = 20.0f;  // the box an icon's scale 1 fills
inline constexpr float kIconLeast = 0.75f;
inline constexpr float kIconMost = 1.5f;

// The top row.
inline constexpr float kTitleLeft = 10.0f;
inline constexpr float kTitleDrop = 12.5f;
inline constexpr float kCloseLeft = 64.0f;  // from the right
inline constexpr float kCloseTop = 4.0f;
inline constexpr float kCloseBottom = 22.0f;
inline constexpr float kListLeft = 158.0f;  // the tabs, list and details right of the frame's left
inline constexpr float kTabsRight = 378.0f;
inline constexpr float kRowTop = 24.0f;  // tabs and search
inline constexpr float kRowBottom = 46.0f;

// The search field.
inline constexpr float kSearchLeft = 388.0f;
inline constexpr float kGlassLeft = 5.0f;
inline constexpr float kGlassHalf = 8.0f;
inline constexpr float kGlassWidth = 16.0f;
inline constexpr float kGlassShift = 1.2f;
inline constexpr float kGlassRadius = 4.3f;
inline constexpr int kGlassSegments = 16;
inline constexpr float kInputLeft = 412.0f;
inline constexpr float kInputHalf = 8.0f;
inline constexpr float kInputRight = 30.0f;
inline constexpr float kInputLeast = 10.0f;
inline constexpr float kClearLeft = 27.0f;  // from the right
inline constexpr float kClearRight = 11.0f;
inline constexpr float kClearInset = 2.0f;

// The category column.
inline constexpr float kCategoryTop = 54.0f;
inline constexpr float kCategoryBottom = 78.0f;
inline constexpr float kCategoryPitch = 26.0f;
inline constexpr float kCategoryRight = 148.0f;
inline constexpr float kCategoryMark = 2.0f;
inline constexpr float kCategorySize = 11.5f;
inline constexpr float kCategoryTextLeft = 10.0f;

// The kit list.
inline constexpr float kRowHeight = 44.0f;
inline constexpr float kRowInset = 1.0f;
inline constexpr float kMarkLeft = 8.0f;
inline constexpr float kMarkRight = 11.0f;
inline constexpr float kMarkTop = 10.0f;
inline constexpr float kMarkBottom = 34.0f;
inline constexpr float kMarkRounding = 1.0f;
inline constexpr float kNameLeft = 20.0f;
inline constexpr float kNameDrop = 14.0f;
inline constexpr float kNameSize = 12.5f;
inline constexpr float kTextGap = 10.0f;
inline constexpr float kAboutTop = 24.0f;
inline constexpr float kAboutRight = 130.0f;
inline constexpr float kAboutBottom = 4.0f;
inline constexpr float kAboutSize = 10.5f;
inline constexpr float kSizeRight = 12.0f;
inline constexpr float kProgressLeft = 122.0f;  // from the row's right
inline constexpr float kProgressTop = 26.0f;
inline constexpr float kProgressBottom = 31.0f;
inline constexpr float kProgressWidth = 110.0f;
inline constexpr float kProgressRounding = 2.0f;
inline constexpr float kFailedDrop = 36.0f;
inline constexpr float kListFoot = 80.0f;  // the room under the list for details and saving
inline constexpr float kListRounding = 4.0f;
inline constexpr float kEmptySize = 11.5f;
inline constexpr float kClipInset = 1.0f;
inline constexpr float kThumbLeast = 24.0f;
inline constexpr float kThumbLeft = 12.0f;
inline constexpr float kThumbRight = 8.0f;
inline constexpr float kThumbRounding = 2.0f;

// The details and the save field.
inline constexpr float kDetailsTop = 72.0f;  // above the frame's bottom
inline constexpr float kHintSize = 11.0f;
inline constexpr float kHintRise = 58.0f;
inline constexpr float kDetailNameDrop = 9.0f;
inline constexpr float kDetailAboutTop = 19.0f;
inline constexpr float kDetailAboutBottom = 37.0f;
inline constexpr float kDetailAboutSize = 11.0f;
inline constexpr float kDetailsRight = 148.0f;
inline constexpr float kCreditTop = 38.0f;
inline constexpr float kCreditBottom = 56.0f;
inline constexpr float kActionLeft = 134.0f;  // from the right
inline constexpr float kActionTop = 14.0f;
inline constexpr float kActionBottom = 42.0f;
inline constexpr float kErrorTop = 44.0f;
inline constexpr float kErrorBottom = 62.0f;
inline constexpr float kErrorSize = 10.0f;
inline constexpr float kSaveTitleLeft = 10.0f;
inline constexpr float kSaveTitleRise = 67.0f;
inline constexpr float kSaveFieldTop = 60.0f;  // above the frame's bottom
inline constexpr float kSaveFieldBottom = 38.0f;
inline constexpr float kSaveRight = 148.0f;
inline constexpr float kSaveInputLeft = 6.0f;
inline constexpr float kSaveInputTop = 3.0f;
inline constexpr float kSaveInputPad = 12.0f;
inline constexpr float kSaveButtonTop = 32.0f;
inline constexpr float kSaveButtonBottom = 10.0f;

}  // namespace vq::kottel_style::browser

// [SECTION] grid
namespace vq::kottel_style::grid {

inline constexpr uint32_t kSelectedEdge = rgb_word(242, 221, 183);
inline constexpr float kGlowTint = 0.72f;  // a pad's fill towards amber at full glow
inline constexpr float kStripeAlpha = 140.0f;
inline constexpr float kSilencedStripeAlpha = 38.0f;
inline constexpr float kEdgeLeast = 0.2f;  // an edge's brightness, rising with the glow
inline constexpr float kEdgeGlow = 0.6f;
inline constexpr float kEdgeRamp[3] = {212, 148, 30};  // its channels: base plus ramp times the brightness
inline constexpr float kEdgeBase[3] = {30, 33, 38};
inline constexpr float kDarkTextFrom = 0.55f;  // glow from which a pad's texts turn dark
inline constexpr float kDarkDotAlpha = 191.0f;
inline constexpr float kGreyDotAlpha = 204.0f;
inline constexpr float kYoursAlpha = 229.0f;

inline constexpr float kRounding = 3.0f;
inline constexpr float kLabelSize = 9.5f;

inline constexpr float kBankWidth = 26.0f;
inline constexpr float kBanksRight = 10.0f;
inline constexpr float kBanksTop = 4.0f;
inline constexpr float kBanksBottom = 22.0f;
inline constexpr float kPadsRoom = 18.0f;  // the three gaps between four pads
inline constexpr float kPadGap = 6.0f;
inline constexpr float kStripeInset = 1.0f;
inline constexpr float kStripeTop = 2.0f;  // above the pad's bottom
inline constexpr float kDropWidth = 2.0f;
inline constexpr float kSelectedWidth = 1.5f;
inline constexpr float kTallFrom = 52.0f;  // pad height from which the note, hits and badges show
inline constexpr float kNameLeft = 8.0f;
inline constexpr float kNameRight = 6.0f;
inline constexpr float kNameTop = 3.0f;
inline constexpr float kNameBottom = 22.0f;
inline constexpr float kNameSize = 12.0f;
inline constexpr float kSmallNameSize = 10.5f;
inline constexpr float kNoteSize = 9.0f;
inline constexpr float kNoteRise = 13.0f;
inline constexpr float kDotsRight = 9.0f;
inline constexpr float kDotPitch = 5.0f;
inline constexpr float kDotRadius = 1.5f;
inline constexpr float kBadgeRight = 8.0f;
inline constexpr float kBadgeWidth = 13.0f;
inline constexpr float kBadgeTop = 5.0f;
inline constexpr float kBadgeBottom = 18.0f;
inline constexpr float kBadgeRounding = 2.0f;
inline constexpr float kBadgeSize = 9.0f;
inline constexpr float kBadgePitch = 16.0f;
inline constexpr float kYoursFrom = 90.0f;  // pad width from which YOUR SAMPLE shows
inline constexpr float kYoursDrop = 30.0f;
inline constexpr float kDropTextDrop = 4.0f;

}  // namespace vq::kottel_style::grid
