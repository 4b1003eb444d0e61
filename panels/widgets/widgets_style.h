// The shared controls' colours and layout figures: one namespace per drawing file (the themed controls,
// the knobs with their step and curve kinds, the links).
#pragma once

#include <cstdint>

namespace vq::widgets_style::controls {

// The key focus ring, outside the control.
inline constexpr float kFocusGap = 1.5f;
inline constexpr float kFocusWidthHalf = 0.75f;
inline constexpr uint32_t kFocusRing = 0xbf347caa;
inline constexpr float kFocusRounding = 4.0f;
inline constexpr float kFocusWidth = 1.5f;

// The selected look: the accent mixed into the neutral face, the outline and lifted for the text.
inline constexpr float kSelectedFill = 0.3f;
inline constexpr float kSelectedOutline = 0.65f;
inline constexpr float kSelectedText = 0.35f;

// Buttons: the secondary (grey) and primary (amber) faces and how far hovering moves them.
inline constexpr float kHoverSeconds = 0.08f;
inline constexpr int kSecondaryR = 42, kSecondaryG = 46, kSecondaryB = 51;
inline constexpr int kSecondaryHoverR = 12, kSecondaryHoverG = 13, kSecondaryHoverB = 15;
inline constexpr int kSecondaryTextR = 217, kSecondaryTextG = 220, kSecondaryTextB = 225;
inline constexpr int kSecondaryTextHoverR = 38, kSecondaryTextHoverG = 35, kSecondaryTextHoverB = 30;
inline constexpr float kPrimaryLift = 0.14f;  // toward white at full hover
inline constexpr int kPrimaryR = 227, kPrimaryG = 165, kPrimaryB = 69;
inline constexpr int kPrimaryHoverR = 28, kPrimaryHoverG = 90, kPrimaryHoverB = 186;
inline constexpr uint32_t kPrimaryText = 0xff0e1417;
inline constexpr uint32_t kDisabledFace = 0xff272320;
inline constexpr uint32_t kDisabledText = 0xff574f4a;
inline constexpr float kPressDarken = 0.18f;
inline constexpr float kRounding = 3.0f;
inline constexpr float kLargeFrom = 34.0f;  // button height from which the larger text applies
inline constexpr float kLargeText = 12.5f;
inline constexpr float kText = 11.5f;

// Pills, chips and segmented strips: the text follows the height between two sizes.
inline constexpr float kTextShare = 0.56f;
inline constexpr float kChipTextShare = 0.62f;
inline constexpr float kSmallestText = 9.0f;
inline constexpr float kLargestText = 11.0f;
inline constexpr float kChipRounding = 2.0f;
inline constexpr float kChipPressDarken = 0.2f;
inline constexpr float kChipHoverLift = 0.12f;

// The dropdown: label inset, arrow.
inline constexpr float kLabelLeft = 7.0f;
inline constexpr float kLabelRight = 14.0f;
inline constexpr float kLabelSize = 11.0f;
inline constexpr float kArrowRight = 9.0f;
inline constexpr int kArrowHalf = 3;
inline constexpr float kArrowTop = 1.5f;
inline constexpr float kArrowTip = 2.5f;

// The segmented strip.
inline constexpr uint32_t kStripWell = 0xff151312;
inline constexpr int kSegmentInset = 1;
inline constexpr float kSegmentRounding = 2.0f;
inline constexpr float kSegmentTextRoom = 2.0f;  // least room beside a label that fits its segment

// The parameter field: caption above, the value box and its edit state.
inline constexpr float kCaptionLeft = 1.0f;
inline constexpr float kCaptionDrop = 5.0f;
inline constexpr float kCaptionHeight = 12.0f;
inline constexpr float kEditPadX = 2.0f;
inline constexpr float kEditPadY = 0.0f;
inline constexpr float kValueSize = 10.5f;

// The text field.
inline constexpr float kFieldPadX = 6.0f;

}  // namespace vq::widgets_style::controls

namespace vq::widgets_style::knob {

// The dial: track, value arc, the tick at the origin, and the cap with its pointer, by share of the size.
inline constexpr float kArcShare = 0.075f;
inline constexpr float kArcThinnest = 2.0f;
inline constexpr float kArcThickest = 3.5f;
inline constexpr float kArcInset = 0.5f;
inline constexpr uint32_t kTrackEdge = 0xff0e0c0b;
inline constexpr uint32_t kTrack = 0xff352f2b;
inline constexpr float kTrackInner = 1.0f;   // the track's face inside its edge
inline constexpr float kLeastSpan = 0.015f;  // radians under which the value shows as a tick
inline constexpr float kActiveLift = 0.18f;
inline constexpr float kTickMix = 0.3f;
inline constexpr float kTickWidth = 1.5f;
inline constexpr float kCapGap = 2.5f;  // between the arc and the cap
inline constexpr float kShadowGrowth = 0.5f;
inline constexpr float kShadowDrop = 1.0f;
inline constexpr uint32_t kShadow = 0x78000000;
inline constexpr uint32_t kCapActive = 0xff4e4641;
inline constexpr uint32_t kCap = 0xff3f3834;
inline constexpr float kRimInset = 0.5f;
inline constexpr uint32_t kRim = 0xff584f4a;
inline constexpr float kRimWidth = 1.0f;
inline constexpr float kFaceInset = 3.0f;
inline constexpr uint32_t kFaceActive = 0xff3a3430;
inline constexpr uint32_t kFace = 0xff2f2a27;
inline constexpr float kPointerFrom = 0.34f;
inline constexpr float kPointerInset = 1.5f;
inline constexpr uint32_t kPointerActive = 0xffffffff;
inline constexpr uint32_t kPointer = 0xffe1dcd9;
inline constexpr float kPointerShare = 0.05f;
inline constexpr float kPointerThinnest = 1.5f;
inline constexpr float kPointerThickest = 2.2f;

// The caption and value under a knob.
inline constexpr float kCaptionDrop = 9.0f;
inline constexpr float kValueDrop = 22.0f;
inline constexpr float kValueSize = 9.5f;
inline constexpr uint32_t kValueActive = 0xffffffff;

// The hero knob: caption and value above the dial.
inline constexpr float kHeroCaption = 10.0f;
inline constexpr float kHeroValue = 30.0f;
inline constexpr float kHeroDial = 46.0f;   // the dial's top below the column's top
inline constexpr float kHeroSmall = 60.0f;  // dial size up to which the smaller value applies
inline constexpr float kHeroValueSmall = 14.0f;
inline constexpr float kHeroValueLarge = 18.0f;

// The step knobs: the beats knob's larger caption and value.
inline constexpr float kBeatsCaptionDrop = 10.0f;
inline constexpr float kBeatsValueDrop = 24.0f;
inline constexpr float kBeatsValueSize = 11.0f;
inline constexpr float kBeatsValueLift = 0.55f;

// The curve knob, prominent or plain.
inline constexpr float kProminentCaptionDrop = 10.0f;
inline constexpr float kProminentValueDrop = 24.0f;
inline constexpr float kPlainValueDrop = 21.0f;
inline constexpr float kProminentValueSize = 11.0f;
inline constexpr float kProminentValueLift = 0.55f;

}  // namespace vq::widgets_style::knob

namespace vq::widgets_style::links {

inline constexpr float kSize = 11.0f;
inline constexpr float kReach = 2.0f;  // the click area past the text
inline constexpr float kUnderline = 1.0f;

}  // namespace vq::widgets_style::links
