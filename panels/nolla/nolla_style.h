// The Nolla panel's colours and layout figures: the shared palette, then one namespace per drawing file
// (the frame with its header, buttons and record button; the body's notes view and empty state; the
// footer).
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"

// Words with red in the low byte, premultiplied.
namespace vq::nolla_style::palette {

inline constexpr uint32_t kFill = hex_word(0x12161f), kLine = hex_word(0x212733),
                          kAccent = hex_word(0x4c7dff), kAccentHover = hex_word(0x618dff),
                          kQuiet = hex_word(0x333c4c), kLabel = hex_word(0x959eae), kDim = hex_word(0x5d6678),
                          kBright = hex_word(0xeceef3), kRed = hex_word(0xf04a4a);
inline constexpr uint32_t kOrange = 0xFFFF7D4Cu;  // the audio side: the mark, the open card, the drop
inline constexpr uint32_t kTitle = 0xFFF3EEECu;
inline constexpr uint32_t kSoftText = 0xFFAE9E95u;
inline constexpr uint32_t kMuted = 0xFF78665Du;
inline constexpr uint32_t kRule = 0xFF332721u;  // the body's outline, octave and bar lines

// The label styles: small (letter-spaced) and section.
inline constexpr float kSmallLabelSize = 8.8f;
inline constexpr float kSmallLabelSpacing = 1.5f;
inline constexpr float kSectionLabelSize = 9.5f;
inline constexpr float kSectionLabelSpacing = 0.9f;

}  // namespace vq::nolla_style::palette

namespace vq::nolla_style::panel {

using namespace palette;

// The header: the mark (three lines, a drop and its head), the title, the subtitle and the status.
inline constexpr float kHeaderMiddle = 17.0f;
inline constexpr uint32_t kMarkLines = 0x72723822u;
inline constexpr float kMarkLineDrops[] = {20.0f, 23.5f, 27.0f};
inline constexpr float kMarkLineLeft = 1.0f;
inline constexpr float kMarkLineRight = 23.0f;
inline constexpr float kMarkLineWidth = 1.0f;
inline constexpr float kDropTipX = 15.0f;
inline constexpr float kDropTipY = 7.0f;
inline constexpr float kDropRight = 18.9f;
inline constexpr float kDropLeft = 11.1f;
inline constexpr float kDropBase = 15.0f;
inline constexpr float kDropHeadY = 16.0f;
inline constexpr float kDropHeadRadius = 4.0f;
inline constexpr int kDropHeadSegments = 16;
inline constexpr float kTitleLeft = 32.0f;
inline constexpr float kSubtitleGap = 10.0f;
inline constexpr float kSubtitleSize = 12.0f;
inline constexpr float kStatusGap = 18.0f;
inline constexpr float kStatusTop = 9.0f;
inline constexpr float kStatusBottom = 25.0f;
inline constexpr float kStatusSize = 12.0f;

// The drop overlay over the body.
inline constexpr uint32_t kOverlayFill = 0x96000000u;
inline constexpr uint32_t kOverlayText = 0xFFE1DCD9u;
inline constexpr float kOverlayRounding = 8.0f;
inline constexpr float kOverlayInset = 6.0f;
inline constexpr float kOverlayLineWidth = 2.0f;
inline constexpr float kOverlayTextSize = 16.0f;

// Buttons.
inline constexpr uint32_t kPrimaryText = hex_word(0xffffff);
inline constexpr float kButtonRounding = 6.0f;
inline constexpr float kButtonLineWidth = 1.0f;
inline constexpr float kButtonTextSize = 12.0f;
inline constexpr float kFocusOver = 2.5f;  // the key focus ring, outside the button
inline constexpr float kFocusRounding = 8.0f;
inline constexpr float kFocusWidth = 1.5f;

// The record button: a disc, its ring and the mark (square while capturing, pulsing while armed).
inline constexpr uint32_t kRecordHover = hex_word(0x2a1a1e);
inline constexpr uint32_t kRecordFace = hex_word(0x1e1519);
inline constexpr int kRecordSegments = 48;
inline constexpr int kRedR = 0xf0, kRedGB = 0x4a;  // the red's channels
inline constexpr int kRingAlpha = 178;             // the idle ring: the red at this alpha, premultiplied
inline constexpr float kRingInset = 1.0f;
inline constexpr float kRingWidth = 2.0f;
inline constexpr float kMarkShare = 0.42f;  // of the radius
inline constexpr float kStopRounding = 2.0f;
inline constexpr double kPulseRate = 4.0;  // radians a second
inline constexpr double kPulseDepth = 0.45;
inline constexpr double kPulseFloor = 0.55;
inline constexpr int kMarkSegments = 32;
inline constexpr float kRecordFocusOver = 3.0f;
inline constexpr float kRecordFocusWidth = 1.5f;

// The notes' colour by velocity: dark blue to blue up to kNoteBend, then toward pale blue (the steps are
// each ramp's channel changes).
inline constexpr double kNoteBend = 0.6;
inline constexpr double kNoteHighSpan = 0.4;  // the velocities above the bend
inline constexpr int kNoteLowR = 36, kNoteLowG = 63, kNoteLowB = 168;
inline constexpr int kNoteLowToR = 40, kNoteLowToG = 62, kNoteLowToB = 87;
inline constexpr int kNoteHighR = 76, kNoteHighG = 125, kNoteHighB = 255;
inline constexpr int kNoteHighToR = 80, kNoteHighToG = 63;

// The pitch rows the notes view shows: the notes' range with a margin, at least kLeastRows, else these.
inline constexpr int kEmptyLowest = 45;
inline constexpr int kEmptyHighest = 75;
inline constexpr int kPitchMargin = 3;
inline constexpr int kLeastRows = 24;

// The frame: content inset, body card and footer.
inline constexpr float kWideFrom = 980.0f;  // panel width from which the wide layout applies
inline constexpr float kWideInset = 16.0f;
inline constexpr float kNarrowInset = 12.0f;
inline constexpr float kWideFooter = 124.0f;
inline constexpr float kNarrowFooter = 116.0f;
inline constexpr float kBodyTop = 40.0f;
inline constexpr float kBodyGap = 12.0f;  // body to the footer
inline constexpr uint32_t kBodyFill = 0xFF1A120Fu;
inline constexpr float kBodyRounding = 6.0f;
inline constexpr float kBodyLineWidth = 1.0f;

}  // namespace vq::nolla_style::panel

