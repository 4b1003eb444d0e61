// The Moravel preset browser: search, category column, tag cloud, the card grid with favourite stars,
// AUDITION, "★ ONLY" and SAVE. Loading and saving go through the dispatcher's commands.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "engine/moravel/moravel_presets.h"
#include "engine/util/atomic_file.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/moravel/moravel_panel.h"
#include "panels/moravel/moravel_pictures.h"
#include "panels/moravel/moravel_style.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace moravel;                 // the page's colours and helpers
using namespace moravel_style::browser;  // the browser's colours and figures

namespace {

constexpr std::string_view kCategories[14] = {"all", "favourites", "user", "bass", "lead", "brass", "keys",
                                              "pad", "sequence",   "arp",  "sync", "fx",   "perc",  "modern"};

struct Entry {
  const std::string* name;
  const std::string* about;
  std::string_view category;
  const std::vector<std::string>* tags;
  const std::string* haystack;  // lower-cased search text
  bool user;
};

// Full Unicode lower case, so "ÉTÉ" finds "été" and "ΒΑΘΥΣ" finds "βαθυς".
std::string lowered(std::string_view s) { return lower_case(s); }

std::string joined_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) out += (out.empty() ? "" : " ") + t;
  return out;
}

// The factory presets' search texts, built once.
const std::vector<std::string>& factory_haystacks() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const MoravelPreset& p : moravel_presets_library())
      out.push_back(lowered(p.name + " " + p.about + " " + p.category + " " + joined_tags(p.tags)));
    return out;
  }();
  return texts;
}

