// The Kottel kit browser: installed kits and downloadable packs from the kits job's reply, filtered by
// category and search words, with loading, pack installs and their progress, and saving the loaded kit.
// Drawn in stages: installs polled, the top row, the search field, the category column, the kit list,
// the details of the chosen kit and the save field.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/kottel/kottel_replies.h"
#include "panels/kottel/kottel_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace kottel;
using namespace kottel_style::browser;  // the browser's colours and figures

namespace {

// The label is what the column draws; the key is compared with a listing's category, ignoring
// letter case.
struct Category {
  const char* label;
  const char* key;
};
// The position in this table is the value kept in kit_category. kottel_kit_passes gives positions
// 0 and 6 a meaning of their own and does not read their keys, so reordering or adding entries
// means changing its numbers and the loop in category_column as well.
constexpr Category kCategories[7] = {{"All kits", "all"},
                                     {"Acoustic", "acoustic"},
                                     {"Electronic", "electronic"},
                                     {"Percussion", "percussion"},
                                     {"Lo-fi", "lofi"},
                                     {"Hybrid", "hybrid"},
                                     {"Yours", "user"}};

// Gives a reference into the reply, or to a lasting empty list before the first reply, so callers
// can loop without a test. kit_list keeps pointers to the elements.
const std::vector<KitListing>& listings(const KottelPanelState& s) {
  static const std::vector<KitListing> kNone;
  if (!s.kits_reply) return kNone;
  return s.download_tab ? s.kits_reply->downloadable : s.kits_reply->installed;
}

// Null before the first reply, so callers test the pointer before they read the progress.
const PackProgress* install_entry(const KottelPanelState& s, const std::string& id) {
  return s.kits_reply ? s.kits_reply->install(id) : nullptr;
}

// The item's tags joined by `sep` into `out` (emptied first; its capacity is kept).
void append_tags(std::string& out, const KitListing& item, const char* sep) {
  out.clear();
  for (const std::string& t : item.tags) {
    if (!out.empty()) out += sep;
    out += t;
  }
}

// Compares the word at each start where it still fits, so a word longer than the text fails at
// once and an empty word is found in any text.
bool ascii_find_folded(std::string_view hay, std::string_view word) {
  if (word.size() > hay.size()) return false;
  for (size_t at = 0; at + word.size() <= hay.size(); ++at)
    if (equals_ignoring_ascii_case(hay.substr(at, word.size()), word)) return true;
  return false;
}

// The ends a and b are offsets from the centre c in icon units, multiplied by the scale s. The
// line's thickness grows with s too, but stays between its least and most.
void icon_line(Painter& p, ImVec2 c, float s, uint32_t colour, ImVec2 a, ImVec2 b) {
  p.list()->AddLine(ImVec2(c.x + s * a.x, c.y + s * a.y), ImVec2(c.x + s * b.x, c.y + s * b.y),
                    straight_alpha(colour),
                    std::min(std::max(kIconLineLeast, kIconLineShare * s), kIconLineMost));
}
// The shorter side of the box sets the scale, so an icon keeps its proportions in an oblong box.
float icon_scale(ImVec2 a, ImVec2 b) {
  return std::clamp(std::min(b.x - a.x, b.y - a.y) / kIconUnit, kIconLeast, kIconMost);
}

// Starts the row's action: install a pack, or load an installed kit and close the browser.
void row_action(PanelContext& ctx, KottelPanelState& s, const KitListing& item) {
  if (s.download_tab) {
    panel_command(ctx, "kottel_pack_install", Json{{"id", item.id}, {"wait", false}});
    // Asks for a fresh listing straight after the install command; an unfinished entry in a reply
    // is what makes poll_installs go on asking.
    kottel_start_kits_job(ctx, s, false);
  } else {
    kottel_load_kit(ctx, s, item.path);
    s.browser_open = false;
  }
}

// Poll while a pack is on its way; a failed install does not count.
void poll_installs(PanelContext& ctx, KottelPanelState& s) {
  if (!s.kits_reply) return;
  for (const PackProgress& e : s.kits_reply->installing) {
    // If failures counted, one failed pack would keep the polling going for as long as the reply
    // listed it.
    if (e.failed()) continue;
    // Runs every frame, so the time since the last start spaces the jobs out.
    if (ctx.time - s.kits_started_at > 0.5) kottel_start_kits_job(ctx, s, false);
    // One unfinished pack is reason enough to poll, since a single job brings the progress of them
    // all.
    break;
  }
}

// The frame, the close chip and the Installed/Download tabs; the online listing is asked for once.
void browser_top(PanelContext& ctx, KottelPanelState& s, Painter& p, ImVec2 min, ImVec2 max,
                 std::string_view loaded) {
  const EditorFonts& f = ctx.fonts;
  const float L = min.x, T = min.y, R = max.x;
  kottel_section_frame(f, p, min, max, "");
  caption(p, f, L + kTitleLeft, T + kTitleDrop, "KITS");
  const ImVec2 c0(R - kCloseLeft, T + kCloseTop), c1(R - kInset, T + kCloseBottom);
  const Response close = sense_click(widget_id("kt_close", "plugin", ""), c0, c1);
  chip(ctx, c0, c1, close, "Close", false, kAmber);
  // With no kit loaded the click does nothing and the browser stays open.
  if (close.clicked && !loaded.empty()) s.browser_open = false;

  static const std::string kTabs[] = {"Installed", "Download"};
  s.tabs = {ImVec2(L + kListLeft, T + kRowTop), ImVec2(L + kTabsRight, T + kRowBottom)};
  if (const auto t = segmented(ctx, s.tabs.min, s.tabs.max, widget_id("kt_tabs", "plugin", ""), kTabs,
                               s.download_tab ? 1 : 0, kAmber)) {
    s.download_tab = *t == 1;
    // The selection is an id from the list being left, so it is dropped with the tab.
    s.selected_kit.reset();
  }
  // The online listing waits for a running kits job rather than being dropped by it.
  if (s.download_tab && !s.online_asked && !s.kits_busy) {
    // Set as the job starts, so later frames do not ask again. While another job is busy the flag
    // stays false and the test is repeated on the next frame.
    s.online_asked = true;
    kottel_start_kits_job(ctx, s, true);
  }
}

// The search field with its icon and clear button; the search words it holds (none once cleared).
std::string_view search_field(KottelPanelState& s, Painter& p, ImVec2 min, ImVec2 max) {
  const float L = min.x, T = min.y, R = max.x;
  const ImVec2 s0(L + kSearchLeft, T + kRowTop), s1(R - kInset, T + kRowBottom);
  const float M = (s0.y + s1.y) * 0.5f;
  p.fill_rect(s0, s1, kField, kRounding);
  p.list()->AddRect(s0, s1, straight_alpha(kEdge), kRounding);
  {
    const ImVec2 ib0(s0.x + kGlassLeft, M - kGlassHalf), ib1(ib0.x + kGlassWidth, M + kGlassHalf);
    const float sc = icon_scale(ib0, ib1);
    // The circle's centre moves up and left of the box's middle to leave room for the handle,
    // which runs from (2, 2) to (6, 6) in icon units from that centre.
    const ImVec2 ic((ib0.x + ib1.x) * 0.5f - kGlassShift * sc, M - kGlassShift * sc);
    p.list()->AddCircle(ic, kGlassRadius * sc, straight_alpha(kGrey), kGlassSegments,
                        std::min(std::max(kIconLineLeast, kIconLineShare * sc), kIconLineMost));
    icon_line(p, ic, sc, kGrey, ImVec2(2, 2), ImVec2(6, 6));
  }
  ImGui::SetCursorScreenPos(ImVec2(L + kInputLeft, M - kInputHalf));
  // The field's ground and edge are already painted above, so ImGui's own frame is made
  // transparent.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 1));
  // The floor matters in a narrow browser: ImGui takes a negative width as a distance from the
  // right edge, not as a size.
  ImGui::SetNextItemWidth(std::max(R - kInputRight - (L + kInputLeft), kInputLeast));
  ImGui::InputTextWithHint("##kt_search", "Search kits, tags\xE2\x80\xA6", s.kit_search.data(),
                           s.kit_search.size());
  // Asks about the last item submitted, so it has to follow the input directly, before the clear
  // button.
  const bool search_focus = ImGui::IsItemActive();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (search_focus)
    p.list()->AddRect(s0, s1, straight_alpha(with_alpha(kFocus, kFocusAlpha / 255.0f)), kRounding);
  // A view into the state's buffer up to its first NUL, not a copy, so it holds only while the
  // buffer is unchanged. The input has already run, so the list is filtered by what was typed in
  // this frame.
  const std::string_view search(s.kit_search.data());
  if (!search.empty()) {
    const ImVec2 x0(R - kClearLeft, M - kGlassHalf), x1(R - kClearRight, M + kGlassHalf);
    // Sensed only while there is text, so an empty field has no hidden button at its right end.
    const Response xr = sense_click(widget_id("kt_clear", "plugin", ""), x0, x1);
    const float sc = icon_scale(ImVec2(x0.x + kClearInset, x0.y + kClearInset),
                                ImVec2(x1.x - kClearInset, x1.y - kClearInset));
    const ImVec2 xc((x0.x + x1.x) * 0.5f, M);
    const uint32_t col = xr.hovered ? kLight : kGrey;
    icon_line(p, xc, sc, col, ImVec2(-4, -4), ImVec2(4, 4));
    icon_line(p, xc, sc, col, ImVec2(-4, 4), ImVec2(4, -4));
    if (xr.clicked) {
      // The view reads the buffer: cleared under it, the list was filtered by a word of NULs and showed
      // "No kits here yet" for a frame.
      s.kit_search.fill(0);
      return {};
    }
  }
  return search;
}

// Runs before kit_list, so a click filters the list in the same frame. The highlight follows one
// frame later, because sel is read before the click is stored.
void category_column(const EditorFonts& f, KottelPanelState& s, Painter& p, ImVec2 min) {
  const float L = min.x, T = min.y;
  for (size_t i = 0; i < 7; ++i) {
    const ImVec2 a(L + kInset, T + kCategoryTop + kCategoryPitch * i),
        b(L + kCategoryRight, T + kCategoryBottom + kCategoryPitch * i);
    const Response r = sense_click(widget_id("kt_cat", "plugin", static_cast<int>(i)), a, b);
    const bool sel = s.kit_category == i;
    if (sel) {
      p.fill_rect(a, b, kSelected, kRounding);
      p.fill_rect(a, ImVec2(a.x + kCategoryMark, b.y), kAmber);
    } else if (r.hovered) {
      p.fill_rect(a, b, kHover, kRounding);
    }
    p.text(ui(f), kCategorySize, a.x + kCategoryTextLeft, (a.y + b.y) * 0.5f, Align::Left,
           sel ? kLight : kSoft, kCategories[i].label);
    if (r.clicked) s.kit_category = i;
  }
}

// One row of the list: name, category, the loaded mark, tags and about, size and install progress.
void kit_row(PanelContext& ctx, KottelPanelState& s, Painter& p, const KitListing& item, float y0, ImVec2 l0,
             ImVec2 l1, std::string_view loaded) {
  const EditorFonts& f = ctx.fonts;
  const float y1 = y0 + kRowHeight;
  const float X0 = l0.x + kRowInset, X1 = l1.x - kRowInset;
  const std::string& id = item.id;
  // The clickable part is cut to the list's box. Clipping affects drawing alone, so without this a
  // half-scrolled row would take clicks above or below the list.
  const ImVec2 ra(X0, std::max(y0, l0.y)), rb(X1, std::min(y1, l1.y));
  // The whole row is recorded here, including any part scrolled out of view.
  s.kit_rows.push_back({ImVec2(X0, y0), ImVec2(X1, y1)});
  // The tab is part of the widget's id, so a kit that is in both lists has a separate widget in
  // each.
  const Response r = sense_click(widget_id("kt_row", id.c_str(), s.download_tab ? 1 : 0), ra, rb);
  // An unset selection equals no id, so nothing is marked then. The selected colour takes
  // precedence over the hover colour.
  if (s.selected_kit == id)
    p.fill_rect(ImVec2(X0, y0), ImVec2(X1, y1), kSelected);
  else if (r.hovered)
    p.fill_rect(ImVec2(X0, y0), ImVec2(X1, y1), kHover);
  p.fill_rect(ImVec2(X0, y1 - kRowInset), ImVec2(X1, y1), kSection);
  p.fill_rect(ImVec2(X0 + kMarkLeft, y0 + kMarkTop), ImVec2(X0 + kMarkRight, y0 + kMarkBottom), kAmber,
              kMarkRounding);
  // The right edge of each drawn text places the next one: the category starts after nr.z and the
  // loaded mark after cr.z, so their order matters.
  const ImVec4 nr = p.text(ui(f), kNameSize, X0 + kNameLeft, y0 + kNameDrop, Align::Left, kLight, item.name);
  // Borrows the state's scratch string, whose storage is reused from row to row. Its contents last
  // only until the next row.
  std::string& cat = s.scratch;
  cat = item.category;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  for (char& c : cat) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ImVec4 cr =
      p.text(label_font(f), kLabelSize, nr.z + kTextGap, y0 + kNameDrop, Align::Left, kAmber, cat);
  if (!s.download_tab && !loaded.empty() && id == loaded)
    p.text(label_font(f), kLabelSize, cr.z + kTextGap, y0 + kNameDrop, Align::Left, kAmber, "LOADED");
  std::string& line = s.line_scratch;
  append_tags(line, item, " \xC2\xB7 ");
  // The dash stands between tags and about text, so a kit without tags starts with the about text
  // alone.
  if (!line.empty()) line += "  \xE2\x80\x94  ";
  line += item.about;
  paint_text_elided(p, ui(f), ImVec2(X0 + kNameLeft, y0 + kAboutTop),
                    ImVec2(X1 - kAboutRight, y1 - kAboutBottom), line, kAboutSize, kSoft);
  char size[64] = "";
  // A listing without a pad count shows the size alone. A count of 1 gives "1 pad" and 16 gives
  // "16 pads", each followed by a dot and the size.
  if (item.pads) {
    const uint64_t n = *item.pads;
    std::snprintf(size, sizeof size, "%llu pad%s  \xC2\xB7  ", static_cast<unsigned long long>(n),
                  n == 1 ? "" : "s");
  }
  // The megabytes are written over the first text's closing NUL, and the room left is reduced by
  // what that text took up.
  const size_t used = std::char_traits<char>::length(size);
  std::snprintf(size + used, sizeof size - used, "%.0f MB", s.download_tab ? item.download_mb : item.disk_mb);
  p.text(label_font(f), kLabelSize, X1 - kSizeRight, y0 + kNameDrop, Align::Right, kGrey, size);
  if (const PackProgress* e = install_entry(s, id)) {
    const ImVec2 t0(X1 - kProgressLeft, y0 + kProgressTop), t1(X1 - kSizeRight, y0 + kProgressBottom);
    p.fill_rect(t0, t1, kCell, kProgressRounding);
    if (e->failed()) {
      p.text(label_font(f), kLabelSize, t0.x, y0 + kFailedDrop, Align::Left, kMuteColour, "FAILED");
    } else {
      // A total of 1 or less is replaced by 1, which avoids dividing by zero when no total is
      // given. For example, 30 of 120 bytes gives 0.25, and the clamp keeps the bar from passing
      // its end.
      const double frac = std::clamp(e->bytes / (e->total > 1.0 ? e->total : 1.0), 0.0, 1.0);
      // The fill is measured by kProgressWidth while the track runs from kProgressLeft to
      // kSizeRight, so the three figures must agree for a full bar to end where the track does.
      if (frac > 0.0)
        p.fill_rect(t0, ImVec2(t0.x + kProgressWidth * static_cast<float>(frac), t1.y), kAmber,
                    kProgressRounding);
    }
  }
  if (r.clicked) s.selected_kit = id;
  // The same action as the button in kit_details. The row is selected as well, by the line above.
  if (r.double_clicked) row_action(ctx, s, item);
}

// The scrolled list of the kits or packs that pass the filter; gives them.
const std::vector<const KitListing*>& kit_list(PanelContext& ctx, KottelPanelState& s, Painter& p, ImVec2 min,
                                               ImVec2 max, std::string_view loaded, std::string_view search) {
  const EditorFonts& f = ctx.fonts;
  const float L = min.x, T = min.y, R = max.x, B = max.y;
  // One vector serves every call and is refilled each time. Its pointers lead into the reply's
  // lists, so they must not be used once that reply is replaced or the next call begins.
  static std::vector<const KitListing*> passing;
  passing.clear();
  for (const KitListing& it : listings(s))
    if (kottel_kit_passes(it, s.kit_category, search)) passing.push_back(&it);
  const ImVec2 l0(L + kListLeft, T + kCategoryTop), l1(R - kInset, B - kListFoot);
  const float H = std::max(l1.y - l0.y, 0.0f);
  p.fill_rect(l0, l1, kWell, kListRounding);
  // One notch of the wheel moves the list by one row.
  if (ImGui::IsMouseHoveringRect(l0, l1)) s.kit_list_scroll -= ImGui::GetIO().MouseWheel * kRowHeight;
  const float content = kRowHeight * static_cast<float>(passing.size());
  // Clamped on every frame, since a new filter or reply can shorten the list under an old offset.
  // With content 900 and height 300 the offset ends at 600; content that fits always gives 0.
  s.kit_list_scroll = std::clamp(s.kit_list_scroll, 0.0f, std::max(0.0f, content - H));
  if (passing.empty()) {
    // A running job is named first, so an empty list is not reported as final while a reply is
    // still on its way.
    const char* t = s.kits_busy ? "Looking\xE2\x80\xA6"
                    : s.download_tab
                        ? "Nothing to download right now. Packs appear here when the library is online."
                        : "No kits here yet. The Download tab lists packs.";
    p.text(ui(f), kEmptySize, (l0.x + l1.x) * 0.5f, (l0.y + l1.y) * 0.5f, Align::Center, kGrey, t);
    s.titles.emplace_back(t);
  }
  // The inset keeps the rows off the border, which is drawn after them.
  p.list()->PushClipRect(ImVec2(l0.x + kClipInset, l0.y + kClipInset),
                         ImVec2(l1.x - kClipInset, l1.y - kClipInset), true);
  for (size_t i = 0; i < passing.size(); ++i) {
    const float y0 = l0.y + kRowHeight * static_cast<float>(i) - s.kit_list_scroll, y1 = y0 + kRowHeight;
    // Rows wholly outside are neither drawn, sensed nor recorded in kit_rows. This also ensures
    // that the cut rectangle in kit_row has a height above zero.
    if (y1 <= l0.y || y0 >= l1.y) continue;
    kit_row(ctx, s, p, *passing[i], y0, l0, l1, loaded);
  }
  p.list()->PopClipRect();
  // Content above the height also keeps both divisions below from dividing by zero.
  if (content > H && H > 0.0f) {
    // The thumb is to the list as the list is to its content: height 300 and content 1200 give 75,
    // unless the least is larger. At the full offset of 900 its top lies 225 down, so it ends at
    // the list's foot.
    const float thumb = std::max(kThumbLeast, H * H / content);
    const float ty = l0.y + (H - thumb) * s.kit_list_scroll / (content - H);
    p.fill_rect(ImVec2(R - kThumbLeft, ty), ImVec2(R - kThumbRight, ty + thumb), kCellHover, kThumbRounding);
  }
  well_border(p, l0, l1);
  return passing;
}

// The selected kit (else the loaded one) with its credits, licence and action button.
void kit_details(PanelContext& ctx, KottelPanelState& s, Painter& p, ImVec2 min, ImVec2 max,
                 std::string_view loaded, const std::vector<const KitListing*>& passing) {
  const EditorFonts& f = ctx.fonts;
  const float L = min.x, R = max.x, B = max.y;
  // Looked up among the passing kits alone, so a selection hidden by the filter is not shown. The
  // loaded kit then takes its place, on the Installed tab only and if it passes too.
  const KitListing* shown = nullptr;
  for (const KitListing* it : passing)
    if (s.selected_kit && it->id == *s.selected_kit) shown = it;
  if (!shown && !s.download_tab && !loaded.empty())
    for (const KitListing* it : passing)
      if (it->id == loaded) shown = it;
  const float D = B - kDetailsTop;
  // With nothing to show, the hint takes the place of the details and there is no action button.
  if (!shown) {
    p.text(ui(f), kHintSize, L + kListLeft, B - kHintRise, Align::Left, kGrey,
           "Double-click a kit to load it. Credits and licences show here.");
    return;
  }
  const KitListing& item = *shown;
  p.text(ui(f), kNameSize, L + kListLeft, D + kDetailNameDrop, Align::Left, kLight, item.name);
  paint_text_elided(p, ui(f), ImVec2(L + kListLeft, D + kDetailAboutTop),
                    ImVec2(R - kDetailsRight, D + kDetailAboutBottom), item.about, kDetailAboutSize, kSoft);
  const std::string& credit = item.credit;
  const std::string& licence = item.license;
  std::string& line = s.line_scratch;
  if (!credit.empty() && !licence.empty())
    line.assign(credit).append("  \xC2\xB7  Licence ").append(licence);
  else if (!credit.empty())
    line.assign(credit);
  else if (!licence.empty())
    line.assign("Licence ").append(licence).append("  \xC2\xB7  made for Velquor");
  else
    line.assign("Made for Velquor");
  paint_text_elided(p, ui(f), ImVec2(L + kListLeft, D + kCreditTop),
                    ImVec2(R - kDetailsRight, D + kCreditBottom), line, kAboutSize, kGrey);
  const std::string& id = item.id;
  const PackProgress* e = install_entry(s, id);
  // A failed install still has an entry, so having one is not enough. The label depends on the
  // difference: unfinished reads as downloading, failed as a retry, and no entry as a first
  // download.
  const bool running = e && !e->failed();
  const char* label = s.download_tab ? (running ? "Downloading\xE2\x80\xA6"
                                        : e     ? "Retry"
                                                : "Download")
                      : id == loaded ? "Reload kit"
                                     : "Load kit";
  const ImVec2 a(R - kActionLeft, D + kActionTop), b(R - kInset, D + kActionBottom);
  // The kit's id is part of the widget's id, so showing another kit gives another button.
  const Response r = text_button(ctx, a, b, "kt_act" + id, label, false, !running);
  // The click is checked against running again here, so a pack on its way is not asked for twice
  // from this button.
  if (r.clicked && !running) row_action(ctx, s, item);
  if (e && e->failed())
    paint_text_elided(p, ui(f), ImVec2(R - kActionLeft, D + kErrorTop), ImVec2(R - kInset, D + kErrorBottom),
                      e->error, kErrorSize, kMuteColour);
}

// The name field and button that save the loaded kit as a kit of the user's.
void save_field(PanelContext& ctx, KottelPanelState& s, Painter& p, ImVec2 min, ImVec2 max) {
  const float L = min.x, B = max.y;
  p.text(label_font(ctx.fonts), kLabelSize, L + kSaveTitleLeft, B - kSaveTitleRise, Align::Left, kGrey,
         "SAVE AS A KIT");
  const ImVec2 f0(L + kInset, B - kSaveFieldTop), f1(L + kSaveRight, B - kSaveFieldBottom);
  s.save_field = {f0, f1};
  p.fill_rect(f0, f1, kField, kRounding);
  p.list()->AddRect(f0, f1, straight_alpha(kEdge), kRounding);
  ImGui::SetCursorScreenPos(ImVec2(f0.x + kSaveInputLeft, f0.y + kSaveInputTop));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 1));
  ImGui::SetNextItemWidth(f1.x - f0.x - kSaveInputPad);
  ImGui::InputTextWithHint("##kt_save_name", "Name", s.save_name.data(), s.save_name.size());
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  // Trims a view of the buffer and leaves the typed text alone. A name of nothing but spaces
  // becomes empty, which keeps the save from starting; spaces inside a name are kept.
  std::string_view name(s.save_name.data());
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  const ImVec2 b0(L + kInset, B - kSaveButtonTop), b1(L + kSaveRight, B - kSaveButtonBottom);
  s.save_button = {b0, b1};
  if (text_button(ctx, b0, b1, "kt_save", "Save kit", true, !name.empty()).clicked && !name.empty()) {
    // Copied before the buffer is cleared, because name is a view into that buffer and would read
    // as NULs afterwards.
    const std::string trimmed(name);
    s.save_name.fill(0);
    spawn_command_job(ctx, "kt_save", "kottel_kit_save", Json{{"track", "plugin"}, {"name", trimmed}});
  }
}

}  // namespace

