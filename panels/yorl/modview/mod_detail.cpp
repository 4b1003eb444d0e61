// Where one modulation source goes (depth, via and removal per connection, the add chip, the drop
// target) and the destination picker that connects it to a new parameter.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/util/text.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"
#include "panels/commands/commands.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/fxview/fx_units.h"
#include "panels/yorl/modview/mod_page.h"
#include "panels/yorl/names/yorl_names.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_press_drag.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_widgets.h"

namespace vq {
namespace {

using namespace yorl_style;              // the family's shared figures
using namespace yorl_style::mod_detail;  // the detail's and picker's colours and figures

// The flag keeps this true while another item is held with the mouse. Without it, a source being
// dragged over the card would not be seen as hovering.
bool over(ImVec4 r) {
  return ImGui::IsMouseHoveringRect(ImVec2(r.x, r.y), ImVec2(r.z, r.w)) &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, so bytes above 127 go through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Fills the columns from left to right in the order given, aiming at an even share of the total
// height. With heights 100, 60 and 80, two columns and a slack of 10, the target is 130: the first
// group takes column 0, the second would reach 160 and moves to column 1, and the third stays
// there at offset 60 because no column is left.
PickerLayout yorl_picker_layout(std::span<const size_t> group_rows, float width) {
  PickerLayout lay;
  // One gap is added to the width because the last column has none after it. The lower bound of 1
  // protects the divisions below when the width is very small.
  lay.columns = std::max(1, static_cast<int>(std::floor((width + kPickerGap) / kPickerColumn)));
  lay.column_width =
      (width - static_cast<float>(lay.columns - 1) * kPickerGap) / static_cast<float>(lay.columns);
  const auto height = [](size_t rows) {
    return kGroupHead + kPickerRow * static_cast<float>(rows) + kGroupFoot;
  };
  float total = 0.0f;
  for (const size_t r : group_rows) total += height(r);
  const float target = total / static_cast<float>(lay.columns) + kColumnSlack;
  std::vector<float> heights(static_cast<size_t>(lay.columns), 0.0f);
  size_t col = 0;
  for (const size_t r : group_rows) {
    const float gh = height(r);
    // Move on only from a column that holds something and would pass the target; never back.
    if (heights[col] > 0.0f && heights[col] + gh > target && col + 1 < heights.size()) ++col;
    // One entry per group, in input order: the column and the offset from the list's top before
    // scrolling. The picker reads it by group index.
    lay.place.emplace_back(static_cast<int>(col), heights[col]);
    heights[col] += gh;
  }
  // There is at least one column, so the maximum exists; with no groups the height is 0.
  lay.height = *std::max_element(heights.begin(), heights.end());
  return lay;
}

// Drawn afresh on each call from the live record. Edits leave through yorl_set_param or a
// synth_patch command, while the panel state holds just the scroll position and what the picker
// needs to open.
void yorl_source_detail(PanelContext& ctx, YorlPanelState& state, const YorlLiveRecord& live, ImVec4 rect,
                        uint64_t source) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  const uint32_t C = yorl_source_color(source);
  const float L = rect.x, T = rect.y, R = rect.z, B = rect.w;
  // Pointers into live.rows, so that vector must not change during the call. The index in this
  // list is a drawing position; the connection itself is identified by its slot.
  std::vector<const ModRow*> rows;
  for (const ModRow& m : live.rows)
    if (m.src == source) rows.push_back(&m);
  const size_t n = rows.size();
  const bool narrow = R - L < kNarrowBelow;
  char title[96];
  if (narrow) {
    std::snprintf(title, sizeof title, "GOES TO  \xC2\xB7  %zu", n);
  } else {
    std::snprintf(title, sizeof title, "WHERE %s GOES  \xC2\xB7  %zu",
                  upper(yorl_mod_source_name(source)).c_str(), n);
  }
  const ImVec4 in = yorl_card(p, font, rect, "", title, C);
  const auto dragged = state.dragged_source();
  // The outline takes the dragged source's colour, which may differ from this card's. A drop also
  // selects that source: releasing source 5 over the card of source 3 sets mod_source to 5 and
  // opens the picker.
  if (dragged && over(rect)) {
    list->AddRect(ImVec2(L + kDropInset, T + kDropInset), ImVec2(R - kDropInset, B - kDropInset),
                  straight_alpha(yorl_alpha(yorl_source_color(dragged->source), 204)), kDropRounding, 0,
                  kDropLine);
    if (yorl_any_released()) {
      state.mod_source = static_cast<uint8_t>(dragged->source);
      state.dest_picker_open = true;
      // The search text survives closing the picker, so each opening here starts by emptying it.
      state.dest_search.clear();
    }
  }
  {
    const ImVec4 chip = narrow ? ImVec4(R - kNarrowAddLeft, T + kAddTop, R - kAddRight, T + kAddBottom)
                               : ImVec4(R - kAddLeft, T + kAddTop, R - kAddRight, T + kAddBottom);
    const Response r =
        yorl_chip(ctx, chip, yorl_id("yorl_add_dst", source), narrow ? "+  Add" : "+  Add destination", true);
    yorl_hover_text(r, "Pick a control for this source to move");
    if (r.clicked) {
      state.dest_picker_open = true;
      state.dest_search.clear();
    }
  }
  // Leaves after the drop target and the add chip, so a source without connections can still get
  // one, and before the clip rects are pushed, so nothing is left to pop. It also keeps n from
  // being zero in the row height below.
  if (n == 0) {
    const float cx = (in.x + in.z) / 2.0f, cy = (in.y + in.w) / 2.0f;
    char first[160];
    if (source == 1)
      std::snprintf(first, sizeof first,
                    "The Amp Env shapes every note's level. It can steer other controls too");
    else
      std::snprintf(first, sizeof first, "%s isn't going anywhere yet", yorl_mod_source_name(source).c_str());
    p.text(ctx.fonts.heading ? ctx.fonts.heading : font, kEmptyTitleSize, cx, cy - kEmptyTitleRise,
           Align::Center, yc::kMiddle, first);
    p.text(font, kEmptyTextSize, cx, cy + kEmptyTextDrop, Align::Center, yc::kDim,
           "Press + Add, or drag the source onto any knob");
    return;
  }
  const ImVec4 area(in.x, in.y + kListTop, in.z, in.w);
  if (over(area)) state.source_detail_scroll -= ImGui::GetIO().MouseWheel * kWheelStep;
  // The rows share the card's height within fixed limits; once they hit the lower limit the list
  // scrolls. Six rows of 40 in a list area of 200 leave an overflow of 40.
  const float h = std::clamp((in.w - in.y) / static_cast<float>(n), kRowLeast, kRowMost);
  const float overflow = std::max(0.0f, in.y + kListTop + static_cast<float>(n) * h - in.w);
  // clamp passes NaN through, since its comparisons are all false, and every row position would
  // then be NaN. This must run before the clamp.
  if (std::isnan(state.source_detail_scroll)) state.source_detail_scroll = 0.0f;
  state.source_detail_scroll = std::clamp(state.source_detail_scroll, 0.0f, overflow);
  const float W = in.z - in.x, P = in.x + std::min(kNameShare * W, kNameMost);
  // The amount bar ends earlier when there is room for the via dropdown. The width test must stay
  // the same as the one that draws the dropdown, or the two overlap.
  const float A0 = P + kAmountGap, A1 = W > kViaFrom ? in.z - kAmountRightWithVia : in.z - kAmountRight;
  // D divides the drag travel, so it is held at 1 px or more on a very narrow card.
  const float D = std::max(A1 - A0, 1.0f);
  // The ImGui clip rect also bounds ImGui's own hover tests, not just the painting, so the part of
  // a row scrolled out of the list doesn't react there. Both pushes are undone in reverse order
  // after the loop.
  ImGui::PushClipRect(ImVec2(area.x, area.y), ImVec2(area.z, area.w), true);
  list->PushClipRect(ImVec2(area.x, area.y), ImVec2(area.z, area.w), true);
  const auto table = yorl_param_table();
  for (size_t i = 0; i < n; ++i) {
    const ModRow& m = *rows[i];
    const float t = in.y + kListTop + static_cast<float>(i) * h - state.source_detail_scroll;
    // Rows wholly outside the list are neither painted nor given any controls.
    if (t > in.w || t + h < in.y + kListTop) continue;
    const float b = t + h - kRowGap, mid = (t + b) / 2.0f;
    p.fill_rect(ImVec2(in.x, t), ImVec2(in.z, b), yc::kControl, kRowRounding);
    const auto [group, label] = yorl_param_group_label(m.dst);
    paint_spaced_text(p, font, in.x + kRowTextX, t + kGroupY, 0, upper(group), kGroupSize, kGroupSpacing,
                      yc::kDim);
    paint_text_cut(p, font, ImVec2(in.x + kRowTextX, t + kLabelTop), ImVec2(P, b - kLabelBottomGap), label,
                   kLabelSize, yc::kBright);
    // Each slot takes four parameter rows, with the amount at 236 and the via source at 237 for
    // slot 0. Slot 3 has them at 248 and 249.
    const size_t amt_row = 236 + 4 * m.slot;
    const std::string_view amt_name = table[amt_row].name;
    // The id comes from the slot and not from the list position, so a drag stays with its
    // connection if the rows above it change. The grab area is larger than the painted bar.
    const Response r = sense_drag(yorl_id("mr_amt", m.slot), ImVec2(A0 - kAmountGrabX, mid - kAmountGrabHalf),
                                  ImVec2(A1 + kAmountGrabX, mid + kAmountGrabHalf));
    // Dragging across the whole bar changes the amount by 2. On a bar 200 px wide, 50 px to the
    // right takes -0.25 to 0.25.
    const double shown = yorl_drag_param(ctx, r, amt_name, true, [&](double start, ImVec2 tr) {
      return start + static_cast<double>(tr.x / D * 2.0f);
    });
    if (r.double_clicked) yorl_set_param(ctx, amt_row, 0.25);
    const bool active = r.hovered || r.dragged;
    // The source's current value, scaled by the via source's value when there is one; via 0 means
    // none and counts as 1. An amount of 0.5 with the source at 0.8 and the via at 0.5 puts the
    // live mark at 0.2.
    const float lambda = live.values[m.src] * (m.via != 0 ? live.values[m.via] : 1.0f);
    paint_amount_bar(p, ImVec4(A0, mid - kAmountBarHalf, A1, mid + kAmountBarHalf), static_cast<float>(shown),
                     C, active, live.live, static_cast<float>(m.amt) * lambda);
    const std::string amount = yorl_mod_amount_text(m.dst, shown);
    p.text(ctx.fonts.mono ? ctx.fonts.mono : font, kAmountTextSize, A1 + kAmountTextGap, mid, Align::Left,
           active ? yc::kPale : yc::kMiddle, amount);
    // Hidden during a drag, when the amount beside the bar already follows the mouse.
    if (r.hovered && !r.dragged) {
      ImGui::SetTooltip(
          "%s by %s\nDrag across to change the depth \xC2\xB7 Shift for fine \xC2\xB7 double-click for 0.25",
          yorl_param_display_name(m.dst).c_str(), amount.c_str());
    }
    if (W > kViaFrom) {
      // Built once per thread and reused for each row. The list index equals the source number,
      // with 0 for nothing, so the dropdown's choice is stored as the via value without
      // translation.
      static thread_local std::vector<std::string> names;
      static thread_local std::vector<std::string_view> items;
      if (names.empty()) {
        names.push_back("\xC3\x97 nothing");
        for (uint64_t s = 1; s < kYorlSourceCount; ++s) names.push_back(yorl_mod_source_name(s));
        // The views are taken after names is complete. Taken earlier, they could dangle when a
        // later push_back moves the strings.
        for (const std::string& s : names) items.push_back(s);
      }
      const auto picked = yorl_dropdown(
          ctx, ImVec4(in.z - kViaLeft, mid - kViaHalf, in.z - kViaRight, mid + kViaHalf),
          yorl_id("mr_via", m.slot), items, m.via, m.via == 0 ? yc::kDim : yorl_source_color(m.via));
      if (picked) yorl_set_param(ctx, 237 + 4 * m.slot, static_cast<double>(*picked));
    }
    const Response rm =
        sense_click(yorl_id("mr_rm", m.slot), ImVec2(in.z - kRemoveHitLeft, mid - kRemoveHitHalf),
                    ImVec2(in.z - kRemoveHitRight, mid + kRemoveHitHalf));
    const ImU32 xc = straight_alpha(rm.hovered ? yc::kRed : yc::kDim);
    list->AddLine(ImVec2(in.z - kCrossLeft, mid - kCrossHalf), ImVec2(in.z - kCrossRight, mid + kCrossHalf),
                  xc, kCrossLine);
    list->AddLine(ImVec2(in.z - kCrossRight, mid - kCrossHalf), ImVec2(in.z - kCrossLeft, mid + kCrossHalf),
                  xc, kCrossLine);
    yorl_hover_text(rm, "Remove this connection");
    if (rm.clicked) {
      // Removal is sent as the same connection with amount 0, named by source and destination and
      // not by slot. The row stays on screen until the live record stops listing it.
      panel_command(ctx, "synth_patch",
                    Json{{"track", "plugin"},
                         {"mods", Json::array({Json{{"from", std::string(yorl_source_id(source))},
                                                    {"to", std::string(table[m.dst].name)},
                                                    {"amount", 0}}})}});
    }
  }
  list->PopClipRect();
  ImGui::PopClipRect();
}

// Regroups the destinations on each call, lays them out with yorl_picker_layout and paints them in
// a window of its own. A click on a free row sends one synth_patch command and closes the picker.
void yorl_destination_picker(PanelContext& ctx, YorlPanelState& state, std::span<const ModRow> rows,
                             ImVec4 rect, std::string_view id_text, uint64_t source) {
  const auto table = yorl_param_table();
  // 1. Filter and group.
  const std::string needle = lower_case(state.dest_search);
  struct Group {
    std::string name;
    std::vector<uint16_t> rows;
  };
  std::vector<Group> groups;
  for (const uint16_t row : yorl_mod_destinations()) {
    // Rows from 362 up belong to the effect units. The scan finds the last unit whose on row isn't
    // past this one: row 380 lies between Filter at 376 and Chorus at 382, so it is Filter's.
    // Units that are switched off offer no destinations, even if the FX page still keeps them in
    // its chain.
    if (row >= 362) {
      size_t unit = 0;
      while (unit + 1 < kYorlFxUnits && yorl_fx_unit(unit + 1).on_row <= row) ++unit;
      if (!yorl_fx_is_on(ctx.store, unit)) continue;
    }
    if (!needle.empty() && lower_case(yorl_param_display_name(row)).find(needle) == std::string::npos)
      continue;
    std::string g = yorl_param_group_label(row).first;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.name == g; });
    if (it == groups.end()) {
      groups.push_back({std::move(g), {}});
      // push_back may move the vector's storage, so the iterator has to be taken again before the
      // row is added.
      it = groups.end() - 1;
    }
    it->rows.push_back(row);
  }
  const uint32_t C = yorl_source_color(source);
  const float x0 = rect.x, y0 = rect.y, x1 = rect.z, y1 = rect.w;
  // The popup is a window of its own above the page.
  ImGui::SetNextWindowPos(ImVec2(x0, y0));
  // The extra height makes room for the shadow, which would otherwise be cut off at the window's
  // lower edge.
  ImGui::SetNextWindowSize(ImVec2(x1 - x0, y1 - y0 + kShadowDrop));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The part after ## is an id that ImGui doesn't display. id_text keeps pickers opened from
  // different places apart.
  std::string wid = "##yorl-dest-";
  wid.append(id_text);
  // The background is painted by hand below, and the wheel drives dest_scroll, so ImGui's own
  // versions of both are turned off.
  ImGui::Begin(wid.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
  // Repeated on each call, so a page window that comes forward can't stay above the picker.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  Painter p(list);
  ImFont* font = yorl_ui_font(ctx.fonts);
  // Closing is just noted until after End, so the window and its style variables are always
  // finished properly.
  bool close = false;
  p.fill_rect(ImVec2(x0, y0 + kShadowDrop), ImVec2(x1, y1 + kShadowDrop), kShadow, kShadowRounding);
  p.fill_rect(ImVec2(x0, y0), ImVec2(x1, y1), yc::kCard, kPickerRounding);
  list->AddRect(ImVec2(x0 + kOutlineInset, y0 + kOutlineInset),
                ImVec2(x1 - kOutlineInset, y1 - kOutlineInset), straight_alpha(yorl_alpha(C, 178)),
                kPickerRounding, 0, kOutline);
  const std::string heading = "Send " + yorl_mod_source_name(source) + " to\xE2\x80\xA6";
  const ImVec4 tr = p.text(ctx.fonts.heading ? ctx.fonts.heading : font, kHeadingSize, x0 + kHeadingX,
                           y0 + kHeadingY, Align::Left, yc::kBright, heading);
  ImGui::SetCursorScreenPos(ImVec2(tr.z + kSearchGap, y0 + kSearchY));
  ImGui::SetNextItemWidth(kSearchWidth);
  // Focus is requested once per opening. Asking on each frame would keep pulling the keyboard back
  // to the search box. The call applies to the next item, so it must stay ahead of the input
  // field.
  if (!state.dest_search_focused) {
    ImGui::SetKeyboardFocusHere();
    state.dest_search_focused = true;
  }
  // The field edits a copy of at most 127 bytes, written back when the text changes. The groups
  // were filtered above, so new text takes effect on the next frame.
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s", state.dest_search.c_str());
  if (ImGui::InputTextWithHint("##dest-search", "Search: cutoff, detune, reverb\xE2\x80\xA6", buf,
                               sizeof buf))
    state.dest_search = buf;
  {
    const ImVec2 c(x1 - kCloseX, y0 + kHeadingY);
    const Response r = sense_click(yorl_id("yorl_dest_close", 0), ImVec2(c.x - kCloseGrab, c.y - kCloseGrab),
                                   ImVec2(c.x + kCloseGrab, c.y + kCloseGrab));
    const ImU32 xc = straight_alpha(r.hovered ? yc::kBright : yc::kMiddle);
    list->AddLine(ImVec2(c.x - kCloseHalf, c.y - kCloseHalf), ImVec2(c.x + kCloseHalf, c.y + kCloseHalf), xc,
                  kCloseLine);
    list->AddLine(ImVec2(c.x + kCloseHalf, c.y - kCloseHalf), ImVec2(c.x - kCloseHalf, c.y + kCloseHalf), xc,
                  kCloseLine);
    if (r.clicked) close = true;
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) close = true;
  const ImVec4 la(x0 + kListSide, y0 + kPickerListTop, x1 - kListSide, y1 - kListBottom);
  const float W = la.z - la.x, H = la.w - la.y;
  // Sizes are collected in the order of groups, so place[gi] belongs to groups[gi].
  std::vector<size_t> sizes;
  for (const Group& g : groups) sizes.push_back(g.rows.size());
  const PickerLayout lay = yorl_picker_layout(sizes, W);
  const float cw = lay.column_width, content = lay.height;
  const auto& place = lay.place;
  if (ImGui::IsMouseHoveringRect(ImVec2(la.x, la.y), ImVec2(la.z, la.w)))
    state.dest_scroll -= ImGui::GetIO().MouseWheel * kWheelStep;
  if (std::isnan(state.dest_scroll)) state.dest_scroll = 0.0f;
  // The inner max keeps the upper bound from falling below the lower one, which clamp doesn't
  // allow. It also pulls the list back when a search shortens it: content of 500 in a height of
  // 300 scrolls up to 200, content of 100 not at all.
  state.dest_scroll = std::clamp(state.dest_scroll, 0.0f, std::max(0.0f, content - H));
  list->PushClipRect(ImVec2(la.x, la.y), ImVec2(la.z, la.w), true);
  ImGui::PushClipRect(ImVec2(la.x, la.y), ImVec2(la.z, la.w), true);
  std::optional<uint16_t> picked;
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const float x = la.x + static_cast<float>(place[gi].first) * (cw + kPickerGap);
    const float y = la.y + place[gi].second - state.dest_scroll;
    paint_spaced_text(p, font, x + kGroupCaptionX, y + kGroupCaptionY, 0, upper(groups[gi].name),
                      kGroupCaptionSize, kGroupCaptionSpacing, yc::kDim);
    p.hline(x, x + cw, y + kGroupRuleY, kGroupRule, yc::kLine);
    for (size_t i = 0; i < groups[gi].rows.size(); ++i) {
      const uint16_t row = groups[gi].rows[i];
      // Uses the same head and row pitch as yorl_picker_layout; changing one without the other
      // makes groups overlap.
      const float top = y + kGroupHead + kPickerRow * static_cast<float>(i), bottom = top + kPickerRowHeight;
      if (top > la.w || bottom < la.y) continue;
      // Only a connection from this same source blocks the row. One from another source leaves it
      // free to pick.
      const bool connected = std::any_of(rows.begin(), rows.end(),
                                         [&](const ModRow& m) { return m.src == source && m.dst == row; });
      const Response r =
          sense_click(yorl_id("yorl_dest_row", row), ImVec2(x, top), ImVec2(x + cw, bottom), !connected);
      if (r.hovered && !connected)
        p.fill_rect(ImVec2(x, top), ImVec2(x + cw, bottom), yorl_alpha(C, 35), kPickerRowRounding);
      const float cy = (top + bottom) / 2.0f;
      p.text(font, kPickerTextSize, x + kPickerTextX, cy, Align::Left,
             connected ? yc::kDim : (r.hovered ? yc::kBright : yc::kMiddle),
             yorl_param_group_label(row).second);
      if (connected) list->AddCircleFilled(ImVec2(x + cw - kDotRight, cy), kDotRadius, straight_alpha(C));
      if (r.clicked && !connected) picked = row;
    }
  }
  ImGui::PopClipRect();
  list->PopClipRect();
  if (groups.empty())
    p.text(font, kNothingSize, (la.x + la.z) / 2.0f, (la.y + la.w) / 2.0f, Align::Center, yc::kDim,
           "Nothing matches");
  if (picked) {
    // The new connection starts at the source's default amount; its depth can then be changed in
    // the detail list.
    panel_command(ctx, "synth_patch",
                  Json{{"track", "plugin"},
                       {"mods", Json::array({Json{{"from", std::string(yorl_source_id(source))},
                                                  {"to", std::string(table[*picked].name)},
                                                  {"amount", yorl_default_amount(source)}}})}});
    close = true;
  }
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    // Any mouse button closes the picker. The final false turns off clipping to the current clip
    // rect, so the whole panel counts as inside, while the shadow strip below it counts as
    // outside.
    if (ImGui::IsMouseClicked(b) && !ImGui::IsMouseHoveringRect(ImVec2(x0, y0), ImVec2(x1, y1), false))
      close = true;
  }
  ImGui::End();
  // Matches the two style variables pushed before Begin.
  ImGui::PopStyleVar(2);
  if (close) {
    state.dest_picker_open = false;
    // Cleared so that the next opening puts the keyboard in the search box again.
    state.dest_search_focused = false;
  }
}

}  // namespace vq
