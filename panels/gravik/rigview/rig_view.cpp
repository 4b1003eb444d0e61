// The "Rig" tab: header with the rig's name, the shelf, the stage with pedals, amp head, cabinet, rack and
// cables, and the detail strip with the amp's knobs or the selected slot's switches.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/gravik/cab.h"
#include "engine/gravik/gravik_commands.h"
#include "engine/gravik/pedals.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/gravik/rigview/gear_art.h"
#include "panels/param/access.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace gravik_style::rig_view;  // the tab's colours and figures

// Falls back to ImGui's current font when no button font was loaded, so the result can be used
// without a null check.
ImFont* ui_font(const PanelContext& ctx) { return ctx.fonts.button ? ctx.fonts.button : ImGui::GetFont(); }

void draw_art(Painter& p, PanelContext& ctx, std::string_view art, ImVec2 a, ImVec2 b,
              uint32_t tint = kArtUntinted) {
  draw_gear_art(p, ctx.services.textures, art, a, b, tint);
}

// The cable is a quadratic curve whose control point lies sag below the lower end. The curve
// itself reaches half of that between level ends: a sag of 40 hangs 20 at the middle.
void draw_cable(Painter& p, ImVec2 from, ImVec2 to, float sag) {
  const ImVec2 c((from.x + to.x) * 0.5f, std::max(from.y, to.y) + sag);
  ImVec2 pts[kCablePoints];
  for (int i = 0; i < kCablePoints; ++i) {
    // Dividing by kCablePoints - 1 makes the last t equal 1, so the cable ends exactly at its
    // target.
    const float t = static_cast<float>(i) / static_cast<float>(kCablePoints - 1), u = 1.0f - t;
    pts[i] = ImVec2(u * u * from.x + 2 * u * t * c.x + t * t * to.x,
                    u * u * from.y + 2 * u * t * c.y + t * t * to.y);
  }
  p.list()->AddPolyline(pts, kCablePoints, straight_alpha(kCableShadow), 0, kCableWidth);
  // The same points are shifted up in place for the thinner highlight, so the dark stroke must
  // come first.
  for (ImVec2& q : pts) q.y -= kCableShineRise;
  p.list()->AddPolyline(pts, kCablePoints, straight_alpha(kCableShine), 0, kCableShineWidth);
}

// Selection wins over hover. The frames lie outside the rectangle, so they do not cover the
// picture's edge.
void selection_frame(Painter& p, ImVec2 a, ImVec2 b, bool selected, bool hovered) {
  ImDrawList* l = p.list();
  if (selected) {
    l->AddRect(ImVec2(a.x - kSelectedOut, a.y - kSelectedOut), ImVec2(b.x + kSelectedOut, b.y + kSelectedOut),
               straight_alpha(kSelected), kSelectedRounding, 0, kSelectedWidth);
    l->AddRect(ImVec2(a.x - kHaloOut, a.y - kHaloOut), ImVec2(b.x + kHaloOut, b.y + kHaloOut),
               straight_alpha(kSelectedHalo), kHaloRounding, 0, kHaloWidth);
  } else if (hovered) {
    l->AddRect(ImVec2(a.x - kSelectedOut, a.y - kSelectedOut), ImVec2(b.x + kSelectedOut, b.y + kSelectedOut),
               straight_alpha(kHovered), kSelectedRounding, 0, kHoveredWidth);
  }
}

void jack(Painter& p, const PanelContext& ctx, ImVec2 c, std::string_view label) {
  ImDrawList* l = p.list();
  l->AddCircleFilled(c, kJackRadius, straight_alpha(kJack));
  l->AddCircle(c, kJackRadius, straight_alpha(kJackRing), 0, kJackRingWidth);
  l->AddCircleFilled(c, kJackHoleRadius, straight_alpha(kJackHole));
  p.text(ui_font(ctx), kCaptionSize, c.x, c.y - kJackLabelRise, Align::Center, gv::kMid, label);
}

// Draws a chevron and returns whether it was clicked; loading the neighbouring rig is left to the
// caller. The sign of d puts the tip on the left for "previous" and on the right for "next".
bool rig_step_button(Painter& p, ImVec2 a, ImVec2 b, const char* salt, bool previous) {
  const Response r = sense_click(widget_id(salt, "plugin", 0), a, b);
  const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  const float d = previous ? kStepHalfWidth : -kStepHalfWidth;
  const ImVec2 pts[3] = {ImVec2(c.x + d, c.y - kStepHalfHeight), ImVec2(c.x - d, c.y),
                         ImVec2(c.x + d, c.y + kStepHalfHeight)};
  p.list()->AddPolyline(pts, 3, straight_alpha(r.hovered ? gv::kText : gv::kDim), 0, kStepWidth);
  if (r.hovered) ImGui::SetTooltip(previous ? "Previous rig" : "Next rig");
  return r.clicked;
}

// Compares exactly, case included, and looks through the presets of both instruments.
bool is_preset_name(std::string_view name) {
  for (const RigPresetInfo& r : rig_preset_infos())
    if (r.name == name) return true;
  return false;
}

// A section heading of a menu: 10 points in the dim colour.
void menu_heading(const PanelContext& ctx, const char* text) {
  // The font is optional. Push and pop test the same condition, so ImGui's font stack stays
  // balanced.
  if (ctx.fonts.small) ImGui::PushFont(ctx.fonts.small);
  ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(gv::kDim));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  if (ctx.fonts.small) ImGui::PopFont();
}