bool kottel_kit_passes(const KitListing& item, size_t category, std::string_view search) {
  // A position past the table counts as all kits, which also keeps the lookup below within its
  // bounds.
  if (category >= 7) category = 0;
  // Decided by the user flag and not by the category text, so a user's kit with the category
  // "acoustic" is listed under both.
  if (category == 6) {
    if (!item.user) return false;
  } else if (category != 0 && !equals_ignoring_ascii_case(item.category, kCategories[category].key)) {
    return false;
  }
  // Every word of the search lies in the name, the category, a tag or the about text, in any letter
  // case. A word holds no space, so it never runs across two of them.
  const auto found = [&](std::string_view word) {
    for (const std::string* text : {&item.name, &item.category, &item.about})
      if (ascii_find_folded(*text, word)) return true;
    for (const std::string& t : item.tags)
      if (ascii_find_folded(t, word)) return true;
    return false;
  };
  // Splits at white space without copying: "  dry rock" tests "dry" and then "rock". Each word may
  // be found in a different text, but one word found nowhere rejects the kit. Trailing spaces make
  // an empty word, which is skipped, and an empty search passes everything.
  size_t i = 0;
  while (i < search.size()) {
    while (i < search.size() && std::isspace(static_cast<unsigned char>(search[i]))) ++i;
    size_t j = i;
    while (j < search.size() && !std::isspace(static_cast<unsigned char>(search[j]))) ++j;
    if (j > i && !found(search.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// The order of the stages matters: the tabs, the search and the category settle the filter before
// kit_list applies it, and kit_details uses the list that kit_list returns. Titles and row
// rectangles are only added to the state here, not emptied.
void kottel_kit_browser(PanelContext& ctx, KottelPanelState& s, ImVec2 min, ImVec2 max,
                        std::string_view loaded) {
  Painter p(ImGui::GetWindowDrawList());
  s.titles.emplace_back("KITS");
  poll_installs(ctx, s);
  browser_top(ctx, s, p, min, max, loaded);
  const std::string_view search = search_field(s, p, min, max);
  category_column(ctx.fonts, s, p, min);
  const std::vector<const KitListing*>& passing = kit_list(ctx, s, p, min, max, loaded, search);
  kit_details(ctx, s, p, min, max, loaded, passing);
  // Saving applies to the loaded kit, so the field needs one and is left out on the Download tab.
  if (!s.download_tab && !loaded.empty()) save_field(ctx, s, p, min, max);
}

}  // namespace vq
