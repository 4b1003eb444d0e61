// The PROGRESSIONS card of the chord tool's panel: genre chips, a search field and the progression
// library realised in the panel's key, each row with an audition button and the DAW link.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/fenwyr/chord_sets.h"
#include "engine/fenwyr/progressions.h"
#include "engine/fenwyr/rhythms.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/fenwyr/fenwyr_panel.h"
#include "panels/fenwyr/fenwyr_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace fenwyr_style::progressions;  // the card's colours and figures

struct GenreChip {
  std::string text, key;
};

// "all", then every genre of the chord sets and the progressions, in plain text order.
const std::vector<GenreChip>& genre_chips() {
  static const std::vector<GenreChip> chips = [] {
    std::vector<std::string> g{"all"};
    for (const ChordSet& s : chord_sets()) g.push_back(s.genre);
    for (const Progression& p : progressions()) g.push_back(p.genre);
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    std::vector<GenreChip> out;
    for (std::string& t : g) out.push_back({t, fenwyr::genre_key(t)});
    return out;
  }();
  return chips;
}

// Per progression: "numerals  ·  rhythm", which no key changes.
const std::vector<std::string>& meta_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (const Progression& p : progressions()) {
      const std::string rhythm = ascii_lower(RHYTHM_NAMES[p.rhythm % RHYTHM_NAMES.size()].label);
      out.push_back(join_spaced(p.chords) + "  \u00b7  " + rhythm);
    }
    return out;
  }();
  return lines;
}

// The list is filtered again only when the query or the genre moved.
void refilter(FenwyrPanelState& st, std::string_view query, const std::string& genre) {
  if (st.listed_query == query && st.listed_genre == genre) return;
  st.listed_query.assign(query);
  st.listed_genre = genre;
  st.listed.clear();
  const std::optional<std::string> q =
      query.empty() ? std::nullopt : std::optional<std::string>(std::string(query));
  const std::optional<std::string> g = genre == "all" ? std::nullopt : std::optional<std::string>(genre);
  const std::vector<Progression>& lib = progressions();
  for (size_t i = 0; i < lib.size(); ++i)
    if (progression_matches(lib[i], g, q)) st.listed.push_back(i);
}

// The chord symbols of progression i in the panel key, read once per key.
const std::string& row_symbols(FenwyrPanelState& st, size_t i) {
  const std::vector<Progression>& lib = progressions();
  if (st.row_key_tonic != st.tonic || st.row_key_scale != static_cast<int>(st.scale) ||
      st.row_symbols.size() != lib.size()) {
    st.row_key_tonic = st.tonic;
    st.row_key_scale = static_cast<int>(st.scale);
    st.row_symbols.assign(lib.size(), std::string());
    st.row_symbols_ready.assign(lib.size(), 0);
  }
  if (!st.row_symbols_ready[i]) {
    const Key key =
        relative_key_for_scale(static_cast<int>(lib[i].key.scale), fenwyr_panel_key(st.tonic, st.scale));
    std::string& out = st.row_symbols[i];
    for (const TimedChord& c : progression_chords(lib[i], key)) {
      if (!out.empty()) out += "  ";
      out += chord_symbol(c.chord);
    }
    st.row_symbols_ready[i] = 1;
  }
  return st.row_symbols[i];
}

// A scroll bar over the track (min, max) for a list `content` high, scrolled by `offset`: the thumb shows
// the part in view; dragging it, or pressing the track, scrolls the list.
void scroll_bar(Painter& p, ImVec2 min, ImVec2 max, float content, float& offset) {
  const float view = max.y - min.y;
  const float travel_rows = std::max(content - view, 1.0f);
  const float thumb = std::min(view, std::max(kThumbLeast, view * view / content));
  const float travel = std::max(view - thumb, 1.0f);
  const Response r = sense_drag(widget_id("fw_pscroll", "plugin", 0), min, max);
  if (r.drag_started) {
    // A press outside the thumb brings the thumb's middle to the pointer.
    const float top = min.y + travel * offset / travel_rows;
    const float y = ImGui::GetIO().MousePos.y;
    if (y < top || y > top + thumb) offset = (y - min.y - thumb * 0.5f) / travel * travel_rows;
  } else if (r.dragged) {
    offset += ImGui::GetIO().MouseDelta.y / travel * travel_rows;
  }
  offset = std::clamp(offset, 0.0f, travel_rows);
  const float top = min.y + travel * offset / travel_rows;
  p.fill_rect(min, max, kScrollTrack, kScrollRounding);
  p.fill_rect(ImVec2(min.x, top), ImVec2(max.x, top + thumb), r.active() ? kFaceHover : kFace,
              kScrollRounding);
}

}  // namespace