// Fills the popup opened from the rig's name. Both sections list just the current instrument's
// entries, and a click loads the chosen rig.
void rig_menu(PanelContext& ctx, GravikPanelState& state) {
  const RigCache& c = state.rig;
  menu_heading(ctx, "RIGS THAT SHIP");
  for (const RigPresetInfo& r : rig_preset_infos()) {
    if (r.instrument != c.instrument) continue;
    // Selectable needs a zero-terminated string, which a string view does not promise, hence the
    // copy.
    const std::string name(r.name);
    if (ImGui::Selectable(name.c_str(), r.name == c.loaded_rig_name)) load_rig("plugin", ctx, r.name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(r.about.size()), r.about.data());
  }
  ImGui::Separator();
  menu_heading(ctx, "START FROM AN AMP");
  for (const AmpHead& h : amp_heads()) {
    if (h.instrument != c.instrument) continue;
    const std::string label(h.label);
    if (ImGui::Selectable(label.c_str())) load_rig("plugin", ctx, amp_head_rig_name(h));
  }
}

// Lays the controls out from left to right, each placed from the one before it: mark, previous,
// name, next, save, instrument. The comparison switch is placed from the right edge instead.
// Rectangles and texts are recorded in state as they are drawn.
void header(PanelContext& ctx, ImVec2 a, ImVec2 b, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  const RigCache& c = state.rig;
  const float cy = (a.y + b.y) * 0.5f, m = compact ? kCompactMarkHalf : kMarkHalf;
  rig_header_mark(p, ImVec2(a.x, cy - m), ImVec2(a.x + 2 * m, cy + m));

  // The presets of the instrument, and where the loaded rig stands among them.
  size_t n = 0, k = 0;
  bool found = false;
  std::string_view first, last, before, after;
  std::string_view prev_of_found, next_of_found;
  {
    std::string_view previous;
    bool take_next = false;
    // One pass over the presets collects the first, the last and both neighbours of the loaded
    // rig. With A, B, C and B loaded, k is 1, before is A and after is C. take_next carries the
    // match over to the next preset of the same instrument.
    for (const RigPresetInfo& r : rig_preset_infos()) {
      if (r.instrument != c.instrument) continue;
      if (n == 0) first = r.name;
      if (take_next) {
        next_of_found = r.name;
        take_next = false;
      }
      // Just the first match counts, so a repeated name cannot move the position.
      if (r.name == c.loaded_rig_name && !found) {
        found = true;
        k = n;
        prev_of_found = previous;
        take_next = true;
      }
      previous = r.name;
      last = r.name;
      ++n;
    }
  }
  // The steps wrap around: with A, B, C, going back from A gives C and going on from C gives A. A
  // rig that is not among the presets, such as one the user saved, steps back to the last and on
  // to the first.
  before = found ? (k == 0 ? last : prev_of_found) : last;
  after = found ? (next_of_found.empty() ? first : next_of_found) : first;

  const ImVec2 pa(a.x + 2 * m + kPrevLeft, cy - kButtonHalf), pb(a.x + 2 * m + kPrevRight, cy + kButtonHalf);
  state.note("rv_prev", 0, pa, pb);
  // With no presets for the instrument the names are empty, so n > 0 keeps an empty name from
  // being loaded. The button is still drawn.
  if (rig_step_button(p, pa, pb, "rv_prev", true) && n > 0) load_rig("plugin", ctx, before);

  const float w = compact ? kCompactNameWidth : kNameWidth;
  const ImVec2 ba(a.x + 2 * m + kNameLeft, a.y + kNameInsetY),
      bb(a.x + 2 * m + kNameLeft + w, b.y - kNameInsetY);
  state.note("rv_name", 0, ba, bb);
  // While a name is being typed the field takes the place of the rig's name and its menu.
  if (state.naming) {
    ImGui::SetCursorScreenPos(ImVec2(ba.x, ba.y + kNameInsetY));
    ImGui::SetNextItemWidth(w);
    state.typed_save_name.reserve(128);
    // ImGui edits this fixed buffer, so a name is cut at 127 bytes.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", state.typed_save_name.c_str());
    // Must come before the field, since it focuses the next widget. It asks for focus while
    // nothing is active, so it does not take the caret back during typing.
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    // Each opening selects the whole name (the caret would stay where the last edit left it).
    if (ImGui::InputTextWithHint("##rv_name_field", "Name this rig", buf, sizeof buf,
                                 ImGuiInputTextFlags_AutoSelectAll))
      state.typed_save_name = buf;
    // True in the frame the field loses focus, for whatever reason. Just Enter with a name that is
    // not blank saves; leaving by Escape or by a click elsewhere closes the field without saving.
    if (ImGui::IsItemDeactivated()) {
      const std::string_view name = trim_white_space(state.typed_save_name);
      const auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); };
      if ((pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)) && !name.empty()) {
        const std::string trimmed(name);
        // Cleared first, so that an error found after the command belongs to this save and not to
        // an earlier action. The success message is set only when there is no error.
        ctx.services.status.reset();
        panel_command(ctx, "gravik_save", Json{{"track", "plugin"}, {"name", trimmed}});
        if (!(ctx.services.status && ctx.services.status->error))
          ctx.services.status = StatusMessage{"Saved the rig as " + trimmed, false, ctx.time};
      }
      state.naming = false;
    }
  } else {
    const Response r = sense_click(widget_id("rv_name", "plugin", 0), ba, bb);
    ImFont* font = ctx.fonts.heading ? ctx.fonts.heading : ui_font(ctx);
    // Long names are shortened to fit between the two arrows.
    paint_text_elided(p, font, ImVec2(ba.x + kNameInsetX, ba.y), ImVec2(bb.x - kNameInsetX, bb.y),
                      c.loaded_rig_name, compact ? kCompactNameSize : kNameSize,
                      r.hovered ? kNameHover : gv::kText);
    p.hline(ba.x + kNameInsetX, bb.x, bb.y, kNameRuleWidth, r.hovered ? kNameRuleHover : kNameRule);
    if (r.clicked) ImGui::OpenPopup("rv_rig_menu");
    // Set right before BeginPopup, because it applies to the next window; this keeps the menu
    // below the name.
    ImGui::SetNextWindowPos(ImVec2(ba.x, bb.y + kMenuDrop));
    if (ImGui::BeginPopup("rv_rig_menu")) {
      rig_menu(ctx, state);
      ImGui::EndPopup();
    }
  }
  // Recorded also while the name field is open, so the entry is the loaded rig's name and not the
  // typed text.
  state.texts.push_back(c.loaded_rig_name);

  const ImVec2 na(bb.x + kNextLeft, cy - kButtonHalf), nb(bb.x + kNextRight, cy + kButtonHalf);
  state.note("rv_next", 0, na, nb);
  if (rig_step_button(p, na, nb, "rv_next", false) && n > 0) load_rig("plugin", ctx, after);

  const ImVec2 sa(bb.x + kSaveLeft, cy - kButtonHalf), sb(bb.x + kSaveRight, cy + kButtonHalf);
  state.note("rv_save", 0, sa, sb);
  // Save does not store anything yet: it prepares a suggested name and opens the field, which
  // appears in the next frame because the name area is already drawn. A shipped rig gets a new
  // name, so "Bass grit" is offered as "My bass grit".
  if (gravik_button(ctx, sa, sb, "rv_save", "Save", false).clicked) {
    std::string suggested = c.loaded_rig_name;
    if (is_preset_name(suggested)) suggested = "My " + ascii_lower(suggested);
    state.typed_save_name = suggested;
    state.naming = true;
  }
  if (ImGui::IsItemHovered() || (ImGui::IsMouseHoveringRect(sa, sb) && !state.naming))
    ImGui::SetTooltip("Save the whole rig (amp, pedals, cabinet and rack) to load in any project");

  if (!compact) {
    static constexpr std::string_view kInst[] = {"Guitar", "Bass"};
    const ImVec2 ta(sb.x + kInstrumentLeft, cy - kButtonHalf), tb(sb.x + kInstrumentRight, cy + kButtonHalf);
    state.note("rv_inst", 0, ta, tb);
    state.texts.push_back(kInst[0]);
    state.texts.push_back(kInst[1]);
    // The instrument is changed by loading a rig made for it, not by setting a flag, so the whole
    // current rig is replaced.
    if (const auto i = gravik_tabs(ctx, ta, tb, "rv_inst", kInst, c.instrument == 1 ? 1 : 0))
      load_rig("plugin", ctx, *i == 1 ? "Bass grit" : "Clean sparkle");
  }
  // The comparison switch needs a target to compare with. In the compact layout it has shorter
  // labels and a narrower box.
  if (c.has_target) {
    static constexpr std::string_view kWide[] = {"Through the rig", "The record"};
    static constexpr std::string_view kCompact[] = {"Rig", "Record"};
    const ImVec2 ta(b.x - (compact ? kCompactAbWidth : kAbWidth), cy - kButtonHalf),
        tb(b.x, cy + kButtonHalf);
    const std::span<const std::string_view> labels =
        compact ? std::span<const std::string_view>(kCompact) : std::span<const std::string_view>(kWide);
    state.texts.insert(state.texts.end(), labels.begin(), labels.end());
    // The "ab" parameter counts as the record above 0.5, which is tab 1; choosing that tab sends
    // target true.
    if (const auto i = gravik_tabs(ctx, ta, tb, "rv_ab", labels, param_value(ctx.store, "ab") > 0.5 ? 1 : 0))
      panel_command(ctx, "gravik_ab", Json{{"track", "plugin"}, {"target", *i == 1}});
  }
}

