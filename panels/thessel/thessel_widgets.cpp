// The Thessel views' shared pieces: song time text, the rounded button and the command arguments.
#include "panels/thessel/thessel_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panels/draw/fonts.h"
#include "panels/theme/colour.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace thessel_style::widgets;  // the button's colours and figures

std::string song_time_text(double seconds) {
  // NaN needs its own test, since std::max(NaN, 0.0) would return the NaN and the casts below have
  // no defined result for it.
  const double t = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  constexpr double kMax = 4294967295.0;
  // Capping before the cast keeps huge times inside uint32_t. Both parts truncate, so 125.9 gives
  // 2 and 5, shown as "2:05", and 59.9 stays "0:59" instead of reaching 60.
  const auto minutes = static_cast<uint32_t>(std::min(std::trunc(t / 60.0), kMax));
  const auto rest = static_cast<uint32_t>(std::min(std::trunc(std::fmod(t, 60.0)), kMax));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u:%02u", minutes, rest);
  return buf;
}

ImFont* thessel_font(const PanelContext& ctx, float size) {
  // Accent buttons at 13.5 pass the 12.5 threshold and plain ones at 12 do not. Without a heading
  // face the body face serves, then ImGui's current font.
  ImFont* f = size > kHeadingFrom && ctx.fonts.heading ? ctx.fonts.heading : ctx.fonts.body;
  return f ? f : ImGui::GetFont();
}

bool thessel_button(PanelContext& ctx, ImVec2 min, ImVec2 max, std::string_view key, std::string_view label,
                    bool accent, bool enabled) {
  ImGui::PushID("tsl_btn");
  // The begin and end form is used because a string_view need not end in a null. Two buttons with
  // the same key under the same ID stack would share one id.
  const ImGuiID id = ImGui::GetID(key.data(), key.data() + key.size());
  ImGui::PopID();
  const Response r = sense_click(id, min, max, enabled);
  uint32_t fill, outline, text;
  if (accent) {
    if (!enabled) {
      fill = tsl_rgba(kPaperRgb, kOffFillAlpha), outline = tsl_rgba(kPaperRgb, kOffLineAlpha),
      text = kCaption;
    } else {
      fill = r.hovered ? kAccentHover : hex_word(kPaperRgb);
      outline = hex_word(kPaperRgb), text = kBackground;
    }
  } else if (enabled && r.hovered) {
    fill = kLine, outline = kEdge, text = kTitle;
  } else {
    fill = kCard, outline = kLine;
    text = enabled ? kMuted : kCaption;
  }
  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, fill, kButtonRounding);
  stroke_rect_inside(p, min, max, outline, kButtonRounding);
  p.text(thessel_font(ctx, accent ? kAccentSize : kButtonSize), accent ? kAccentSize : kButtonSize,
         (min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, Align::Center, text, label);
  // Tested after the painting, so a disabled button still shows but gives no hand cursor and no
  // click.
  if (!enabled) return false;
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r.clicked;
}

Json track_command_args(std::string_view track) {
  Json args = Json::object();
  args["target"] = "plugin";
  // The track goes under "plugin", while "target" holds that word as a fixed value.
  args["plugin"] = std::string(track);
  return args;
}

}  // namespace vq