// Kept across frames so a still browser allocates nothing new.
struct BrowserScratch {
  std::vector<Entry> entries, visible;
  std::vector<std::string> words;
  std::string words_of;  // the search text `words` were split from
  std::vector<std::pair<std::string_view, int>> cloud;
  std::vector<std::string> favourites;
  std::string text;
};
BrowserScratch& scratch() {
  static BrowserScratch s;
  return s;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool matches(const std::string& haystack, const std::vector<std::string>& words) {
  return std::all_of(words.begin(), words.end(),
                     [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
}

void split_words(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(lowered(text.substr(start, i - start)));
  }
}

Response chip_at(PanelContext& ctx, ImVec2 a, ImVec2 b, const char* key, std::string_view label, bool on,
                 uint32_t accent) {
  const Response r = sense_click(widget_id("mv-chip", "plugin", key), a, b);
  moravel_pictured(r.id, [&] { chip(ctx, a, b, r, label, on, accent); });
  return r;
}

// The folder's modification stamp; none while it is missing. One metadata query, no allocation.
std::optional<std::filesystem::file_time_type> folder_stamp(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::file_time_type t = std::filesystem::last_write_time(dir, ec);
  if (ec) return std::nullopt;
  return t;
}

// File system clocks are coarse (a tick of milliseconds, two seconds on some disks): a change made later
// in the tick of the stamp a listing saw leaves the stamp as it was. Such a listing is made once more
// when its stamp has grown older than any tick.
constexpr std::chrono::seconds kStampSettles{2};

bool stamp_settled(const std::optional<std::filesystem::file_time_type>& stamp) {
  return !stamp || std::filesystem::file_time_type::clock::now() - *stamp >= kStampSettles;
}

bool user_folder_changed(const MoravelPanelState& st) {
  const std::optional<std::filesystem::file_time_type> stamp = folder_stamp(st.user_presets_dir);
  if (stamp != st.user_presets_stamp) return true;
  return !st.user_presets_settled && stamp_settled(stamp);
}

// A search or name field: the toolkit's text input, a picture while it holds still.
void text_field(ImVec2 at, float width, const char* id, const char* hint, std::array<char, 128>& text) {
  moravel_pictured(ImHashStr(id), [&] {
    ImGui::SetCursorScreenPos(at);
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint(id, hint, text.data(), text.size());
  });
}

}  // namespace

std::filesystem::path moravel_favourites_path(const MoravelPanelState& state) {
  if (state.favourites_file) return *state.favourites_file;
  return user_preset_dir("moravel").parent_path() / "moravel-favourites.txt";
}

std::vector<std::string> moravel_favourites_read(const std::filesystem::path& path) {
  std::vector<std::string> out;
  const std::optional<std::string> read = read_whole_file(path);
  if (!read) return out;
  const std::string& text = *read;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Every carriage return at a line's end belongs to the line end ("\r\r\n" from a converted file):
    // a name kept with one would not read back once the toggle writes the list.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

bool moravel_favourites_toggle(MoravelPanelState& state, std::string_view name) {
  const std::filesystem::path path = moravel_favourites_path(state);
  if (!state.favourites_loaded) state.favourites = moravel_favourites_read(path);
  // The click means what this editor's star shows; another editor may have changed the file since this
  // one read it, so the change is made to the file as it is now.
  const bool lit = contains(state.favourites, name);
  std::vector<std::string> list = moravel_favourites_read(path);
  const auto it = std::find(list.begin(), list.end(), name);
  if (lit && it != list.end()) list.erase(it);
  if (!lit && it == list.end()) list.emplace_back(name);
  std::string bytes;
  for (const std::string& n : list) bytes += (bytes.empty() ? "" : "\n") + n;
  const bool ok = !write_file_atomic(path, bytes).has_value();
  state.favourites = std::move(list);
  state.favourites_loaded = true;
  return ok;
}

namespace {

// The top row: search, CLOSE, AUDITION, "★ ONLY", and the name field with SAVE where the page is wide.
void browser_header(PanelContext& ctx, ImVec2 min, ImVec2 max, MoravelPanelState& st, bool audition) {
  const float x0 = min.x, y0 = min.y, x1 = max.x;
  text_field(ImVec2(x0 + kSearchLeft, y0 + kHeaderTop), kSearchWidth, "##mv_search",
             "Search names, tags, sounds", st.search);
  if (chip_at(ctx, ImVec2(x1 - kCloseLeft, y0 + kHeaderTop), ImVec2(x1 - kCloseRight, y0 + kHeaderBottom),
              "close", "Close", false, kAccent)
          .clicked)
    st.browser_open = false;
  {
    const Response r =
        chip_at(ctx, ImVec2(x1 - kAuditionLeft, y0 + kHeaderTop),
                ImVec2(x1 - kAuditionRight, y0 + kHeaderBottom), "audition", "AUDITION", audition, kAmber);
    if (r.hovered) ImGui::SetTooltip("Play a short phrase of each preset as you pick it");
    if (r.clicked) st.audition = !audition;
  }
  if (chip_at(ctx, ImVec2(x1 - kOnlyLeft, y0 + kHeaderTop), ImVec2(x1 - kOnlyRight, y0 + kHeaderBottom),
              "only", "\xE2\x98\x85 ONLY", st.favourites_only, kAmber)
          .clicked)
    st.favourites_only = !st.favourites_only;
  if (x1 - x0 > kSaveFrom) {
    text_field(ImVec2(x1 - kNameLeft, y0 + kHeaderTop), kNameWidth, "##mv_save_name", "Name your sound",
               st.save_name);
    const Response r = chip_at(ctx, ImVec2(x1 - kSaveLeft, y0 + kHeaderTop),
                               ImVec2(x1 - kSaveRight, y0 + kHeaderBottom), "save", "SAVE", false, kGreen);
    if (r.hovered) ImGui::SetTooltip("Save the present sound as a user preset, available in every project");
    if (r.clicked) {
      std::string_view name(st.save_name.data());
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
      if (!name.empty()) {
        Json args = Json::object();
        args["track"] = "plugin";
        args["name"] = std::string(name);
        panel_command(ctx, "moravel_preset_save", std::move(args));
        st.save_name.fill(0);
        st.category = 1;
        st.user_presets_listed = false;  // the new preset shows from the next frame
      }
    }
  }
}

// The user and factory presets that the search, the chosen tag and "★ ONLY" let through.
void matching_entries(MoravelPanelState& st, BrowserScratch& sc) {
  sc.favourites = st.favourites;
  // Split again only when the text changed: lower-casing allocates.
  if (sc.words_of != st.search.data()) {
    split_words(st.search.data(), sc.words);
    sc.words_of.assign(st.search.data());
  }
  sc.entries.clear();
  for (size_t i = 0; i < st.user_presets.size(); ++i) {
    const UserPreset& u = st.user_presets[i];
    sc.entries.push_back({&u.name, &u.about, "user", &u.tags, &st.user_haystacks[i], true});
  }
  const auto& lib = moravel_presets_library();
  const auto& hay = factory_haystacks();
  for (size_t i = 0; i < lib.size(); ++i)
    sc.entries.push_back({&lib[i].name, &lib[i].about, lib[i].category, &lib[i].tags, &hay[i], false});
  std::erase_if(sc.entries, [&](const Entry& e) {
    if (!matches(*e.haystack, sc.words)) return true;
    if (st.chosen_tag && !contains(*e.tags, *st.chosen_tag)) return true;
    return st.favourites_only && !contains(sc.favourites, *e.name);
  });
}

// The category column with each category's count of matching presets.
void category_column(PanelContext& ctx, ImVec4 A, MoravelPanelState& st, BrowserScratch& sc) {
  const float pitch = std::clamp((A.w - A.y - kCategoryFoot) / 14.0f, kCategoryLeast, kCategoryMost);
  for (size_t i = 0; i < 14; ++i) {
    const float ry0 = A.y + static_cast<float>(i) * pitch, ry1 = ry0 + pitch - kCategoryGap,
                mid = (ry0 + ry1) * 0.5f;
    const Response r = sense_click(widget_id("mv-cat", "plugin", static_cast<int>(i)), ImVec2(A.x, ry0),
                                   ImVec2(A.x + kCategoryWidth, ry1));
    size_t count = 0;
    for (const Entry& e : sc.entries)
      count += i == 0 || (i == 1 ? contains(sc.favourites, *e.name) : e.category == kCategories[i]);
    moravel_pictured(r.id, [&] {
      Painter p(ImGui::GetWindowDrawList());
      if (st.category == i) {
        p.fill_rect(ImVec2(A.x, ry0), ImVec2(A.x + kCategoryWidth, ry1), kCategoryOn, kCategoryRounding);
        p.fill_rect(ImVec2(A.x, ry0), ImVec2(A.x + kCategoryTab, ry1), kAccent, kCategoryTabRounding);
      } else if (r.hovered) {
        p.fill_rect(ImVec2(A.x, ry0), ImVec2(A.x + kCategoryWidth, ry1), kHover, kCategoryRounding);
      }
      p.text(font_or(ctx.fonts.label), kLabelSize, A.x + kCategoryTextLeft, mid, Align::Left,
             st.category == i ? kText
             : count          ? kDim
                              : kLabel,
             kCategories[i]);
      char n[12];
      std::snprintf(n, sizeof n, "%zu", count);
      p.text(font_or(ctx.fonts.mono_small), kLabelSize, A.x + kCountRight, mid, Align::Right, kLabel, n);
    });
    if (r.clicked) {
      st.category = i;
      st.scroll = 0;
      st.chosen_tag.reset();
    }
  }
}

// The chosen tag's chip, then the most used tags of the shown presets while they fit.
void tag_row(PanelContext& ctx, ImVec4 A, ImFont* body, MoravelPanelState& st, BrowserScratch& sc) {
  float tx = A.x + kGridLeft;
  if (st.chosen_tag) {
    sc.text = *st.chosen_tag + "  \xC3\x97";
    const float w = body->CalcTextSizeA(kTagTextSize, 1e9f, 0.0f, st.chosen_tag->c_str()).x + kChosenTagPad;
    if (chip_at(ctx, ImVec2(tx, A.y), ImVec2(tx + w, A.y + kTagHeight), "tag", sc.text, true, kAccent)
            .clicked)
      st.chosen_tag.reset();
    tx += w + kChosenTagGap;
  }
  sc.cloud.clear();
  for (const Entry& e : sc.visible)
    for (const std::string& t : *e.tags) {
      if (st.chosen_tag && t == *st.chosen_tag) continue;
      auto it = std::find_if(sc.cloud.begin(), sc.cloud.end(), [&](const auto& c) { return c.first == t; });
      if (it == sc.cloud.end())
        sc.cloud.emplace_back(t, 1);
      else
        ++it->second;
    }
  std::sort(sc.cloud.begin(), sc.cloud.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::optional<std::string_view> picked_tag;
  for (size_t k = 0; k < sc.cloud.size() && k < kMostTags; ++k) {
    const std::string_view t = sc.cloud[k].first;
    const float w = body->CalcTextSizeA(kTagTextSize, 1e9f, 0.0f, t.data(), t.data() + t.size()).x + kTagPad;
    if (tx + w > A.z) break;
    const ImVec2 a(tx, A.y), b(tx + w, A.y + kTagHeight);
    const Response r = sense_click(ImGui::GetID(t.data(), t.data() + t.size()), a, b);
    moravel_pictured(r.id, [&] {
      Painter q(ImGui::GetWindowDrawList());
      q.fill_rect(a, b, r.hovered ? kHover : kTagFill, kTagRounding);
      q.list()->AddRect(a, b, straight_alpha(kStroke), kTagRounding, 0, kLineWidth);
      q.text(body, kTagTextSize, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center,
             r.hovered ? kText : kDim, t);
    });
    if (r.clicked) picked_tag = t;
    tx += w + kTagGap;
  }
  if (picked_tag) {
    st.chosen_tag = std::string(*picked_tag);
    st.scroll = 0;
  }
}

// The scrolling grid of preset cards; a click loads (and auditions), the star toggles the favourite.
void card_grid(PanelContext& ctx, Painter& p, ImVec4 A, ImFont* body, MoravelPanelState& st,
               BrowserScratch& sc, std::string_view shown_name, bool audition) {
  const float L = A.x + kGridLeft, T = A.y + kGridTop, W = A.z - L;
  const int n = std::max(1, static_cast<int>(W / kCardWidth));
  const float c = (W - kCardGap) / static_cast<float>(n);
  const auto rows =
      static_cast<int>((sc.visible.size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n));
  if (ImGui::IsMouseHoveringRect(ImVec2(L, T), ImVec2(A.z, A.w)))
    st.scroll -= ImGui::GetIO().MouseWheel * kRowPitch;
  st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, static_cast<float>(rows) * kRowPitch - (A.w - T)));
  p.list()->PushClipRect(ImVec2(L, T), ImVec2(A.z, A.w), true);
  std::optional<std::string_view> starred;
  for (size_t k = 0; k < sc.visible.size(); ++k) {
    const Entry& e = sc.visible[k];
    const float left = L + static_cast<float>(static_cast<int>(k) % n) * c;
    const float top = T + static_cast<float>(static_cast<int>(k) / n) * kRowPitch - st.scroll;
    if (top > A.w || top + kCardHeight < T) continue;
    const float right = left + c - kCardGap;
    ImGui::PushID(e.user ? "u" : "f");
    ImGui::PushID(e.name->c_str());
    const ImVec2 s0(right - kStarLeft, top + kStarTop), s1(right - kStarRight, top + kStarBottom);
    const Response star = sense_click(ImGui::GetID("star"), s0, s1);
    const Response card = sense_click(ImGui::GetID("card"), ImVec2(left, std::max(top, T)),
                                      ImVec2(right, std::min(top + kCardHeight, A.w)));
    ImGui::PopID();
    ImGui::PopID();
    const bool current = *e.name == shown_name;
    const bool fav = contains(sc.favourites, *e.name);
    // A card is one picture, made again only when its text, place or state (current, hovered, starred)
    // changes.
    moravel_pictured(card.id, [&] {
      Painter p(ImGui::GetWindowDrawList());
      p.fill_rect(ImVec2(left, top), ImVec2(right, top + kCardHeight),
                  current        ? kCardCurrent
                  : card.hovered ? kHover
                                 : kCardFill,
                  kCardRounding);
      p.list()->AddRect(ImVec2(left, top), ImVec2(right, top + kCardHeight),
                        straight_alpha(current ? kAccent : kStroke), kCardRounding, 0, kLineWidth);
      p.text(body, kNameSize, (s0.x + s1.x) * 0.5f, (s0.y + s1.y) * 0.5f, Align::Center,
             fav            ? kAmber
             : star.hovered ? kDim
                            : kLabel,
             fav ? "\xE2\x98\x85" : "\xE2\x98\x86");
      paint_text_elided(p, body, ImVec2(left + kCardTextLeft, top + kNameTop),
                        ImVec2(right - kNameRight, top + kNameBottom), *e.name, kNameSize, kText);
      const std::string_view about =
          e.about->empty() && e.user ? std::string_view("your preset") : std::string_view(*e.about);
      paint_text_elided(p, body, ImVec2(left + kCardTextLeft, top + kAboutTop),
                        ImVec2(right - kCardTextRight, top + kAboutBottom), about, kLabelSize,
                        e.user ? kGreen : kDim);
      sc.text.assign(e.category);
      sc.text += "  \xC2\xB7  ";
      for (size_t t = 0; t < e.tags->size() && t < kMostCardTags; ++t) {
        if (t) sc.text += " \xC2\xB7 ";
        sc.text += (*e.tags)[t];
      }
      paint_text_elided(p, body, ImVec2(left + kCardTextLeft, top + kTagsTop),
                        ImVec2(right - kCardTextRight, top + kCardHeight), sc.text, kTagsSize, kLabel);
    });
    if (star.clicked) starred = *e.name;
    if (card.clicked && !star.clicked && !star.hovered) {
      Json args = Json::object();
      args["track"] = "plugin";
      args["preset"] = *e.name;
      args["from"] = "panel";
      panel_command(ctx, "moravel_patch", args);
      if (audition) {
        Json a2 = Json::object();
        a2["track"] = "plugin";
        a2["preset"] = *e.name;
        panel_command(ctx, "moravel_audition", std::move(a2));
      }
    }
    if (card.double_clicked) st.browser_open = false;
  }
  p.list()->PopClipRect();
  if (starred) moravel_favourites_toggle(st, *starred);
}

}  // namespace

void moravel_preset_browser(PanelContext& ctx, ImVec2 min, ImVec2 max, MoravelPanelState& st,
                            std::string_view shown_name) {
  Painter p(ImGui::GetWindowDrawList());
  BrowserScratch& sc = scratch();
  const ImVec4 A = moravel_section(st, p, ctx.fonts, min, max, "PRESETS", kAccent);
  const float x0 = min.x, y0 = min.y;
  if (!st.audition) st.audition = true;
  const bool audition = *st.audition;
  sc.text.assign(st.search.data());

  // The user-preset folder is listed when the browser opens, after a save and when its stamp says it
  // changed (another instance saved, a file was copied in); a listing costs too much for every frame.
  if (!st.user_presets_listed || user_folder_changed(st)) {
    st.user_presets_dir = user_preset_dir("moravel");
    st.user_presets_stamp = folder_stamp(st.user_presets_dir);
    st.user_presets_settled = stamp_settled(st.user_presets_stamp);
    st.user_presets = user_preset_list("moravel");
    // The editor's own: one list for the process was listed again by another Moravel's browser, and this
    // one's search read past its end.
    st.user_haystacks.clear();
    for (const UserPreset& u : st.user_presets)
      st.user_haystacks.push_back(lowered(u.name + " " + u.about + " " + joined_tags(u.tags)));
    st.user_presets_listed = true;
    ++st.user_preset_listings;
  }
  if (!st.favourites_loaded) {
    st.favourites = moravel_favourites_read(moravel_favourites_path(st));
    st.favourites_loaded = true;
  }

  ImFont* body = font_or(ctx.fonts.body);
  browser_header(ctx, min, max, st, audition);
  matching_entries(st, sc);
  category_column(ctx, A, st, sc);
  if (sc.text != st.search.data()) st.scroll = 0;
  sc.visible.clear();
  for (const Entry& e : sc.entries)
    if (st.category == 0 ||
        (st.category == 1 ? contains(sc.favourites, *e.name) : e.category == kCategories[st.category]))
      sc.visible.push_back(e);
  st.shown_entries = sc.visible.size();
  tag_row(ctx, A, body, st, sc);
  card_grid(ctx, p, A, body, st, sc, shown_name, audition);
  char shown[24];
  std::snprintf(shown, sizeof shown, "%zu SHOWN", sc.visible.size());
  moravel_pictured(ImHashStr("shown-count"), [&] {
    p.text(font_or(ctx.fonts.label), kLabelSize, x0 + kShownLeft, y0 + kShownDrop, Align::Left, kLabel,
           shown);
  });
}

}  // namespace vq