// One row of the shelf, whichever tab it comes from. The texts are views, so what they point to
// must outlive the drawing of the list.
struct ShelfItem {
  std::string_view label;
  std::string_view art;
  std::string_view description;
  bool selected = false;
  int kind = 0;  // 0 pedal or rack effect, 1 amp head, 2 cabinet
  // What a click sends to the engine: the pedal kind, the amp voicing or the cabinet id, depending
  // on kind.
  std::string_view name;
};

// Builds the rows of the open tab anew each call, then scrolls, draws and senses them in one loop.
// Clicks become rig commands; the shelf does not change the chain itself.
void shelf(PanelContext& ctx, float L, float S, float top, float bottom, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = ui_font(ctx);
  static constexpr std::string_view kTabs[] = {"Pedals", "Amps", "Cabs", "Rack"};
  state.note("rv_shelf", 0, ImVec2(L, top), ImVec2(L + S, top + kShelfTabsHeight));
  if (const auto i = gravik_tabs(ctx, ImVec2(L, top), ImVec2(L + S, top + kShelfTabsHeight), "rv_shelf",
                                 kTabs, state.shelf_tab)) {
    state.shelf_tab = static_cast<uint8_t>(*i);
    // The tabs have lists of different lengths, so a new tab starts at its top.
    state.shelf_scroll = 0.0f;
  }
  thread_local std::vector<ShelfItem> items;  // capacity kept between frames
  items.clear();
  const RigCache& c = state.rig;
  // Pedals (tab 0) and rack effects (tab 3) share one table and are told apart by the kind's rack
  // flag.
  if (state.shelf_tab == 0 || state.shelf_tab == 3) {
    for (const gravik::PedalKind& k : gravik::pedal_kinds())
      if (k.rack == (state.shelf_tab == 3))
        items.push_back({k.label, pedal_picture_id(k.name), k.blurb, false, 0, k.name});
  } else if (state.shelf_tab == 1) {
    const AmpHeadArt face = amp_head_art(state);
    for (const AmpHead& h : amp_heads()) {
      if (h.instrument != c.instrument) continue;
      const gravik::AmpVoicing& v = gravik::voicing_for(h.voicing, c.instrument);
      // With a captured amp no stock head is marked, even if the voicing matches.
      items.push_back({h.label, h.art, v.about, !face.captured && c.voicing == h.voicing, 1, h.voicing});
    }
  } else {
    const CabinetArt face = cabinet_art(state);
    for (const gravik::CabKind& k : gravik::cab_kinds())
      if (k.bass == (c.instrument == 1))
        items.push_back({k.label, cab_picture_id(k.id), k.blurb, face.key == k.id, 2, k.id});
    // The captured cabinet is left out just when there is no report and learned is 2.
    if (c.report || c.learned != 2)
      items.push_back({"Captured cabinet", "cab_ccap",
                       "The cabinet heard on the record, learned with the amp.", face.key == "own", 2,
                       "own"});
  }
  const ImVec2 la(L, top + kShelfListTop), lb(L + S, bottom);
  // Leaves before the clip rectangle is pushed, so the early return needs no matching pop.
  if (!(la.x < lb.x)) return;
  const float content = static_cast<float>(items.size()) * kShelfPitch;
  // The wheel scrolls the list only while the pointer is over it; turning it up moves towards the
  // top.
  if (ImGui::IsMouseHoveringRect(la, lb)) state.shelf_scroll -= ImGui::GetIO().MouseWheel * kShelfScrollStep;
  // Clamped on each call, so a list that became shorter or a window that grew cannot leave the
  // view past the end. The inner max keeps the upper bound from going negative: 200 of content in
  // a height of 300 gives 0, not -100.
  state.shelf_scroll = std::clamp(state.shelf_scroll, 0.0f, std::max(content - (lb.y - la.y), 0.0f));
  ImGui::PushClipRect(la, lb, true);
  for (size_t i = 0; i < items.size(); ++i) {
    const ShelfItem& it = items[i];
    const float y = la.y - state.shelf_scroll + kShelfPitch * static_cast<float>(i);
    // Rows wholly outside the list are skipped, but i still counts them, so a row keeps its id
    // while scrolling.
    if (y > lb.y || y + kShelfItemHeight < la.y) continue;
    const ImVec2 a(L, y), b(L + S, y + kShelfItemHeight);
    state.note("rv_shelf_item", static_cast<uint32_t>(i), a, b);
    // The id joins tab and row, so row 3 is 3 on the pedal tab and 303 on the rack tab; this holds
    // for up to 100 rows a tab. The sensed area is cut to the list, so the hidden part of a row
    // does not react under the tabs.
    const Response r =
        sense_click(widget_id("rv_shelf_item", "plugin", state.shelf_tab * 100 + static_cast<int>(i)),
                    ImVec2(a.x, std::max(a.y, la.y)), ImVec2(b.x, std::min(b.y, lb.y)));
    if (r.hovered || it.selected)
      p.fill_rect(a, b, it.selected ? kShelfSelected : kShelfHover, kShelfRounding);
    if (it.selected) p.list()->AddRect(a, b, straight_alpha(kShelfSelectedEdge), kShelfRounding);
    {
      // The picture fitted into its 56 x 46 box, centred.
      const float aspect = gear_art_aspect(it.art);
      // A picture wider than the box fills its width, any other fills its height. In a 56 x 46 box
      // an aspect of 2 gives 56 x 28 and an aspect of 0.5 gives 23 x 46.
      const float pw = aspect > kShelfArtWidth / kShelfArtHeight ? kShelfArtWidth : kShelfArtHeight * aspect;
      const float ph = aspect > kShelfArtWidth / kShelfArtHeight ? kShelfArtWidth / aspect : kShelfArtHeight;
      const ImVec2 m(L + kShelfArtInset + kShelfArtWidth / 2, y + kShelfArtInset + kShelfArtHeight / 2);
      draw_art(p, ctx, it.art, ImVec2(m.x - pw / 2, m.y - ph / 2), ImVec2(m.x + pw / 2, m.y + ph / 2));
    }
    ImFont* label_font = medium_font(ctx.fonts, kShelfLabelSize);
    p.text(label_font ? label_font : font, kShelfLabelSize, L + kShelfTextLeft, y + kShelfLabelDrop,
           Align::Left, it.selected ? gv::kAccent : gv::kText, it.label);
    paint_text_elided(p, font, ImVec2(L + kShelfTextLeft, y + kShelfAboutTop),
                      ImVec2(L + S - kShelfAboutRight, y + kShelfAboutBottom), it.description,
                      kShelfAboutSize, gv::kDim);
    if (r.hovered) {
      if (it.kind == 0)
        ImGui::SetTooltip("%.*s\nClick to add it to the rig", static_cast<int>(it.description.size()),
                          it.description.data());
      else
        ImGui::SetTooltip("%.*s", static_cast<int>(it.description.size()), it.description.data());
    }
    // A new cabinet or amp is also selected, so the detail strip turns to it. Adding an effect
    // leaves the selection as it was.
    if (r.clicked) {
      if (it.kind == 2) {
        send_gravik_rig(ctx, "plugin", Json{{"op", "cab"}, {"cab", std::string(it.name)}});
        state.selection = 1;
      } else if (it.kind == 1) {
        send_gravik_rig(ctx, "plugin", Json{{"op", "amp"}, {"amp", std::string(it.name)}});
        state.selection = 0;
      } else {
        send_gravik_rig(ctx, "plugin", Json{{"op", "add"}, {"kind", std::string(it.name)}});
      }
    }
  }
  ImGui::PopClipRect();
}

