// The Yorl preset browser and its list data.
//
// [SECTION] Helpers   [SECTION] List data   [SECTION] Frame stages   [SECTION] The browser frame
#include "panels/yorl/browser/yorl_browser.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/presets/settings.h"
#include "engine/util/text.h"
#include "engine/yorl/factory_presets.h"
#include "engine/yorl/value_texts.h"
#include "engine/yorl/wavetable_cache.h"
#include "engine/yorl/yorl_params.h"
#include "panels/commands/commands.h"
#include "panels/theme/colour.h"
#include "panels/yorl/browser/yorl_presets.h"
#include "panels/yorl/yorl_controls.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"
#include "panels/yorl/yorl_wavetable.h"

namespace vq {

namespace {

using namespace yorl_style;           // the family's shared figures
using namespace yorl_style::browser;  // the browser's colours and figures

// [SECTION] Helpers

ImVec2 lo(ImVec4 r) { return ImVec2(r.x, r.y); }
// Rectangles here are ImVec4 with left, top, right and bottom, not a width and a height.
ImVec2 hi(ImVec4 r) { return ImVec2(r.z, r.w); }

// The id of a widget named by a prefix and a text, without joining them into a new string.
ImGuiID named_id(const char* prefix, std::string_view name) {
  // The result also depends on the window's current id stack, so the same prefix and name under
  // another PushID give another id. The push must be undone before returning, or later ids would
  // shift.
  ImGui::PushID(prefix);
  const ImGuiID id = ImGui::GetID(name.data(), name.data() + name.size());
  ImGui::PopID();
  return id;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s;
}

// The negated test sends NaN, zero and negatives to table 0. The cap comes before the cast because
// a larger number would not fit an int16_t; fractions are dropped, so 3.9 gives 3.
int16_t table_of(double v) {
  if (!(v > 0.0)) return 0;
  return static_cast<int16_t>(std::min(v, 32767.0));
}

bool library_test(const YorlPanelState& st, const YorlBrowserPreset& p, YorlLibrary lib) {
  switch (lib.kind) {
    case YorlLibrary::All:
      return true;
    case YorlLibrary::Favourites:
      return std::find(st.favourites.begin(), st.favourites.end(), p.name) != st.favourites.end();
    // Recent is not decided here: yorl_browser_refilter walks st.recent itself, to keep that
    // list's order.
    case YorlLibrary::Recent:
      return true;
    case YorlLibrary::Yours:
      return !p.factory;
    case YorlLibrary::Category: {
      const auto cats = yorl_preset_categories();
      // The index is held to the last category, which needs a list that is not empty. User presets
      // stay out even when their category text is the same.
      return p.factory && p.category == cats[std::min<size_t>(lib.category, cats.size() - 1)];
    }
  }
  return false;
}

// Every word has to occur somewhere in the search text, in any order and also inside a longer
// word. With no words, each preset matches. Both sides must already be lowercase.
bool matches(const YorlBrowserPreset& p, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (p.search_text.find(w) == std::string::npos) return false;
  return true;
}

std::vector<std::string> search_words(std::string_view search) {
  std::vector<std::string> out;
  for (std::string_view w : split_white_space(search))
    if (!w.empty()) out.push_back(lower_case(w));
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Changes the bytes a to z alone, so multi-byte UTF-8 characters pass through whole.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The keys the browser takes this frame; a key counts once however often it was pressed.
struct BrowserKeys {
  bool down = false, up = false, page_down = false, page_up = false, enter = false, escape = false;
};

BrowserKeys take_keys() {
  BrowserKeys k;
  ImGuiIO& io = ImGui::GetIO();
  // With Ctrl or Super held nothing is taken, so key combinations stay in the input for others.
  if (io.KeyCtrl || io.KeySuper) return k;
  const auto take = [&](ImGuiKey key) {
    const int i = ImGui::GetKeyIndex(key);
    // Repeats count as presses, so a held arrow keeps moving the selection.
    if (i < 0 || !ImGui::IsKeyPressed(i, true)) return false;
    // Taken out of the input, so neither text field sees it.
    io.KeysDown[i] = false;
    return true;
  };
  k.down = take(ImGuiKey_DownArrow);
  k.up = take(ImGuiKey_UpArrow);
  k.page_down = take(ImGuiKey_PageDown);
  k.page_up = take(ImGuiKey_PageUp);
  k.enter = take(ImGuiKey_Enter) || take(ImGuiKey_KeyPadEnter);
  k.escape = take(ImGuiKey_Escape);
  return k;
}

// Records the wish and nothing more; pending_audition_start launches it. A newer request replaces
// one still waiting, so running down the list with a held arrow does not queue up previews.
void request_audition(PanelContext& ctx, YorlPanelState& st, const std::string& name) {
  st.pending_audition = name;
  st.pending_audition_time = ctx.time;
}

constexpr const char* kSaveFieldId = "##yorl_save_name";

// The save: the trimmed name goes out, the field empties and the list shows the user's presets.
void save_now(PanelContext& ctx, YorlPanelState& st) {
  // A refused save leaves the typed name and the list as they are, so the user can correct the
  // name.
  if (!yorl_preset_save(ctx, st.save_name)) return;
  st.save_name.clear();
  // Enter leaves the field in its edit, and an edited field writes its own copy of the name back: the
  // edit ends here so the field shows the empty name.
  if (ImGui::GetActiveID() == ImGui::GetID(kSaveFieldId)) ImGui::ClearActiveID();
  // yorl_preset_browser rebuilds the list at the start of its next frame, which brings in the new
  // preset.
  st.browser_loaded = false;
  st.browser_library = YorlLibrary{YorlLibrary::Yours, 0};
}

}  // namespace

// [SECTION] List data

void yorl_browser_build(YorlPanelState& st) {
  // browser_shown and browser_selection are positions that depend on this vector, so the rebuild
  // ends by filtering again and choosing the selection anew. Factory presets go in before the
  // user's, and searches by name that take the first match rely on that order.
  st.browser_presets.clear();
  const auto library = yorl_preset_library();
  for (size_t i = 0; i < library.size(); ++i) {
    const FactoryPreset& f = library[i];
    YorlBrowserPreset p;
    p.name.assign(f.name);
    p.category.assign(f.category);
    p.about.assign(f.description);
    for (std::string_view t : f.tags) p.tags.emplace_back(t);
    p.search_text = lower_case(p.name + " " + p.category + " " + joined(p.tags) + " " + p.about);
    p.factory = true;
    // Leads the detail pane back to the factory settings for the macro names; user presets do not
    // set it.
    p.factory_index = i;
    // A preset without this setting shows table 0.
    const auto it = f.settings.find("osc1_table");
    p.table = it != f.settings.end() ? table_of(it->second) : 0;
    st.browser_presets.push_back(std::move(p));
  }
  for (UserPreset& u : user_preset_list("yorl")) {
    YorlBrowserPreset p;
    p.name = u.name;
    // The added word lets a search for "user" find the user's own presets, whatever category they
    // carry.
    p.search_text = lower_case(u.name + " " + u.category + " " + joined(u.tags) + " " + u.about + " user");
    p.category = u.category.empty() ? std::string("user") : u.category;
    p.about = u.about;
    p.tags = u.tags;
    p.factory = false;
    const auto it = u.params.find("osc1_table");
    p.table = it != u.params.end() ? table_of(it->second) : 0;
    st.browser_presets.push_back(std::move(p));
  }
  st.browser_loaded = true;
  // The key compares the number of presets, not their contents, so a list rebuilt with the same
  // count would pass as unchanged. Dropping the key forces the filter to run.
  st.browser_cache_key.reset();
  st.browser_focus_search = true;
  yorl_browser_refilter(st);
  st.browser_selection.reset();
  // Selects the loaded preset when the current filter shows it and scrolls so that its row sits a
  // little below the top. preset_list later limits the scroll to the list's end.
  for (size_t i = 0; i < st.browser_shown.size(); ++i) {
    if (st.browser_presets[st.browser_shown[i]].name != st.preset_name) continue;
    st.browser_selection = i;
    st.browser_scroll = std::max(0.0f, kWideRowPitch * static_cast<float>(i) - kLoadedRowDrop);
    break;
  }
}

// Called freely during a frame, since it returns at once while the key is unchanged. The key holds
// the library, the search text and three list sizes; a change that leaves these equal needs
// browser_cache_key reset to take effect.
void yorl_browser_refilter(YorlPanelState& st) {
  YorlBrowserKey key{st.browser_library, st.browser_search, st.favourites.size(), st.recent.size(),
                     st.browser_presets.size()};
  // The category means nothing for the fixed libraries, so it is zeroed to keep a leftover index
  // from causing a needless new filter run.
  if (key.library.kind != YorlLibrary::Category) key.library.category = 0;
  if (st.browser_cache_key && *st.browser_cache_key == key) return;
  const std::vector<std::string> words = search_words(st.browser_search);
  st.browser_shown.clear();
  if (st.browser_library.kind == YorlLibrary::Recent) {
    // Follows the order of st.recent. A name with no preset any more is skipped, and when a
    // factory and a user preset share a name the factory one is found, as it stands first.
    for (const std::string& name : st.recent) {
      const auto it = std::find_if(st.browser_presets.begin(), st.browser_presets.end(),
                                   [&](const YorlBrowserPreset& p) { return p.name == name; });
      if (it != st.browser_presets.end() && matches(*it, words))
        st.browser_shown.push_back(static_cast<size_t>(it - st.browser_presets.begin()));
    }
  } else {
    for (size_t i = 0; i < st.browser_presets.size(); ++i)
      if (library_test(st, st.browser_presets[i], st.browser_library) &&
          matches(st.browser_presets[i], words))
        st.browser_shown.push_back(i);
  }
  // Counts the tags over the presets now shown, so the chips offer words that still lead to a
  // result.
  std::vector<std::pair<std::string, size_t>> tags;
  for (size_t i : st.browser_shown)
    for (const std::string& t : st.browser_presets[i].tags) {
      auto it = std::find_if(tags.begin(), tags.end(), [&](const auto& e) { return e.first == t; });
      if (it == tags.end())
        tags.emplace_back(t, 1);
      else
        ++it->second;
    }
  // Words already in the search go before the cut to 14, so they do not take places from tags that
  // could narrow the list further.
  std::erase_if(tags, [&](const auto& e) { return contains(words, lower_case(e.first)); });
  // The highest count comes first and equal counts go by name: pad 5, bass 5 and dark 7 become
  // dark, bass, pad.
  std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (tags.size() > 14) tags.resize(14);
  st.browser_tags = std::move(tags);
  st.browser_cache_key = std::move(key);
  // The selection is a position in browser_shown, so one past the new end is dropped. One still in
  // range is kept although it may now stand for another preset; code that changes the search or
  // the library resets it itself.
  if (st.browser_selection && *st.browser_selection >= st.browser_shown.size()) st.browser_selection.reset();
}

// The search text has no influence on these counts. Favourites and Recent count the stored names,
// including names that match no preset in the list.
size_t yorl_library_count(const YorlPanelState& st, YorlLibrary lib) {
  switch (lib.kind) {
    case YorlLibrary::All:
      return st.browser_presets.size();
    case YorlLibrary::Favourites:
      return st.favourites.size();
    case YorlLibrary::Recent:
      return st.recent.size();
    default:
      break;
  }
  return static_cast<size_t>(
      std::count_if(st.browser_presets.begin(), st.browser_presets.end(),
                    [&](const YorlBrowserPreset& p) { return library_test(st, p, lib); }));
}

void yorl_browser_close(PanelContext& ctx, YorlPanelState& st) {
  // Were the presets page its own predecessor, closing would lead straight back to the browser, so
  // the synth page is used then.
  st.page = st.previous_page == kYorlPagePresets ? kYorlPageSynth : st.previous_page;
  // The next opening reads the presets afresh and selects the loaded one again.
  st.browser_loaded = false;
  if (st.preview_playing) {
    panel_command(ctx, "sound_preview_stop", Json::object());
    st.preview_playing = false;
  }
}

namespace {

// [SECTION] Frame stages

// The frame's measures: the whole rectangle, the list card's sides and the detail pane's width (0: none).
struct BrowserGeometry {
  ImVec4 R;
  bool narrow;
  ImFont* font;
  // D is 0 without a detail pane. ML and MR are the list card's left and right sides on screen,
  // and MW is MR - ML.
  float D, ML, MR, MW;
};

// The list's measures: its rectangle, the row pitch, the rows and the visible height.
struct ListGeometry {
  float LT;
  ImVec4 L;
  float P;
  // Taken from browser_shown after the frame's last filter run; a count read earlier could let
  // rows index past the end.
  size_t N;
  float V;
};

// What the top row leaves for the rest of the frame.
struct TopRow {
  BrowserKeys keys;
  bool save_focused = false;
  bool closed = false;  // Done was clicked
};

// The library column: the fixed libraries, then the categories.
void library_column(PanelContext& ctx, YorlPanelState& st, Painter& p, const BrowserGeometry& g) {
  const ImVec4 R = g.R;
  ImFont* font = g.font;
  yorl_card(p, font, ImVec4(R.x, R.y, R.x + kLibraryWidth, R.w), "", "LIBRARY", yc::kAccent);
  // Shares the height left under the headings among kLibraryRows rows, within a least and a most
  // height. kLibraryRows is a constant and does not follow the number of categories.
  const float RH =
      std::clamp((R.w - card::kInnerBottom - (R.y + card::kInnerTop) - kLibraryHeadingRoom) / kLibraryRows,
                 kLibraryRowLeast, kLibraryRowMost);
  float y = R.y + card::kInnerTop;
  // Draws one row, senses it and moves y down, so the order of the calls is the order on screen.
  const auto row = [&](YorlLibrary lib, std::string_view label, std::string_view idtext) {
    const ImVec4 r(R.x + kLibraryRowInset, y, R.x + kLibraryRowRight, y + RH - kLibraryRowGap);
    // The fixed libraries differ in their id text. The categories share one text and differ by
    // their index.
    const Response resp = sense_click(yorl_id(idtext, lib.category), lo(r), hi(r));
    // A fixed library counts as selected by its kind alone, whatever category index is left in the
    // state.
    const bool sel = st.browser_library == lib ||
                     (lib.kind != YorlLibrary::Category && st.browser_library.kind == lib.kind);
    if (sel) {
      p.fill_rect(lo(r), hi(r), yorl_alpha(yc::kAccent, 30), kLibraryRowRounding);
      p.fill_rect(lo(r), ImVec2(r.x + kSelectedMarkWidth, r.w), yc::kAccent, kSelectedMarkRounding);
    } else if (resp.hovered) {
      p.fill_rect(lo(r), hi(r), yc::kControl, kLibraryRowRounding);
    }
    const size_t count = yorl_library_count(st, lib);
    const float mid = (r.y + r.w) * 0.5f;
    p.text(font, kLibraryTextSize, R.x + kLibraryTextInset, mid, Align::Left,
           sel         ? yc::kBright
           : count > 0 ? yc::kMiddle
                       : yc::kDim,
           label);
    char n[24];
    std::snprintf(n, sizeof n, "%zu", count);
    p.text(mono_font(ctx.fonts, kCountSize), kCountSize, R.x + kCountRight, mid, Align::Right, yc::kDim, n);
    // The scroll and the selection belonged to the old list. The filter itself runs later in the
    // same frame, in search_row, so the rows drawn already follow the click.
    if (resp.clicked) {
      st.browser_library = lib;
      st.browser_scroll = 0.0f;
      st.browser_selection.reset();
    }
    y += RH;
  };
  row({YorlLibrary::All, 0}, "All presets", "yorl_cat All");
  row({YorlLibrary::Favourites, 0}, "Favourites", "yorl_cat Fav");
  row({YorlLibrary::Recent, 0}, "Recent", "yorl_cat Recent");
  row({YorlLibrary::Yours, 0}, "Yours", "yorl_cat User");
  y += kCategoriesGap;
  paint_spaced_text(p, font, R.x + kCategoriesInset, y + kCategoriesDrop, 0, "CATEGORIES", kCaptionSize,
                    kCaptionSpacing, yc::kDim);
  y += kCategoriesHeading;
  const auto cats = yorl_preset_categories();
  for (size_t c = 0; c < cats.size(); ++c) {
    std::string label(cats[c]);
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
      label[0] = static_cast<char>(label[0] - 'a' + 'A');
    row({YorlLibrary::Category, static_cast<uint8_t>(c)}, label, "yorl_cat Factory");
  }
}

// The list card and its top row: search, the library choice when narrow, the count, AUDITION and Done.
TopRow search_row(PanelContext& ctx, YorlPanelState& st, Painter& p, const BrowserGeometry& g) {
  const ImVec4 R = g.R;
  const bool narrow = g.narrow;
  ImFont* font = g.font;
  const float ML = g.ML, MR = g.MR, MW = g.MW, D = g.D;
  yorl_card(p, font, ImVec4(ML, R.y, MR, R.w), "", "", yc::kAccent);
  const float SW = std::clamp(kSearchShare * MW, kSearchLeast, kSearchMost);
  const ImVec4 sbox(ML + kInnerInset, R.y + kSearchTop, ML + kInnerInset + SW, R.y + kSearchBottom);
  yorl_box(p, sbox, yc::kWell, yc::kLineHot, kFieldRounding);
  p.list()->AddCircle(ImVec2(ML + kLensX, R.y + kLensY), kLensRadius, straight_alpha(yc::kDim), 0, kLensLine);
  p.list()->AddLine(ImVec2(ML + kLensHandleX0, R.y + kLensHandleY0),
                    ImVec2(ML + kLensHandleX1, R.y + kLensHandleY1), straight_alpha(yc::kDim), kLensLine);

  // The save field's focus is known before the keys are taken: Enter there saves and loads nothing.
  TopRow top;
  // GetID works on the current id stack, so this must run at the same stack level at which
  // detail_pane submits the field. The width test keeps out a field that is not drawn in this
  // layout.
  top.save_focused = ImGui::GetActiveID() == ImGui::GetID(kSaveFieldId) && D > 0.0f;
  // Has to come before the text field below, which would otherwise act on Enter, Esc and the
  // arrows itself.
  top.keys = take_keys();

  ImGui::SetCursorScreenPos(ImVec2(ML + kSearchTextX, R.y + kSearchTextY));
  // The field's own background is made transparent because the box behind it is already painted.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(yc::kBright));
  ImGui::SetNextItemWidth(std::max(SW - kSearchTextTrim, kSearchTextLeast));
  // SetKeyboardFocusHere applies to the next widget, so nothing may be submitted between it and
  // the search field. The flag is cleared so that the focus is taken once and the user can leave
  // the field.
  if (st.browser_focus_search) {
    ImGui::SetKeyboardFocusHere();
    st.browser_focus_search = false;
  }
  if (ImGui::InputTextWithHint("##yorl_search", "Search name, tag or sound\xE2\x80\xA6",
                               &st.browser_search)) {
    // A changed text gives another list, in which the old position would point at a different
    // preset.
    st.browser_selection.reset();
    st.browser_scroll = 0.0f;
  }
  ImGui::PopStyleColor(2);
  // Runs after the library column and the search field, so the count, the chips and the rows below
  // show this frame's choices.
  yorl_browser_refilter(st);

  float X = ML + kInnerInset + SW + kSearchGap;
  if (narrow) {
    static constexpr std::string_view kFixed[] = {"All", "Favourites", "Recent", "Yours"};
    // Kept between frames so that its storage is reused; the contents are filled in anew on each
    // use.
    thread_local std::vector<std::string_view> options;
    options.assign(std::begin(kFixed), std::end(kFixed));
    for (std::string_view c : yorl_preset_categories()) options.push_back(c);
    // The four fixed entries come first, so category 2 is entry 6. This relies on the library
    // kinds being numbered in the order of kFixed.
    const size_t chosen = st.browser_library.kind == YorlLibrary::Category
                              ? 4u + st.browser_library.category
                              : static_cast<size_t>(st.browser_library.kind);
    if (auto k =
            yorl_dropdown(ctx, ImVec4(X, R.y + kTopButtonTop, X + kLibraryPickWidth, R.y + kTopButtonBottom),
                          yorl_id("yorl_blib", 0), options, chosen, yc::kBright)) {
      // The reverse mapping: entry 6 becomes category 2, and entries 0 to 3 become the kinds
      // themselves.
      st.browser_library = *k < 4 ? YorlLibrary{static_cast<YorlLibrary::Kind>(*k), 0}
                                  : YorlLibrary{YorlLibrary::Category, static_cast<uint8_t>(*k - 4)};
      st.browser_scroll = 0.0f;
      st.browser_selection.reset();
      // The filter above ran with the old library, and the count, the chips and the list read
      // browser_shown in this same frame.
      yorl_browser_refilter(st);
    }
    X += kLibraryPickPitch;
  }
  char shown[32];
  std::snprintf(shown, sizeof shown, "%zu SHOWN", st.browser_shown.size());
  paint_spaced_text(p, font, X, R.y + kShownY, 0, shown, kCaptionSize, kCaptionSpacing, yc::kDim);
  if (MW > kAuditionFrom) {
    const ImVec4 a(MR - kAuditionLeft, R.y + kTopButtonTop, MR - kInnerInset, R.y + kTopButtonBottom);
    const Response r = sense_click(yorl_id("yorl_audition", 0), lo(a), hi(a));
    const bool on = !st.audition_off;
    p.fill_rect(lo(a), hi(a),
                on          ? yorl_alpha(yc::kPale, 40)
                : r.hovered ? yc::kControlHot
                            : yc::kControl,
                kButtonRounding);
    stroke_rect_inside(p, lo(a), hi(a), on ? yorl_alpha(yc::kPale, 153) : yc::kLine, kButtonRounding);
    paint_spaced_text(p, font, (a.x + a.z) * 0.5f, (a.y + a.w) * 0.5f, 1, "AUDITION", kCaptionSize,
                      kAuditionSpacing,
                      on          ? yc::kPale
                      : r.hovered ? yc::kBright
                                  : yc::kMiddle);
    yorl_hover_text(
        r, "Play each preset as you select it (click or the arrow keys). Enter or double-click loads it.");
    // Affects later selections. A preview already requested or playing is not stopped by this.
    if (r.clicked) st.audition_off = !st.audition_off;
  }
  if (MW > kDoneFrom) {
    const Response r = yorl_chip_tip(
        ctx, ImVec4(MR - kDoneLeft, R.y + kTopButtonTop, MR - kDoneRight, R.y + kTopButtonBottom),
        "yorl_bclose", "Done", false);
    yorl_hover_text(r, "Back to the instrument (Esc)");
    if (r.clicked) {
      yorl_browser_close(ctx, st);
      // Tells the caller to end the frame here, without handling keys or drawing the list of a
      // closed browser.
      top.closed = true;
    }
  }
  return top;
}

// The chips of the shown presets' tags; answers whether the row is drawn.
bool tag_chips(PanelContext& ctx, YorlPanelState& st, Painter& p, const BrowserGeometry& g) {
  const ImVec4 R = g.R;
  const bool narrow = g.narrow;
  ImFont* font = g.font;
  const float ML = g.ML, MR = g.MR;
  const bool chip_row = !narrow && !st.browser_tags.empty();
  if (chip_row) {
    float x = ML + kInnerInset;
    // The click is remembered as a copy and applied after the loop, because the new filter run
    // replaces browser_tags while the loop would still be walking it.
    std::optional<std::string> add;
    for (const auto& [word, count] : st.browser_tags) {
      char n[24];
      std::snprintf(n, sizeof n, "%zu", count);
      ImFont* mono = mono_font(ctx.fonts, kChipCountSize);
      // Both texts are measured in their own fonts, with a limit too large to matter, so the chip
      // fits its contents.
      const float w = font->CalcTextSizeA(kChipTextSize, 1e9f, 0.0f, word.c_str()).x +
                      mono->CalcTextSizeA(kChipCountSize, 1e9f, 0.0f, n).x + kChipPadding;
      // The first chip that does not fit ends the row, even if a shorter one would follow; the
      // tags are sorted, so the more frequent ones win.
      if (x + w > MR - kInnerInset) break;
      const ImVec4 c(x, R.y + kChipTop, x + w, R.y + kChipBottom);
      const Response r = sense_click(named_id("yorl_tag", word), lo(c), hi(c));
      p.fill_rect(lo(c), hi(c), r.hovered ? yc::kControlHot : yc::kControl, kChipRounding);
      p.text(font, kChipTextSize, x + kChipTextInset, R.y + kChipMid, Align::Left, yc::kMiddle, word);
      p.text(mono, kChipCountSize, x + w - kChipCountInset, R.y + kChipMid, Align::Right, yc::kDim, n);
      yorl_hover_text(r, "Add this tag to the search");
      if (r.clicked) add = word;
      x += w + kChipGap;
    }
    if (add) {
      // The space separates the tag from words already typed: "pad" and the chip "dark" give "pad
      // dark". A blank search gets no further space.
      if (!trim_white_space(st.browser_search).empty()) st.browser_search += ' ';
      st.browser_search += *add;
      st.browser_scroll = 0.0f;
      st.browser_selection.reset();
      yorl_browser_refilter(st);
    }
  }
  // Answers for the row as it was drawn, even if the click has just emptied the tags, so the list
  // does not jump up over the chips in this frame.
  return chip_row;
}

// The arrows and pages move the selection (and audition it), Enter loads or saves, Esc closes; answers
// whether the browser closed.
bool list_keys(PanelContext& ctx, YorlPanelState& st, const TopRow& top, const ListGeometry& l) {
  const float P = l.P, V = l.V;
  const size_t N = l.N;
  // Keys pressed together add up, and opposite ones cancel: Down with Page Down moves by 11.
  const int s = (top.keys.down ? 1 : 0) - (top.keys.up ? 1 : 0) + (top.keys.page_down ? 10 : 0) -
                (top.keys.page_up ? 10 : 0);
  if (N > 0 && s != 0) {
    // Without a selection, the first movement in either direction selects row 0. The sum is signed
    // so that moving up past the start gives a negative number and not a huge one: row 3 less 10
    // is -7, held to 0.
    const size_t i =
        st.browser_selection
            ? static_cast<size_t>(std::clamp<long long>(static_cast<long long>(*st.browser_selection) + s, 0,
                                                        static_cast<long long>(N) - 1))
            : 0;
    st.browser_selection = i;
    // Scrolls by the least amount that brings the row fully into view. With a pitch of 40, a
    // height of 200 and no scroll, row 6 ends at 280, so the scroll becomes 80.
    const float top = static_cast<float>(i) * P;
    if (top < st.browser_scroll)
      st.browser_scroll = top;
    else if (top + P > st.browser_scroll + V)
      st.browser_scroll = top + P - V;
    if (!st.audition_off) request_audition(ctx, st, st.browser_presets[st.browser_shown[i]].name);
  }
  if (top.keys.enter) {
    // Enter in the name field belongs to the save, so it does not also load the selected preset
    // over the sound being saved.
    if (top.save_focused)
      save_now(ctx, st);
    else if (st.browser_selection && *st.browser_selection < N)
      yorl_preset_load(ctx, st, st.browser_presets[st.browser_shown[*st.browser_selection]].name);
  }
  if (top.keys.escape) {
    yorl_browser_close(ctx, st);
    // The caller leaves the frame on this answer, as the page has already changed.
    return true;
  }
  return false;
}

void preset_list(PanelContext& ctx, YorlPanelState& st, Painter& p, const BrowserGeometry& g,
                 const ListGeometry& l) {
  const bool narrow = g.narrow;
  ImFont* font = g.font;
  const ImVec4 R = g.R;
  const float LT = l.LT, P = l.P, V = l.V;
  const ImVec4 L = l.L;
  const size_t N = l.N;
  // The list: a fixed-pitch virtual list, only the visible rows laid out.
  if (ImGui::IsMouseHoveringRect(lo(L), hi(L))) st.browser_scroll -= ImGui::GetIO().MouseWheel * kWheelStep;
  // Zero when the rows fit, which pins the scroll to the top.
  const float overflow = std::max(static_cast<float>(N) * P - V, 0.0f);
  // std::clamp would pass NaN on, and the casts to row indices below are undefined for it.
  st.browser_scroll = std::isnan(st.browser_scroll) ? 0.0f : std::clamp(st.browser_scroll, 0.0f, overflow);
  // Rows cut by either edge are included: pitch 40, scroll 100 and height 200 give first 2 and
  // last 8, so rows 2 to 7 are laid out.
  const size_t first = static_cast<size_t>(std::floor(st.browser_scroll / P));
  const size_t last = std::min(static_cast<size_t>(std::ceil((st.browser_scroll + V) / P)), N);
  // Keeps the rows cut by the edges from painting over the search row and the card's border. The
  // matching pop follows the loop.
  ImGui::PushClipRect(lo(L), hi(L), true);
  // Clicks are noted in the loop and carried out after it, so the presets and favourites do not
  // change while rows are being drawn from them.
  std::optional<size_t> star_clicked, row_clicked;
  bool row_double = false;
  for (size_t i = first; i < last; ++i) {
    const YorlBrowserPreset& pr = st.browser_presets[st.browser_shown[i]];
    const float t = LT + static_cast<float>(i) * P - st.browser_scroll;
    const ImVec4 rr(L.x, t, L.z - kScrollRoom, t + P - kRowGap);
    const ImVec2 sc(L.x + kStarX, (rr.y + rr.w) * 0.5f);
    const Response star =
        sense_click(named_id("yorl_pstar", pr.name), ImVec2(sc.x - kStarGrab, sc.y - kStarGrab),
                    ImVec2(sc.x + kStarGrab, sc.y + kStarGrab));
    // Keeps the rows of a factory and a user preset with the same name apart, which would
    // otherwise share one id.
    ImGui::PushID(pr.factory ? 0 : 1);
    const Response r = sense_click(named_id("yorl_pre", pr.name), lo(rr), hi(rr));
    ImGui::PopID();
    const bool sel = st.browser_selection == i;
    if (sel) {
      yorl_box(p, rr, yorl_alpha(yc::kAccent, 33), yorl_alpha(yc::kAccent, 140), kRowRounding);
    } else if (r.hovered) {
      p.fill_rect(lo(rr), hi(rr), yc::kControlHot, kRowRounding);
    } else if (i % 2 == 0) {
      p.fill_rect(lo(rr), hi(rr), yorl_alpha(yc::kControl, 140), kRowRounding);
    }
    const bool fav = contains(st.favourites, pr.name);
    paint_star(p, sc.x, sc.y, kStarRadius, fav, fav ? yc::kMacro : star.hovered ? yc::kMiddle : kStarIdle);
    const float NR = narrow ? L.z - kNarrowNameRight : L.z - kNameRight;
    const bool loaded = pr.name == st.preset_name;
    paint_text_cut(p, font, ImVec2(L.x + kNameLeft, t + kNameTop),
                   ImVec2(NR, narrow ? t + kNarrowNameBottom : t + kNameBottom), pr.name, kNameSize,
                   loaded ? kLoadedName : yc::kBright);
    // A user preset may lack a description, so a fixed text fills its line.
    const std::string_view about =
        !pr.factory && pr.about.empty() ? std::string_view("your preset") : pr.about;
    paint_text_cut(p, font, ImVec2(L.x + kNameLeft, narrow ? t + kNarrowAboutTop : t + kAboutTop),
                   ImVec2(NR, t + P - kRowGap), about, kAboutSize, pr.factory ? yc::kMiddle : yc::kMacro);
    if (!narrow) {
      paint_spaced_text(p, font, L.z - kCategoryRight, t + kCategoryY, 2, upper_ascii(pr.category),
                        kCaptionSize, kCaptionSpacing,
                        pr.factory ? yorl_alpha(yc::kAccent, 178) : yc::kMacro);
      if (loaded)
        paint_spaced_text(p, font, L.z - kCategoryRight, t + kLoadedY, 2, "LOADED", kCaptionSize,
                          kCaptionSpacing, yc::kPale);
    }
    if (star.clicked) star_clicked = i;
    // Either report selects the row; a double click is remembered as well, because it loads the
    // preset instead of playing it.
    if (r.clicked || r.double_clicked) {
      row_clicked = i;
      row_double = row_double || r.double_clicked;
    }
  }
  ImGui::PopClipRect();
  // The star lies inside its row, so it is handled first and a click on it neither selects nor
  // loads the preset.
  if (star_clicked) {
    const std::string name = st.browser_presets[st.browser_shown[*star_clicked]].name;
    yorl_favourite_set(ctx, st, name, !contains(st.favourites, name));
  } else if (row_clicked) {
    st.browser_selection = *row_clicked;
    const std::string& name = st.browser_presets[st.browser_shown[*row_clicked]].name;
    if (row_double)
      yorl_preset_load(ctx, st, name);
    else if (!st.audition_off)
      request_audition(ctx, st, name);
  }
  if (N == 0) {
    const char* text =
        st.browser_library.kind == YorlLibrary::Favourites ? "No favourites yet: click the star on a preset."
        : st.browser_library.kind == YorlLibrary::Recent   ? "Presets you load show up here."
        : st.browser_library.kind == YorlLibrary::Yours    ? "Save a sound below to make it yours."
                                                           : "Nothing matches. Try fewer words.";
    p.text(font, kEmptySize, (L.x + L.z) * 0.5f, LT + kEmptyDrop, Align::Center, yc::kDim, text);
  }
  // Being drawn just when the rows overflow, the bar can divide by the overflow below without it
  // being zero.
  if (static_cast<float>(N) * P > V) {
    p.fill_rect(ImVec2(L.z - kScrollWidth, LT), ImVec2(L.z, R.w - card::kInnerBottom), yc::kWell,
                kScrollRounding);
    // The thumb is to the track as the visible height is to the whole list. With 200 visible of
    // 400 it is 100 high, and at scroll 100 it stands 100 * 100 / 200 = 50 down. The least height
    // keeps it easy to see in long lists.
    const float h = std::max(V * V / (static_cast<float>(N) * P), kThumbLeast);
    const float top = LT + (V - h) * st.browser_scroll / (static_cast<float>(N) * P - V);
    p.fill_rect(ImVec2(L.z - kScrollWidth, top), ImVec2(L.z, top + h), yc::kLineHot, kScrollRounding);
  }
}

// The selected (or else the loaded) preset's details, its load and audition buttons and the save field.
void detail_pane(PanelContext& ctx, YorlPanelState& st, Painter& p, const BrowserGeometry& g, size_t N) {
  const ImVec4 R = g.R;
  ImFont* font = g.font;
  // S is measured up from the bottom, so the buttons and the save field keep their place however
  // long the description above them is.
  const float x0 = R.z - kDetailWidth, CL = R.z - kDetailTextLeft, CR = R.z - kDetailTextRight,
              S = R.w - kSaveArea;
  yorl_card(p, font, ImVec4(x0, R.y, R.z, R.w), "", "PRESET", yc::kAccent);
  // Points into browser_presets, so nothing may rebuild that list while pr is in use. It stays
  // null when nothing is selected and the loaded name is not in the list; then just the save part
  // is drawn.
  const YorlBrowserPreset* pr = nullptr;
  if (st.browser_selection && *st.browser_selection < N)
    pr = &st.browser_presets[st.browser_shown[*st.browser_selection]];
  else
    for (const YorlBrowserPreset& b : st.browser_presets)
      if (b.name == st.preset_name) {
        pr = &b;
        break;
      }
  if (pr) {
    const ImVec4 nr = p.text(font, kTitleSize, CL, R.y + kTitleY, Align::Left, yc::kBright, pr->name);
    const bool fav = contains(st.favourites, pr->name);
    const ImVec2 sc(nr.z + kDetailStarGap, R.y + kTitleY);
    const Response star = sense_click(yorl_id("yorl_dstar", 0), ImVec2(sc.x - kStarGrab, sc.y - kStarGrab),
                                      ImVec2(sc.x + kStarGrab, sc.y + kStarGrab));
    paint_star(p, sc.x, sc.y, kDetailStarRadius, fav,
               fav            ? yc::kMacro
               : star.hovered ? yc::kMiddle
                              : yc::kDim);
    paint_spaced_text(p, font, CL, R.y + kDetailCategoryY, 0, upper_ascii(pr->category), kCaptionSize,
                      kCaptionSpacing, pr->factory ? yc::kAccent : yc::kMacro);
    const std::string_view about = pr->about.empty() ? std::string_view("Your own preset.") : pr->about;
    // Measured with the same wrap width as the text is drawn with, because the picture is placed
    // under the last line.
    const ImVec2 ext =
        font->CalcTextSizeA(kDetailAboutSize, 1e9f, CR - CL, about.data(), about.data() + about.size());
    p.list()->AddText(font, kDetailAboutSize, ImVec2(CL, R.y + kDetailAboutY), straight_alpha(yc::kMiddle),
                      about.data(), about.data() + about.size(), CR - CL);
    float y = R.y + kDetailAboutY + ext.y + kDetailAboutGap;
    const float H = std::clamp((S - (R.y + card::kInnerTop)) * kPictureShare, kPictureLeast, kPictureMost);
    const ImVec4 pic(CL, y, CR, y + H);
    paint_well(p, pic);
    paint_outline(p, pic);
    // User slots 160..162 are the preset's own tables: named as such, with no factory picture.
    std::string caption;
    // table_of gives no negative numbers, so the cast cannot turn the table into a huge index.
    const auto table = static_cast<size_t>(pr->table);
    if (table >= kYorlFactoryTableCount) {
      // The first slot past the factory tables reads "USER 1" and the third "USER 3"; higher
      // numbers are held to 3.
      caption =
          "OSC 1  \xC2\xB7  USER " + std::to_string(std::min<size_t>(table - kYorlFactoryTableCount, 2) + 1);
    } else if (const auto preview = yorl_table_preview(table)) {
      const ImVec4 in(pic.x + kPictureInset, pic.y + kPictureInset, pic.z - kPictureInset,
                      pic.w - kPictureInset);
      // The content value takes in the table, the rectangle and the display scale, so a change in
      // one of them counts as a different picture. Anything else the drawing comes to depend on
      // belongs in here too.
      YorlHasher h = hash_str_fresh("pick");
      h.u64(table);
      hash_rect(h, pic);
      const uint64_t content =
          h.finish() ^
          (static_cast<uint64_t>(std::bit_cast<uint32_t>(ImGui::GetIO().DisplayFramebufferScale.x)) << 17);
      yorl_cached_picture(
          ctx, st, p.list(), ui_id_index("pdetail", 0), content, pic,
          [&](ImDrawList& scratch) { yorl_table_picture(scratch, in, *preview, 0, yc::kAccent, true); });
      caption = "OSC 1  \xC2\xB7  " + upper_ascii(yorl_factory_table_info(table).name) + "  \xC2\xB7  " +
                std::to_string(std::max<size_t>(preview->frames, 1)) + " FRAMES";
    }
    paint_spaced_text(p, font, CL + kPictureCaptionX, pic.w - kPictureCaptionRise, 0, caption, kCaptionSize,
                      kCaptionSpacing, yc::kDim);
    y = pic.w + kPictureGap;
    // Macro names are read from the factory settings through factory_index, which has no meaning
    // for a user preset.
    if (pr->factory) {
      paint_spaced_text(p, font, CL, y + kMacrosHeadingDrop, 0, "MACROS", kCaptionSize, kCaptionSpacing,
                        yc::kDim);
      y += kMacrosHeading;
      const FactoryPreset& f = yorl_preset_library()[pr->factory_index];
      // One digit and the ending null fit the small buffer; a macro without a name shows a dash,
      // so the four rows keep their places.
      for (size_t k = 0; k < 4; ++k) {
        char n[4];
        std::snprintf(n, sizeof n, "%zu", k + 1);
        p.text(mono_font(ctx.fonts, kMacroNumberSize), kMacroNumberSize, CL, y + kMacroMid, Align::Left,
               yc::kMacro, n);
        const std::string m = yorl_macro_name(f.settings, k);
        paint_text_cut(p, font, ImVec2(CL + kMacroNameInset, y), ImVec2(CR, y + kMacroLine),
                       m.empty() ? "\xE2\x80\x94" : m, kMacroNameSize, yc::kMiddle);
        y += kMacroPitch;
      }
      y += kMacrosGap;
    }
    // The tags are left out when their line would run into the buttons, whose position is fixed
    // from the bottom.
    if (!pr->tags.empty() && y + kTagsLine < S - kTagsRoom) {
      std::string t;
      for (const std::string& w : pr->tags) t += (t.empty() ? "#" : "  #") + w;
      paint_text_cut(p, font, ImVec2(CL, y), ImVec2(CR, y + kTagsHeight), t, kTagsSize, yc::kDim);
    }
    const float cw = (CR - CL - kButtonGap) * 0.5f;
    const Response load = yorl_chip_tip(ctx, ImVec4(CL, S - kButtonTop, CL + cw, S - kButtonBottom),
                                        "yorl_dload", "Load", true);
    yorl_hover_text(load, "Put it on the track (Enter or double-click). One undo step.");
    const Response play =
        yorl_chip_tip(ctx, ImVec4(CL + cw + kButtonGap, S - kButtonTop, CR, S - kButtonBottom), "yorl_dplay",
                      "\xE2\x96\xB6  Audition", false);
    yorl_hover_text(play, "Hear it through the preview output; the track does not change");
    // Copied out first, because pr points into st and the calls below are handed st to change.
    const std::string name = pr->name;
    if (star.clicked) yorl_favourite_set(ctx, st, name, !fav);
    if (load.clicked) yorl_preset_load(ctx, st, name);
    if (play.clicked) request_audition(ctx, st, name);
  }
  // Rounding and then adding a half puts the rule on the centre of a pixel row, so it is drawn
  // sharp.
  p.hline(CL, CR, std::round(S + kSaveRule) + 0.5f, kRuleWidth, yc::kLine);
  paint_spaced_text(p, font, CL, S + kSaveHeadingY, 0, "SAVE THIS SOUND", kCaptionSize, kCaptionSpacing,
                    yc::kDim);
  const ImVec4 nb(CL, S + kSaveFieldTop, CR - kSaveButtonRoom, S + kSaveFieldBottom);
  yorl_box(p, nb, yc::kWell, yc::kLineHot, kFieldRounding);
  ImGui::SetCursorScreenPos(ImVec2(nb.x + kFieldTextX, nb.y + kFieldTextY));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
  ImGui::SetNextItemWidth(nb.z - nb.x - kFieldTextTrim);
  ImGui::InputTextWithHint(kSaveFieldId, "Name for your preset", &st.save_name);
  ImGui::PopStyleColor();
  // A name made of white space alone counts as no name.
  const bool named = !trim_white_space(st.save_name).empty();
  const Response save =
      yorl_chip_tip(ctx, ImVec4(CR - kSaveButtonWidth, S + kSaveFieldTop, CR, S + kSaveFieldBottom),
                    "yorl_save", "Save", named);
  yorl_hover_text(save, "Save the current sound as a user preset, available in every project");
  if (save.clicked) save_now(ctx, st);
}

// The pending audition starts once the previous preview job has answered.
void pending_audition_start(PanelContext& ctx, YorlPanelState& st) {
  if (st.pending_audition) {
    // Leaves the request waiting while an earlier job runs, where a newer one may still replace
    // it. A request stamped with this frame's time passes the test, so it can start without a
    // frame's delay.
    if (st.pending_audition_time > ctx.time || st.preview_job_in_flight) return;
    // The name is taken out before the request is cleared, since clearing destroys the stored
    // string.
    const std::string name = std::move(*st.pending_audition);
    st.pending_audition.reset();
    // Holds back the next audition until the flag is cleared, so two preview jobs do not overlap.
    st.preview_job_in_flight = true;
    // Lets yorl_browser_close know that there is a preview to stop.
    st.preview_playing = true;
    yorl_audition_start(ctx, name);
  }
}

}  // namespace

// [SECTION] The browser frame

void yorl_preset_browser(PanelContext& ctx, YorlPanelState& st, ImVec4 R, bool narrow) {
  // True on opening and after a save, since closing and saving both clear the flag.
  if (!st.browser_loaded) yorl_browser_build(st);
  yorl_favourites_request(ctx, st);
  Painter p(ImGui::GetWindowDrawList());
  BrowserGeometry g{R, narrow, yorl_ui_font(ctx.fonts), 0.0f, 0.0f, 0.0f, 0.0f};
  const float W = R.z - R.x;
  g.D = !narrow && W > kDetailFrom ? kDetailWidth : 0.0f;
  g.ML = narrow ? R.x : R.x + kListLeft;
  g.MR = g.D > 0.0f ? R.z - kListRightWithDetail : R.z;
  g.MW = g.MR - g.ML;

  // Comes before search_row, whose filter run picks up a library clicked here.
  if (!narrow) library_column(ctx, st, p, g);
  const TopRow top = search_row(ctx, st, p, g);
  if (top.closed) return;
  const bool chip_row = tag_chips(ctx, st, p, g);
  ListGeometry l;
  l.LT = chip_row ? R.y + kListTopUnderChips : R.y + kListTop;
  l.L = ImVec4(g.ML + kListInset, l.LT, g.MR - kListInset, R.w - card::kInnerBottom);
  l.P = narrow ? kNarrowRowPitch : kWideRowPitch;
  // Read after the search row and the chips, which can both change the list.
  l.N = st.browser_shown.size();
  l.V = l.L.w - l.L.y;

  // The keys act before the list is drawn, so the new selection and scroll show in the same frame.
  if (list_keys(ctx, st, top, l)) return;
  preset_list(ctx, st, p, g, l);
  // Drawn after the list, so a row clicked in this frame already has its details shown.
  if (g.D > 0.0f) detail_pane(ctx, st, p, g, l.N);
  // Comes last, so requests made by the keys, a row or the Audition button can start in the same
  // frame.
  pending_audition_start(ctx, st);
}

}  // namespace vq