namespace vq::nolla_style::view {

using namespace palette;

// The notes view: key column, rows, bar and beat lines, the audio behind and the notes.
inline constexpr float kViewLeft = 40.0f;  // room for the key column
inline constexpr float kViewTop = 22.0f;   // room for the bar numbers
inline constexpr float kViewRight = 8.0f;
inline constexpr float kViewBottom = 6.0f;
inline constexpr uint32_t kBlackRow = 0x38000000u;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kKeyLeft = 4.0f;
inline constexpr float kKeyRight = 3.0f;  // left of the view
inline constexpr float kKeyInset = 0.5f;
inline constexpr uint32_t kBlackKey = 0xFF271E1Au;
inline constexpr uint32_t kWhiteKey = 0xFF3E322Cu;
inline constexpr float kKeyRounding = 1.0f;
inline constexpr float kLabelLeast = 7.0f;  // rows lower than this go without octave labels
inline constexpr float kLabelShare = 0.8f;  // of the row height
inline constexpr float kLabelSmallest = 8.5f;
inline constexpr float kLabelLargest = 9.5f;
inline constexpr float kLabelGap = 6.0f;
inline constexpr int kEveryBarFrom = 40;  // pixels a bar from which every bar is numbered
inline constexpr int kEveryOtherFrom = 18;
inline constexpr int kEveryFourthFrom = 8;
inline constexpr float kBarSize = 9.5f;
inline constexpr float kBarLeft = 4.0f;
inline constexpr float kBarTop = 11.0f;
inline constexpr uint32_t kMinorBar = 0x7217110Fu;
inline constexpr double kBeatsFrom = 120.0;  // pixels a bar from which beats show
inline constexpr uint32_t kBeat = 0x4C0F0C0Au;
inline constexpr float kWaveShare = 0.42f;  // of the view's height
inline constexpr uint32_t kLiveWave = 0x8C292984u;
inline constexpr float kHeadWidth = 1.5f;
inline constexpr uint32_t kWave = 0xFF57443Au;
inline constexpr float kNoteInset = 0.5f;
inline constexpr float kNoteLeast = 2.0f;      // shortest note drawn
inline constexpr float kNoteRoundFrom = 6.0f;  // row height from which notes are rounded and outlined
inline constexpr float kNoteRounding = 2.0f;
inline constexpr float kThinNoteRounding = 1.0f;
inline constexpr uint32_t kNoteOutline = 0x2D2D2D2Du;
inline constexpr float kNoteOutlineWidth = 1.0f;
inline constexpr float kHoverSlack = 1.0f;
inline constexpr float kPlayheadTop = 2.0f;
inline constexpr float kPlayheadWidth = 1.5f;

// The empty state: lines across, the record and open cards with their hints.
inline constexpr uint32_t kStaff = 0xB2241B17u;
inline constexpr float kStaffOffsets[] = {-40.0f, -20.0f, 0.0f, 20.0f, 40.0f};  // from the middle
inline constexpr float kStaffInset = 24.0f;
inline constexpr float kStaffWidth = 1.0f;
inline constexpr float kCardShare = 0.34f;  // of the width
inline constexpr float kCardLeast = 240.0f;
inline constexpr float kCardMost = 360.0f;
inline constexpr float kCardHeightShare = 0.62f;
inline constexpr float kCardHeightLeast = 170.0f;
inline constexpr float kCardHeightMost = 230.0f;
inline constexpr uint32_t kCardFill = 0xF41E1511u;
inline constexpr float kCardRounding = 10.0f;
inline constexpr double kCardLineAlpha = 89.0;  // the accent outline, of 255
inline constexpr float kCardLineWidth = 1.0f;
inline constexpr float kHintRoom = 36.0f;
inline constexpr float kHintSize = 11.0f;
inline constexpr float kHintLine = 13.0f;
inline constexpr float kHintAt = 0.82f;   // of the card's height
inline constexpr float kCardGap = 12.0f;  // half the gap between the cards
inline constexpr float kIconAt = 0.36f;
inline constexpr float kIconRadius = 30.0f;
inline constexpr float kCardTitleAt = 0.66f;
inline constexpr float kCardTitleSize = 16.0f;
inline constexpr float kOpenReach = 36.0f;  // half the open icon's click area
inline constexpr uint32_t kOpenHover = 0xFF36221Au;
inline constexpr uint32_t kOpenFace = 0xFF2B1B15u;
inline constexpr int kOpenSegments = 48;
inline constexpr float kOpenRing = 29.0f;
inline constexpr float kOpenRingWidth = 2.0f;
inline constexpr float kArrowTop = 12.0f;  // the down arrow and its tray
inline constexpr float kArrowTip = 6.0f;
inline constexpr float kArrowHalf = 7.0f;
inline constexpr float kArrowBarb = 1.0f;
inline constexpr float kTrayHalf = 11.0f;
inline constexpr float kTrayDrop = 12.0f;
inline constexpr float kArrowWidth = 2.2f;

}  // namespace vq::nolla_style::view

