// The editor's faces and toolkit theme: the point size each face is baked at, the mono and medium face
// choice by size, and the toolkit's metrics and colours (#rrggbb).
#pragma once

#include <cstdint>

namespace vq::draw_style::faces {

// Sizes here are before scaling: install_editor_fonts bakes at size times scale and sets the
// global font scale to 1/scale, so at scale 2 this face is baked at 24 and still drawn as 12.
inline constexpr float kBody = 12.0f;
inline constexpr float kSmall = 10.0f;
inline constexpr float kButton = 11.5f;
inline constexpr float kHeading = 15.0f;
// The one face baked with extra letter spacing.
inline constexpr float kLabel = 9.5f;
inline constexpr float kFooter = 11.0f;
inline constexpr float kMono = 11.0f;
inline constexpr float kMonoSmall = 8.5f;
inline constexpr float kMonoLarge = 17.0f;
inline constexpr float kDisplay = 48.0f;
// This and kStrongTitle are baked only when the semibold file opens, with no symbol font merged
// in.
inline constexpr float kMark = 13.0f;
inline constexpr float kStrongTitle = 20.0f;
inline constexpr float kMediumSmall = 10.0f;
inline constexpr float kMedium = 12.0f;
inline constexpr float kMediumTitle = 17.0f;
inline constexpr float kSerif = 34.0f;
inline constexpr float kSerifSmall = 20.0f;

// Which bake a size asks for.
inline constexpr float kMonoSmallBelow = 10.0f;
// With kMonoSmallBelow this splits sizes in mono_font: 9.9 takes the 8.5 bake, 10 up to just under
// 15 the 11 bake, and 15 the 17 bake.
inline constexpr float kMonoLargeFrom = 15.0f;
inline constexpr float kMediumSmallBelow = 11.0f;
// Below this size the medium bakes hold only ASCII and the ellipsis; the title bake also has
// accented, Greek and Cyrillic letters, so names a user gives need at least 13.5.
inline constexpr float kMediumTitleFrom = 13.5f;

}  // namespace vq::draw_style::faces

namespace vq::draw_style::toolkit {

inline constexpr float kItemSpacingX = 6.0f, kItemSpacingY = 4.0f;
inline constexpr float kFramePaddingX = 8.0f, kFramePaddingY = 3.0f;
inline constexpr float kWindowPadding = 8.0f;
inline constexpr float kScrollbarSize = 7.0f;
inline constexpr float kSmallRounding = 3.0f;  // frames, grabs, tabs and scrollbars
inline constexpr float kLargeRounding = 5.0f;  // windows, children and popups
inline constexpr float kFrameBorder = 0.0f;
// Also used for popups.
inline constexpr float kWindowBorder = 1.0f;
inline constexpr float kGrabMinSize = 10.0f;

// Colours carry no alpha: the theme takes red, green and blue from the low three bytes, so this is
// 217, 220, 225, and opacity is passed separately.
inline constexpr uint32_t kText = 0xd9dce1;
inline constexpr uint32_t kTextDisabled = 0x9aa0a9;
inline constexpr uint32_t kWindowBg = 0x202327;
inline constexpr uint32_t kChildBg = 0x191b1e;
inline constexpr uint32_t kPopupBg = 0x202327;
inline constexpr uint32_t kBorder = 0x3a3f46;
// Invisible, since the theme gives it alpha 0.
inline constexpr uint32_t kBorderShadow = 0x000000;
// Idle, hovered and active get lighter in turn; buttons, tabs, resize grips and scrollbar grabs
// repeat these three values, so change them together.
inline constexpr uint32_t kFrameBg = 0x2a2e33;
inline constexpr uint32_t kFrameBgHovered = 0x363b42;
inline constexpr uint32_t kFrameBgActive = 0x444a52;
inline constexpr uint32_t kTitleBg = 0x191b1e;
inline constexpr uint32_t kTitleBgActive = 0x202327;
inline constexpr uint32_t kTitleBgCollapsed = 0x191b1e;
inline constexpr uint32_t kMenuBarBg = 0x202327;
inline constexpr uint32_t kScrollbarBg = 0x121315;
inline constexpr uint32_t kScrollbarGrab = 0x2a2e33;
inline constexpr uint32_t kScrollbarGrabHovered = 0x363b42;
inline constexpr uint32_t kScrollbarGrabActive = 0x444a52;
// The accent, repeated for the slider grab, the active separator and the navigation highlight.
inline constexpr uint32_t kCheckMark = 0xe3a545;
inline constexpr uint32_t kSliderGrab = 0xe3a545;
inline constexpr uint32_t kSliderGrabActive = 0xffffff;
inline constexpr uint32_t kButton = 0x2a2e33;
inline constexpr uint32_t kButtonHovered = 0x363b42;
inline constexpr uint32_t kButtonActive = 0x444a52;
inline constexpr uint32_t kHeader = 0x5a4828;
inline constexpr uint32_t kHeaderHovered = 0x363b42;
inline constexpr uint32_t kHeaderActive = 0x444a52;
inline constexpr uint32_t kSeparator = 0x2c3035;
inline constexpr uint32_t kSeparatorHovered = 0x363b42;
inline constexpr uint32_t kSeparatorActive = 0xe3a545;
inline constexpr uint32_t kResizeGrip = 0x2a2e33;
inline constexpr uint32_t kResizeGripHovered = 0x363b42;
inline constexpr uint32_t kResizeGripActive = 0x444a52;
inline constexpr uint32_t kTab = 0x2a2e33;
inline constexpr uint32_t kTabHovered = 0x363b42;
inline constexpr uint32_t kTabActive = 0x444a52;
inline constexpr uint32_t kTextSelectedBg = 0x5a4828;
inline constexpr uint32_t kNavHighlight = 0xe3a545;
inline constexpr uint32_t kModalWindowDimBg = 0x000000;
// The theme divides it by 255, giving an alpha of about 0.55.
inline constexpr float kModalWindowDimAlpha = 140.0f;  // of 255

}  // namespace vq::draw_style::toolkit
