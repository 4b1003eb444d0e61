// The editor frame's colours and layout figures: the palette of each panel kind, the footer and the
// stand-in panel.
#pragma once

#include <cstdint>

#include "panels/draw/painter.h"
#include "panels/root/root.h"

namespace vq::root_style::palettes {

// Background, line, muted text and text, per panel kind.
inline constexpr EditorPalette kOstrel = {hex_word(0x070a12), hex_word(0x1a2233), hex_word(0x8c97ab),
                                          hex_word(0xe6eaf2)};
inline constexpr EditorPalette kGrey = {hex_word(0x191b1e), hex_word(0x2c3035), hex_word(0x6e757f),
                                        hex_word(0xd9dce1)};  // Kottel, Fenwyr and the single effects
inline constexpr EditorPalette kGravik = {hex_word(0x08090b), hex_word(0x1a1d22), hex_word(0x585f69),
                                          hex_word(0xe4e9ee)};
inline constexpr EditorPalette kWexl = {hex_word(0x0b0d10), hex_word(0x20252d), hex_word(0x5a626e),
                                        hex_word(0xeceff2)};
inline constexpr EditorPalette kYorl = {hex_word(0x061116), hex_word(0x152c35), hex_word(0x517077),
                                        hex_word(0xddeeef)};
inline constexpr EditorPalette kMoravel = {hex_word(0x0f0c0b), hex_word(0x302721), hex_word(0x6f6359),
                                           hex_word(0xf1e7dc)};
inline constexpr EditorPalette kHalvin = {hex_word(0x0e0d0c), hex_word(0x2a2522), hex_word(0x746a63),
                                          hex_word(0xf2ece6)};
inline constexpr EditorPalette kThessel = {hex_word(0x0d0e10), hex_word(0x24272c), hex_word(0x5f6670),
                                           hex_word(0xeeeff1)};
inline constexpr EditorPalette kNolla = {hex_word(0x0b0d13), hex_word(0x212733), hex_word(0x5d6678),
                                         hex_word(0xeceef3)};
inline constexpr EditorPalette kPellam = {hex_word(0x090e12), hex_word(0x1b272e), hex_word(0x5d6e73),
                                          hex_word(0xe4ebe8)};
inline constexpr EditorPalette kPeregal = {hex_word(0x0d0e11), hex_word(0x24272d), hex_word(0x636366),
                                           hex_word(0xece9e4)};
// A laid-out panel's: its document's background colour over the Ostrel rest.
inline constexpr uint32_t kLayoutBackground = hex_word(0x070a12);
inline constexpr uint32_t kLayoutFill = rgb_word(7, 10, 18);

}  // namespace vq::root_style::palettes

namespace vq::root_style::footer {

inline constexpr float kInset = 16.0f;
inline constexpr float kRuleWidth = 1.0f;
inline constexpr float kTextSize = 11.0f;
inline constexpr float kLinkGap = 16.0f;  // between a cut status message and the link
inline constexpr uint32_t kError = rgb_word(224, 106, 94);
inline constexpr double kNoticeSeconds = 6.0;  // how long a status notice shows

}  // namespace vq::root_style::footer

namespace vq::root_style::stand_in {

inline constexpr float kPadX = 16.0f;
inline constexpr float kPadY = 12.0f;
inline constexpr float kLabelMost = 240.0f;
inline constexpr float kLabelShare = 0.35f;
inline constexpr uint32_t kChildBackground = 0;  // see-through

}  // namespace vq::root_style::stand_in

namespace vq::root_style::sizes {

// A laid-out panel's window: the canvas width shown at first, held between these, and the window's
// height and least size.
inline constexpr float kShownLeast = 720.0f;
inline constexpr float kShownMost = 1200.0f;
inline constexpr uint32_t kDefaultHeightLeast = 480;
inline constexpr uint32_t kDefaultHeightMost = 1500;
inline constexpr uint32_t kMinWidth = 720;
inline constexpr uint32_t kMinHeight = 480;

}  // namespace vq::root_style::sizes