Key fenwyr_panel_key(unsigned tonic, unsigned scale) {
  const int t = static_cast<int>(tonic % 12);
  const Scale& s = SCALES[scale % SCALES.size()];
  const int relative_major = s.contains(3) ? (t + 3) % 12 : t;
  const bool flats = relative_major == 1 || relative_major == 3 || relative_major == 5 ||
                     relative_major == 6 || relative_major == 8 || relative_major == 10;
  return Key{scale % static_cast<unsigned>(SCALES.size()), flats ? FLAT_NOTES[t] : SHARP_NOTES[t]};
}

int fenwyr_progression_columns(float width) {
  return std::clamp(static_cast<int>(std::floor(width / kColumnWidth)), 1, 3);
}

void fenwyr_progressions(PanelContext& ctx, FenwyrPanelState& st, ImVec2 min, ImVec2 max) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* body = ctx.fonts.body;
  fenwyr_section_card(p, ctx.fonts.label ? ctx.fonts.label : body, min, max, "PROGRESSIONS", kGreen);
  const float xl = min.x, xr = max.x, yp = min.y;

  // Genre chips.
  const std::string& active = st.genre_filter ? *st.genre_filter : st.set_genre;
  if (st.active_genre != active || st.active_genre_key.empty()) {
    st.active_genre = active;
    st.active_genre_key = fenwyr::genre_key(active);
  }
  float x = xl + kChipsLeft;
  for (const GenreChip& chip : genre_chips()) {
    if (body == nullptr) break;
    const float w = body->CalcTextSizeA(kChipText, 1e9f, 0.0f, chip.text.c_str()).x + kChipPad;
    if (x + w > xr - kChipsEnd) break;
    const ImVec2 a(x, yp + kChipTop), b(x + w, yp + kChipBottom);
    x += w + kChipGap;
    const Response r = sense_click(widget_id("fw_pg", "plugin", chip.text.c_str()), a, b);
    const bool on = chip.key == st.active_genre_key || (chip.text == "all" && active == "all");
    p.fill_rect(a, b, on ? kChipOn : r.hovered ? kFaceHover : kFace, kChipRounding);
    p.text(body, kChipText, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, Align::Center, on ? kText : kDim,
           chip.text);
    if (r.clicked) {
      st.genre_filter = chip.text;
      st.progression_scroll = 0;
    }
  }

  // Search field.
  text_field(ctx, ImVec2(xr - kSearchLeft, yp + kFieldTop), ImVec2(xr - kCardInset, yp + kFieldBottom),
             "##fw_pg_search", "Search: ii-V, royal road, sad \u2026", st.search_text);

  refilter(st, trim_white_space(st.search_text.data()), st.genre_filter ? *st.genre_filter : st.set_genre);

  // The list.
  const ImVec2 v0(xl + kCardInset, yp + kContentTop), v1(xr - kCardInset, max.y - kContentBottom);
  const int c = fenwyr_progression_columns(v1.x - v0.x);
  const size_t n = st.listed.size();
  const float content = std::ceil(static_cast<float>(n) / static_cast<float>(c)) * kRowPitch;
  // Rows that do not all fit get a scroll bar at the list's right edge, beside them.
  const bool scrolls = content > v1.y - v0.y;
  const float vw = v1.x - v0.x - (scrolls ? kScrollBarRoom : 0.0f);
  const float cw = (vw - kListGap * static_cast<float>(c - 1)) / static_cast<float>(c);
  list_scroll(v0, v1, content, st.progression_scroll);
  if (scrolls) scroll_bar(p, ImVec2(v1.x - kScrollBarWidth, v0.y), v1, content, st.progression_scroll);
  if (n == 0) {
    if (body)
      p.text(body, kEmptySize, (v0.x + v1.x) * 0.5f, (v0.y + v1.y) * 0.5f, Align::Center, kFaint,
             "No progressions match");
    return;
  }
  const std::vector<Progression>& lib = progressions();
  const std::vector<std::string>& metas = meta_lines();
  // The list moves by whole rows and shows only rows that fit whole, so no row is cut at an edge.
  const float rows = std::ceil(static_cast<float>(n) / static_cast<float>(c));
  const float fitting = std::max(std::floor((v1.y - v0.y - kRowHeight) / kRowPitch) + 1.0f, 1.0f);
  // Scrolled to its end the list shows its last rows: the nearest whole row of the offset fell a row
  // short of them at about a third of the list's heights, and the last progression could not be reached.
  const float last = std::max(rows - fitting, 0.0f);
  const bool at_end = st.progression_scroll >= content - (v1.y - v0.y) - 0.5f;
  const float shown = at_end ? last : std::min(std::round(st.progression_scroll / kRowPitch), last);
  p.list()->PushClipRect(v0, v1, true);
  for (size_t i = 0; i < n; ++i) {
    const float rx = v0.x + static_cast<float>(i % static_cast<size_t>(c)) * (cw + kRowGap);
    const float ry = v0.y + (static_cast<float>(i / static_cast<size_t>(c)) - shown) * kRowPitch;
    if (ry < v0.y || ry + kRowHeight > v1.y) continue;
    const float r = rx + cw;
    const size_t k = st.listed[i];
    const Progression& prog = lib[k];
    const bool playing = st.playing_progression == prog.name;
    p.fill_rect(ImVec2(rx, ry), ImVec2(r, ry + kRowHeight), playing ? kRowPlaying : kFace, kRowRounding);
    if (body) {
      paint_text_elided(p, body, ImVec2(rx + kTextLeft, ry), ImVec2(r - kTextRight, ry + kNameBottom),
                        prog.name, kNameSize, kText);
      const float name_w = body->CalcTextSizeA(kNameSize, 1e9f, 0.0f, prog.name.c_str()).x;
      if (name_w + kMetaLeast < (r - kTextRight) - (rx + kTextLeft))
        paint_text_elided(p, body, ImVec2(rx + kTextLeft + name_w + kMetaGap, ry + kMetaDrop),
                          ImVec2(r - kTextRight, ry + kNameBottom), metas[k], kMetaSize, kFaint);
      paint_text_elided(p, body, ImVec2(rx + kTextLeft, ry + kNameBottom),
                        ImVec2(r - kTextRight, ry + kRowHeight), row_symbols(st, k), kSymbolsSize, kSymbols);
    }
    const float m = ry + kButtonsMiddle;
    if (m < v0.y || m > v1.y) continue;
    {
      const ImVec2 a(r - kPlayLeft, m - kButtonHalf), b(r - kPlayRight, m + kButtonHalf);
      const Response pr = sense_click(widget_id("fw_ppl", "plugin", prog.name.c_str()), a, b);
      chip(ctx, a, b, pr, playing ? "\u25a0" : "\u25b6", playing, kGreen);
      if (pr.hovered) ImGui::SetTooltip("Hear it through the track's instrument");
      if (pr.clicked) {
        if (playing) {
          panel_command(ctx, "fenwyr_audition", Json{{"track", "plugin"}, {"stop", true}});
          st.playing_progression.reset();
        } else {
          panel_command(ctx, "fenwyr_audition", Json{{"track", "plugin"}, {"progression", prog.name}});
          st.playing_progression = prog.name;
        }
      }
    }
    {
      const ImVec2 a(r - kLinkLeft, m - kButtonHalf), b(r - kLinkRight, m + kButtonHalf);
      const Response dr = sense_click(widget_id("fw_pw", "plugin", prog.name.c_str()), a, b);
      chip(ctx, a, b, dr, "Velquor \u2197", false, kFaint);
      const std::string_view url = ctx.store.maker_url();
      if (dr.hovered)
        ImGui::SetTooltip("Writing a progression to a clip happens in Velquor, the free DAW: open %.*s",
                          static_cast<int>(url.size()), url.data());
      if (dr.clicked) (void)open_url(url);
    }
  }
  p.list()->PopClipRect();
}

}  // namespace vq