// The slot's context menu, opened by a secondary click on it.
void slot_menu_popup(PanelContext& ctx, const Response& r, const gravik::Slot& s) {
  // The popup has the same name for each slot, so the widget id is pushed to keep the menus apart.
  ImGui::PushID(static_cast<int>(r.id));
  if (r.secondary_clicked) ImGui::OpenPopup("rv_slot_menu");
  if (ImGui::BeginPopup("rv_slot_menu")) {
    slot_menu(ctx, s.id, s.on);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// One chain row: pictures with a footswitch on pedals; click selects, a click on a pedal's bottom third
// switches it, a drag along the row carries the slot and drops it by its centre.
void slot_row(PanelContext& ctx, Painter& p, GravikPanelState& state, const std::vector<gravik::Slot>& slots,
              const std::vector<std::pair<ImVec2, ImVec2>>& rects, bool pedals) {
  const ImGuiIO& io = ImGui::GetIO();
  // The position that decides the order: across for the pedal row, down for the rack stack.
  const auto centre_along = [pedals](ImVec2 a, ImVec2 b) {
    return pedals ? (a.x + b.x) * 0.5f : (a.y + b.y) * 0.5f;
  };
  // The rectangles are built separately by the caller, so the loop stops at the shorter of the two
  // lists.
  for (size_t i = 0; i < slots.size() && i < rects.size(); ++i) {
    const gravik::Slot& s = slots[i];
    const auto [a, b] = rects[i];
    // A kind that is not in the table still gets a slot, labelled "?".
    const gravik::PedalKind* kind = gravik::pedal_kind(s.kind);
    const std::string_view label = kind ? kind->label : std::string_view("?");
    state.note("rv_slot", s.id, a, b);
    // The id follows the slot and not its index, so it stays with the slot when the row is
    // reordered.
    const Response r = sense_drag(widget_id("rv_slot", "plugin", static_cast<int>(s.id)), a, b);
    // The offset is the sum of the pointer's movements along the row. It starts at 0 unless this
    // slot is already the one being carried.
    if (r.dragged) {
      const bool mine = state.slot_drag && state.slot_drag->slot == s.id;
      const float offset =
          (mine ? state.slot_drag->offset : 0.0f) + (pedals ? io.MouseDelta.x : io.MouseDelta.y);
      state.slot_drag = SlotDrag{s.id, offset, pedals};
    }
    // A carried pedal follows the pointer lifted by 6 px; a carried rack unit moves along the stack.
    ImVec2 ma = a, mb = b;
    if (state.slot_drag && state.slot_drag->slot == s.id) {
      const float o = state.slot_drag->offset;
      ma = pedals ? ImVec2(a.x + o, a.y - kCarriedLift) : ImVec2(a.x, a.y + o);
      mb = pedals ? ImVec2(b.x + o, b.y - kCarriedLift) : ImVec2(b.x, b.y + o);
      if (r.drag_stopped) {
        // The new index is the number of other slots whose centre lies before the carried one.
        // With centres at 50, 150 and 250, carrying the first to 200 passes one slot, so to is 1.
        const float c = centre_along(ma, mb);
        size_t to = 0;
        for (size_t j = 0; j < rects.size() && j < slots.size(); ++j)
          if (slots[j].id != s.id && centre_along(rects[j].first, rects[j].second) < c) ++to;
        // A slot dropped at its own place sends nothing; the drag is cleared in either case.
        if (to != i) send_gravik_rig(ctx, "plugin", Json{{"op", "move"}, {"slot", s.id}, {"to", to}});
        state.slot_drag.reset();
      }
    }
    // The footswitch is the pedal's bottom 34 %.
    const float foot_top = a.y + kFootShare * (b.y - a.y);
    if (pedals) state.note("rv_foot", s.id, ImVec2(a.x, foot_top), b);
    // A click is a press released without the pointer having travelled a drag's distance.
    const bool click =
        r.drag_stopped && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    // The place of the press decides, not the place of release, and it is measured against the
    // slot's resting rectangle.
    const bool foot = pedals && click && ImGui::IsMousePosValid(&io.MouseClickedPos[0]) &&
                      io.MouseClickedPos[0].y > foot_top;
    if (foot)
      p.list()->AddRectFilled(ImVec2(ma.x + kFootInset, mb.y - kFootInset),
                              ImVec2(mb.x - kFootInset, mb.y + kFootShadowDrop), straight_alpha(kFootShadow),
                              kFootShadowRounding);
    // The picture carries the name and, on pedals, the footswitch; a bypassed slot is drawn darker.
    draw_art(p, ctx, pedal_picture_id(s.kind), ma, mb, s.on ? kArtUntinted : kArtBypassed);
    // The lamp is placed from the carried rectangle, so it moves with the picture: centred near
    // the top of a pedal, at the left end of a rack unit.
    const ImVec2 lamp = pedals ? ImVec2((ma.x + mb.x) * 0.5f, ma.y + kPedalLampDrop * (mb.y - ma.y))
                               : ImVec2(ma.x + kRackLampLeft, (ma.y + mb.y) * 0.5f);
    if (s.on)
      p.list()->AddCircleFilled(lamp, pedals ? kPedalLampGlow : kRackLampGlow, straight_alpha(kLampGlow));
    p.list()->AddCircleFilled(lamp, kLampRadius, straight_alpha(s.on ? kLampOn : kLampOff));
    selection_frame(p, ma, mb, state.selection == 2 && state.selected_slot == s.id, r.hovered);
    if (r.hovered)
      ImGui::SetTooltip(
          pedals ? "%.*s\nClick for its knobs \xC2\xB7 click the footswitch to bypass \xC2\xB7 drag to move"
                 : "%.*s\nClick for its knobs \xC2\xB7 drag to move",
          static_cast<int>(label.size()), label.data());
    // Switching comes before selecting, so a click on the footswitch leaves the selection alone.
    // The command sends the opposite of the current state.
    if (foot) {
      send_gravik_rig(ctx, "plugin", Json{{"op", "set"}, {"slot", s.id}, {"on", !s.on}});
    } else if (click) {
      state.selection = 2;
      state.selected_slot = s.id;
    }
    slot_menu_popup(ctx, r, s);
  }
}

// Draws the tile with its plus sign and returns the response, which add_slot_menu needs to open
// its popup. The salt names both the recorded rectangle and the widget, so it must differ between
// the tiles.
Response add_button(PanelContext& ctx, GravikPanelState& state, Painter& p, ImVec2 a, ImVec2 b,
                    const char* salt, std::string_view caption) {
  state.note(salt, 0, a, b);
  const Response r = sense_click(widget_id(salt, "plugin", 0), a, b);
  const uint32_t c = r.hovered ? kAddHover : kAdd;
  if (r.hovered) p.fill_rect(a, b, kAddHoverFill, kAddRounding);
  p.list()->AddRect(a, b, straight_alpha(c), kAddRounding);
  const ImVec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  p.list()->AddLine(ImVec2(m.x - kPlusHalf, m.y - kPlusBarRise), ImVec2(m.x + kPlusHalf, m.y - kPlusBarRise),
                    straight_alpha(c), kPlusWidth);
  p.list()->AddLine(ImVec2(m.x, m.y - kPlusTop), ImVec2(m.x, m.y - kPlusBottom), straight_alpha(c),
                    kPlusWidth);
  p.text(ui_font(ctx), kAddTextSize, m.x, m.y + kAddTextDrop, Align::Center, c, caption);
  return r;
}

// Opens the popup on a click and then lists the effects that belong in the row: rack kinds for the
// rack, the others for the pedals. The new slot's place is left to the command, which carries just
// the kind.
void add_slot_menu(PanelContext& ctx, const Response& tile, const char* popup, bool rack) {
  if (tile.clicked) ImGui::OpenPopup(popup);
  if (ImGui::BeginPopup(popup)) {
    for (const gravik::PedalKind& k : gravik::pedal_kinds()) {
      if (k.rack != rack) continue;
      const std::string label(k.label);
      if (ImGui::Selectable(label.c_str()))
        send_gravik_rig(ctx, "plugin", Json{{"op", "add"}, {"kind", std::string(k.name)}});
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(k.blurb.size()), k.blurb.data());
    }
    ImGui::EndPopup();
  }
}

// Works out all positions first and draws afterwards. The rack takes its width at the right, the
// amp and cabinet stand to its left, and the pedals get what remains. The cables go over the
// backdrop and under the gear, so their ends disappear behind the pictures.
void stage(PanelContext& ctx, ImVec2 s0, ImVec2 s1, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImGui::PushClipRect(s0, s1, true);
  const float SW = s1.x - s0.x, SH = s1.y - s0.y;
  const float A = compact ? std::clamp(SW * kCompactRackShare, kCompactRackLeast, kCompactRackMost)
                          : std::clamp(SW * kRackShare, kRackLeast, kRackMost);
  const float B = std::clamp(SW * kAmpShare, kAmpLeast, kAmpMost);
  // P is the rack's left edge, cx the middle of the amp and cabinet, and fy the floor on which the
  // cabinet and the pedals stand.
  const float P = s1.x - A - kRackRight, cx = P - kAmpGap - B / 2.0f, fy = s1.y - kFloorShare * SH;
  const float rt = s0.y + (compact ? kCompactRackTop : kRackTop);
  const RigCache& c = state.rig;
  const CabinetArt cf = cabinet_art(state);
  // A captured cabinet has no shape in the table below, so it takes the size of the stock cabinet
  // for the current voicing.
  const std::string_view cab_shape =
      cf.key == "own" ? stock_cab(c.instrument, c.voicing) : std::string_view(cf.key);
  const float f = cab_shape == "1x12_open"     ? kCab1x12Open
                  : cab_shape == "2x12_open"   ? kCab2x12Open
                  : cab_shape == "4x12_closed" ? kCab4x12Closed
                  : cab_shape == "4x10_bass"   ? kCab4x10Bass
                  : cab_shape == "8x10_bass"   ? kCab8x10Bass
                                               : kCabOther;
  // The gear keeps its pictures' proportions.
  const float cab_aspect = gear_art_aspect(cf.art);
  // The height comes first, from the stage and the shape. If the width then passes its limit, the
  // height is worked out again from the width: at aspect 1.25, 200 high is 250 wide, and a limit
  // of 200 makes it 160 high.
  float h = kCabShare * SH * f, w = h * cab_aspect;
  if (w > kCabMostWidth * B) {
    w = kCabMostWidth * B;
    h = w / cab_aspect;
  }
  const ImVec2 ca(cx - w / 2, fy - h), cb(cx + w / 2, fy);
  const AmpHeadArt af = amp_head_art(state);
  const float amp_aspect = gear_art_aspect(af.art);
  // The head's width follows the cabinet's, within its own least width and the space B.
  const float aw0 = std::clamp(w * kAmpOverCab, kAmpLeastWidth, B);
  // The height is the smaller of what the width asks for and the room above the cabinet. The least
  // height is applied last and so wins over both on a low stage. The width then follows from the
  // height to keep the proportions.
  const float ah = std::max(std::min(aw0 / amp_aspect, (fy - h) - s0.y - kAmpRoomAbove), kAmpLeastHeight),
              aw = ah * amp_aspect;
  // Lowered by kAmpSink, so the head overlaps the cabinet's top edge.
  const ImVec2 aa(cx - aw / 2, fy - h - ah + kAmpSink), ab(cx + aw / 2, fy - h + kAmpSink);

  thread_local std::vector<std::pair<ImVec2, ImVec2>> rack, pedals;  // capacity kept between frames
  rack.clear();
  pedals.clear();
  float ny = rt + kRackFirst;
  for (size_t i = 0; i < c.chain.post.size(); ++i) {
    // Rack units share one width, so the height comes from the picture: 100 wide at aspect 4 is 25
    // high. After the loop ny is where the add tile goes.
    const float uh = (A - kRackInsets) / gear_art_aspect(pedal_picture_id(c.chain.post[i].kind));
    rack.push_back({ImVec2(P + kRackInset, ny), ImVec2(P + A - kRackInset, ny + uh)});
    ny += uh + kRackGap;
  }
  const float addh = compact ? kCompactAddHeight : kAddHeight;
  // The rack grows with its units, is never shorter than kRackLeastHeight unless the floor cuts
  // it, and never goes below the floor.
  const float rb = std::min(std::max(ny + addh + kRackFoot, rt + kRackLeastHeight), fy);
  float ph = compact ? std::clamp(SH * kCompactPedalShare, kPedalLeast, kPedalMost)
                     : std::clamp(SH * kPedalShare, kPedalLeast, kPedalMost);
  const float px = s0.x + kPedalsLeft, V = cx - B / 2 - kPedalsRight - px;
  const size_t n = c.chain.pre.size();
  // Width of the pedal row at height hh, with half of hh kept for the add tile while there is room
  // for another pedal. The loop below lowers the height step by step until the row fits or
  // kPedalShrinkLeast is reached; at that limit the row may still be wider than V.
  auto row_width = [&](float hh) {
    float sum = n < 8 ? hh / 2.0f : 0.0f;
    for (const gravik::Slot& s : c.chain.pre)
      sum += gear_art_aspect(pedal_picture_id(s.kind)) * hh + kPedalGap;
    return sum;
  };
  while (row_width(ph) > V && ph > kPedalShrinkLeast) ph -= kPedalShrinkStep;
  float x = px;
  // The pedals stand on the floor side by side; x ends up where the add tile begins.
  for (const gravik::Slot& s : c.chain.pre) {
    const float pw = gear_art_aspect(pedal_picture_id(s.kind)) * ph;
    pedals.push_back({ImVec2(x, fy - ph), ImVec2(x + pw, fy)});
    x += pw + kPedalGap;
  }
  // The input jack's height follows the final pedal height, so it must be set after the shrinking.
  // The output jack hangs below the rack's bottom edge.
  const ImVec2 in(s0.x + kInLeft, fy - kInRise * ph), out(s1.x - kOutRight, rb + kOutDrop);

  draw_gear_art_cover(p, ctx.services.textures, "stage", s0, s1, compact ? kCompactStageTint : kStageTint);
  p.list()->AddRect(ImVec2(s0.x + 0.5f, s0.y + 0.5f), ImVec2(s1.x - 0.5f, s1.y - 0.5f),
                    straight_alpha(kStageEdge), kStageRounding);
  // Each cable starts where the last one left a pedal's right side. With no pedals, the cable runs
  // from the input jack straight to the amp.
  ImVec2 from = in;
  for (const auto& [a, b] : pedals) {
    draw_cable(p, from, ImVec2(a.x + kCableInset, a.y + kCableDrop * (b.y - a.y)), kPedalSag);
    from = ImVec2(b.x - kCableInset, a.y + kCableDrop * (b.y - a.y));
  }
  // The signal path goes on from the middle of the amp's height into the top of the rack, and
  // leaves from the rack's foot to the output jack.
  const float amid = (aa.y + ab.y) * 0.5f;
  draw_cable(p, from, ImVec2(aa.x + kAmpInShare * aw, amid), kPedalSag);
  draw_cable(p, ImVec2(ab.x - kAmpOutShare * aw, amid), ImVec2(P + kRackInLeft, rt + kRackInDrop), kRackSag);
  draw_cable(p, ImVec2(P + A - kRackOutLeft, rb - kRackOutRise), out, kOutSag);
  jack(p, ctx, in, "IN");
  jack(p, ctx, out, "OUT");

  state.note("rv_cab", 0, ca, cb);
  const Response cr = sense_click(widget_id("rv_cab", "plugin", 0), ca, cb);
  // The shadow lies across the floor line and is painted first, so the cabinet covers its upper
  // part.
  p.fill_rect(ImVec2(ca.x + kCabShadowInset, fy - kCabShadowRise),
              ImVec2(cb.x - kCabShadowInset, fy + kCabShadowDrop), kCabShadow, kCabShadowRounding);
  draw_art(p, ctx, cf.art, ca, cb);
  selection_frame(p, ca, cb, state.selection == 1, cr.hovered);
  if (cr.hovered)
    ImGui::SetTooltip("%.*s\nClick for the microphone", static_cast<int>(cf.title.size()), cf.title.data());
  // Selection values: 0 is the amp, 1 the cabinet, and 2 a slot, whose id is then in
  // selected_slot.
  if (cr.clicked) state.selection = 1;

  state.note("rv_amp", 0, aa, ab);
  const Response ar = sense_click(widget_id("rv_amp", "plugin", 0), aa, ab);
  draw_art(p, ctx, af.art, aa, ab);
  selection_frame(p, aa, ab, state.selection == 0, ar.hovered);
  if (ar.hovered)
    ImGui::SetTooltip("%.*s\nClick for its knobs", static_cast<int>(af.title.size()), af.title.data());
  if (ar.clicked) state.selection = 0;
  if (!compact) {
    thread_local std::string upper;
    upper.assign(af.title);
    // Changes one byte at a time through unsigned char, as toupper requires.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    p.text(ui_font(ctx), kCaptionSize, cx, aa.y - kAmpTitleRise, Align::Center, gv::kMid, upper);
  }

  p.fill_rect(ImVec2(P, rt), ImVec2(P + A, rb), kRack, kRackRounding);
  p.list()->AddRect(ImVec2(P + 0.5f, rt + 0.5f), ImVec2(P + A - 0.5f, rb - 0.5f), straight_alpha(kRackEdge),
                    kRackRounding);
  // Pairs of screws run down both rails at a fixed pitch and stop short of the rack's foot.
  for (float y = rt + kScrewFirst; y < rb - kScrewFoot; y += kScrewPitch) {
    p.list()->AddCircleFilled(ImVec2(P + kScrewInset, y), kScrewRadius, straight_alpha(kRackScrew));
    p.list()->AddCircleFilled(ImVec2(P + A - kScrewInset, y), kScrewRadius, straight_alpha(kRackScrew));
  }
  if (!compact)
    p.text(ui_font(ctx), kCaptionSize, P + A / 2, rt - kRackTitleRise, Align::Center, gv::kDim, "RACK");
  slot_row(ctx, p, state, c.chain.post, rack, false);
  // Same limit as for the pedals below: the tile is offered while the row has fewer than eight
  // slots.
  if (c.chain.post.size() <= 7)
    add_slot_menu(ctx,
                  add_button(ctx, state, p, ImVec2(P + kRackInset, ny + kAddRise),
                             ImVec2(P + A - kRackInset, ny + kAddRise + addh), "rv_add_rack", "Effect"),
                  "rv_add_rack_menu", true);
  slot_row(ctx, p, state, c.chain.pre, pedals, true);
  // The tile begins at x, right after the last pedal, and is as wide as the half height reserved
  // in row_width, or wider if kAddPedalLeast asks for it.
  if (n < 8)
    add_slot_menu(ctx,
                  add_button(ctx, state, p, ImVec2(x, fy - kAddPedalShare * ph),
                             ImVec2(x + std::max(ph / 2, kAddPedalLeast), fy), "rv_add_ped", "Pedal"),
                  "rv_add_ped_menu", false);
  // The hint appears while both rows are empty, and not in the compact layout, which has no shelf
  // to point to.
  if (!compact && c.chain.pre.empty() && c.chain.post.empty())
    p.text(ui_font(ctx), kHintSize, s0.x + kHintLeft, s0.y + kHintDrop, Align::Left, gv::kMid,
           "Add pedals and effects from the shelf, or start from a rig above.");
  ImGui::PopClipRect();
}

}  // namespace