namespace vq::nolla_style::footer {

using namespace palette;

// The footer card and its columns.
inline constexpr float kWideTransport = 214.0f;  // the record and open column
inline constexpr float kNarrowTransport = 186.0f;
inline constexpr float kWideMidi = 230.0f;
inline constexpr float kNarrowMidi = 200.0f;
inline constexpr float kWideKnob = 44.0f;
inline constexpr float kNarrowKnob = 38.0f;
inline constexpr float kRounding = 8.0f;
inline constexpr float kLineWidth = 1.0f;
inline constexpr float kInset = 14.0f;
inline constexpr float kRecordX = 44.0f;
inline constexpr float kRecordRise = 8.0f;
inline constexpr float kRecordRadius = 26.0f;
inline constexpr float kRecordWordRise = 16.0f;
inline constexpr float kButtonsLeft = 84.0f;
inline constexpr float kOpenTop = 14.0f;
inline constexpr float kOpenBottom = 42.0f;
inline constexpr float kPlayRoom = 70.0f;  // the transport width the play and hear buttons leave
inline constexpr float kPlayGap = 3.0f;    // half the gap between play and hear
inline constexpr float kPlayTop = 48.0f;
inline constexpr float kPlayBottom = 76.0f;
inline constexpr float kHearGap = 6.0f;
inline constexpr float kProgressTop = 82.0f;
inline constexpr float kProgressBottom = 86.0f;
inline constexpr float kProgressRounding = 2.0f;
inline constexpr float kColumnGap = 9.0f;  // column edge to the rule between columns
inline constexpr float kRuleRight = 10.0f;
inline constexpr float kRuleLeft = 8.0f;
inline constexpr float kControlsGap = 18.0f;
inline constexpr float kSnapShare = 0.36f;
inline constexpr float kSnapLeast = 170.0f;
inline constexpr float kSnapMost = 250.0f;
inline constexpr float kKnobsGap = 12.0f;
inline constexpr float kKnobColumns = 4.0f;  // three knobs and the range strip
inline constexpr float kKnobTop = 16.0f;
inline constexpr float kRangeColumn = 3.5f;
inline constexpr float kRangeRoom = 10.0f;

// The MIDI column: the drag tile, Save MIDI and Open in Velquor.
inline constexpr float kTileTop = 12.0f;
inline constexpr float kTileBottom = 52.0f;
inline constexpr uint32_t kTileIdle = rgb_word(0x06, 0x0a, 0x14, 0x14);
inline constexpr uint32_t kTileIdleLine = rgb_word(0x13, 0x1f, 0x3f, 0x3f);
inline constexpr uint32_t kTileIdleText = rgb_word(0x4c, 0x4d, 0x4f, 0x59);
inline constexpr uint32_t kTileHover = rgb_word(0x17, 0x25, 0x4c, 0x4c);
inline constexpr uint32_t kTile = rgb_word(0x0d, 0x16, 0x2d, 0x2d);
inline constexpr uint32_t kTileLine = rgb_word(0x3d, 0x64, 0xcc, 0xcc);
inline constexpr uint32_t kTileText = hex_word(0xd9dce1);
inline constexpr float kTileRounding = 6.0f;
inline constexpr float kTileLineWidth = 1.0f;
inline constexpr float kGripLeft = 12.0f;  // the grip's two columns of dots
inline constexpr float kGripRight = 17.0f;
inline constexpr float kGripPitch = 5.0f;
inline constexpr float kGripDot = 1.4f;
inline constexpr int kGripSegments = 8;
inline constexpr float kTileTextSize = 13.0f;
inline constexpr float kTileTextLeft = 26.0f;
inline constexpr float kSaveTop = 60.0f;
inline constexpr float kSaveBottom = 88.0f;
inline constexpr float kSaveGap = 3.0f;  // half the gap between the two buttons
inline constexpr float kDroppedRise = 14.0f;
inline constexpr float kDroppedCentre = 4.4f;

// The range strip.
inline constexpr float kStripInset = 4.0f;
inline constexpr float kStripTop = 18.0f;
inline constexpr float kStripBottom = 34.0f;
inline constexpr uint32_t kStrip = hex_word(0x1b202b);
inline constexpr float kStripRounding = 2.0f;
inline constexpr uint32_t kStripChosen = rgb_word(0x2a, 0x45, 0x8c, 0x8c);
inline constexpr float kOctaveHalf = 0.5f;
inline constexpr uint32_t kOctave = rgb_word(0x09, 0x0a, 0x0f, 0xcc);
inline constexpr float kStripReachTop = 12.0f;
inline constexpr float kStripReachBottom = 40.0f;
inline constexpr float kRangeCaption = 49.0f;
inline constexpr float kRangeTextSize = 9.5f;
inline constexpr float kRangeText = 62.0f;

// The grid snap: caption, the strip of choices and the strength slider.
inline constexpr float kSnapCaption = 16.0f;
inline constexpr float kSnapTop = 26.0f;
inline constexpr float kSnapBottom = 52.0f;
inline constexpr float kStrengthCaption = 72.0f;
inline constexpr float kTrackLeft = 64.0f;
inline constexpr float kTrackTop = 69.0f;
inline constexpr float kTrackRight = 40.0f;
inline constexpr float kTrackBottom = 75.0f;
inline constexpr float kTrackRounding = 3.0f;
inline constexpr float kHandleRadius = 6.0f;
inline constexpr int kHandleSegments = 16;
inline constexpr float kStrengthTextSize = 10.0f;
inline constexpr float kReachX = 6.0f;  // the slider's click area past its track
inline constexpr float kReachY = 8.0f;

}  // namespace vq::nolla_style::footer
