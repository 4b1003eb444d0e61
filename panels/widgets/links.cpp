// Links to web pages and folders, and file names made of free text.
#include "panels/widgets/links.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/util/text.h"
#include "panels/draw/fonts.h"
#include "panels/widgets/sense.h"
#include "panels/widgets/widgets_style.h"
#include "platform/process.h"

namespace vq {

// Decides which link targets may be handed to the system's opener, starts it, draws text links and
// turns free text into file names. A click in panel_link goes to open_url, which starts nothing
// unless url_openable accepts the target. That check refuses empty text and control characters
// first, then tries the take link, the web address and finally an existing folder, so a relative
// folder path is accepted too.
bool url_openable(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;  // no control characters
  // The DAW's hand-off of a transcriber take: its id only, letters, digits, "-" and "_".
  constexpr std::string_view kTakeLink = "velquor://nolla/";
  if (target.substr(0, kTakeLink.size()) == kTakeLink) {
    const std::string_view id = target.substr(kTakeLink.size());
    // Decided here for good: a take link with a bad id is refused and not tried as a folder.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
  }
  if (equals_ignoring_ascii_case(target.substr(0, 8), "https://") ||
      equals_ignoring_ascii_case(target.substr(0, 7), "http://"))
    return target.find_first_not_of("/", target.find("://") + 3) != std::string_view::npos;
  // A leading '-' could read as an option of the opener.
  if (target.front() == '-') return false;
  std::error_code ec;
  // The error_code overload answers false on a failed lookup instead of throwing.
  return std::filesystem::is_directory(std::filesystem::path(std::string(target)), ec);
}

bool open_url(std::string_view target) {
  if (!url_openable(target)) return false;
  return spawn_detached("xdg-open", {std::string(target)});
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Works by character, not byte, so a refused multi-byte character becomes a single "_". For
    // example, "a/b: c" gives "a_b_ c".
    const Utf8Char u = decode_utf8(text, i);
    const char32_t c = u.cp;
    const bool keep =
        c == ' ' || c == '-' || c == '_' || c == '.' || c == '(' || c == ')' || is_unicode_alphanumeric(c);
    if (keep)
      out.append(text.substr(i, u.length));
    else
      out.push_back('_');
    i += u.length;
  }
  // Blanks first, then dots: ". x ." keeps its inner blanks.
  const auto trim = [&out](char ch) {
    const size_t first = out.find_first_not_of(ch);
    // Text made only of `ch` has no last kept character either, so it is emptied before the substr
    // arithmetic.
    if (first == std::string::npos) {
      out.clear();
      return;
    }
    out = out.substr(first, out.find_last_not_of(ch) - first + 1);
  };
  trim(' ');
  trim('.');
  // "..." is trimmed to nothing and lands here, while "///" has already become "___" and stays.
  if (out.empty()) return "untitled";
  return out;
}

LinkRects link_rects(float x, float y, Align align, float w, float h) {
  // For x = 100 and w = 40 the left edge is 100, 80 or 60 for left, centre and right alignment.
  const float x0 = align == Align::Left ? x : align == Align::Center ? x - w * 0.5f : x - w;
  const float y0 = y - h * 0.5f;
  using widgets_style::links::kReach;
  return {ImVec2(x0, y0), ImVec2(x0 + w, y0 + h), ImVec2(x0 - kReach, y0 - kReach),
          ImVec2(x0 + w + kReach, y0 + h + kReach)};
}

uint32_t link_underline_colour(uint32_t label_colour) {
  uint32_t out = 0x99u << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    // Multiplies by 153/255 with rounding; the shift and add here and below divide by 255 without
    // a division. A channel of 200 gives 30728, then 120. The label's own alpha is not read.
    const uint32_t v = ((label_colour >> shift) & 0xFF) * 153 + 128;
    out |= (((v + (v >> 8)) >> 8) & 0xFF) << shift;
  }
  return out;
}

ImVec4 panel_link(const EditorFonts& fonts, float x, float y, Align align, std::string_view label,
                  std::string_view url, std::string_view key, uint32_t colour, uint32_t hover_colour) {
  using namespace widgets_style::links;
  ImFont* font = fonts.footer ? fonts.footer : ImGui::GetFont();
  const ImVec2 ext = font->CalcTextSizeA(kSize, 1e9f, 0.0f, label.data(), label.data() + label.size());
  const LinkRects r = link_rects(x, y, align, ext.x, ext.y);
  ImGui::PushID("panel_link");
  // The id comes from `key`, not the label, so links in one window need different keys.
  const ImGuiID id = ImGui::GetID(key.data(), key.data() + key.size());
  ImGui::PopID();
  const Response sensed = sense_click(id, r.sense_min, r.sense_max);
  const uint32_t c = sensed.hovered ? hover_colour : colour;
  Painter p(ImGui::GetWindowDrawList());
  p.text(font, kSize, r.label_min.x, (r.label_min.y + r.label_max.y) * 0.5f, Align::Left, c, label);
  if (sensed.hovered) {
    p.list()->AddLine(ImVec2(r.label_min.x, r.label_max.y), r.label_max,
                      straight_alpha(link_underline_colour(c)), kUnderline);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // sense_click reports the click at the release over the link; a refused target opens nothing and
  // its result is dropped.
  if (sensed.clicked) (void)open_url(url);
  return ImVec4(r.label_min.x, r.label_min.y, r.label_max.x, r.label_max.y);
}

}  // namespace vq