// Entry point of the tab. It splits the area into the header on top, the shelf at the left, and
// the stage above the detail strip, and passes the same state to each part. Too little height or
// too little width is enough to switch to the compact layout.
void rig_view(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const float W = max.x - min.x, H = max.y - min.y;
  const bool compact = H < kCompactHeight || W < kCompactWidth;
  // The selected slot may have gone with a removal or a newly loaded rig. The check runs before
  // anything is drawn, so the parts below do not work with a stale id; the amp is selected
  // instead.
  if (state.selection == 2) {
    bool found = false;
    for (const auto* row : {&state.rig.chain.pre, &state.rig.chain.post})
      for (const gravik::Slot& s : *row) found = found || s.id == state.selected_slot;
    if (!found) state.selection = 0;
  }
  const float mx = compact ? kCompactMarginX : kMarginX, my = compact ? kCompactMarginY : kMarginY;
  const ImVec2 ha(min.x + mx, min.y + my), hb(max.x - mx, min.y + my + kHeaderHeight);
  header(ctx, ha, hb, state, compact);
  const float L = ha.x, R = hb.x, top = hb.y + kHeaderGap, bottom = max.y - my, T = bottom - top;
  float D, SL = L;
  // The compact layout leaves the shelf out, and SL stays at L so the stage and the strip use the
  // full width.
  if (compact) {
    D = std::clamp(T * kCompactDetailShare, kCompactDetailLeast, kCompactDetailMost);
  } else {
    const float S = std::clamp((R - L) * kShelfShare, kShelfLeast, kShelfMost);
    D = std::clamp(T * kDetailShare, kDetailLeast, kDetailMost);
    SL = L + S + kShelfGap;
    shelf(ctx, L, S, top, bottom, state);
  }
  // The stage gets the height left by the detail strip. It runs before the strip, so a click on a
  // piece of gear shows its controls in the same frame.
  stage(ctx, ImVec2(SL, top), ImVec2(R, bottom - D - kDetailGap), state, compact);
  rig_detail_strip(ctx, ImVec2(SL, bottom - D), ImVec2(R, bottom), state, compact);
}

}  // namespace vq
