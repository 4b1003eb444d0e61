// The "Rig" tab: header with the rig's name, the shelf, the stage with pedals, amp head, cabinet, rack and
// cables, and the detail strip with the amp's knobs or the selected slot's switches.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/commands/gravik.h"
#include "engine/gravik/cab.h"
#include "engine/gravik/pedals.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/rigview/gear_art.h"
#include "panels/param/access.h"
#include "panels/widgets/controls.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

ImFont* ui_font(const PanelContext& ctx) { return ctx.fonts.button ? ctx.fonts.button : ImGui::GetFont(); }

void draw_art(Painter& p, PanelContext& ctx, std::string_view art, ImVec2 a, ImVec2 b,
              uint32_t tint = 0xffffffffu) {
  draw_gear_art(p, ctx.services.textures, art, a, b, tint);
}

void draw_cable(Painter& p, ImVec2 from, ImVec2 to, float sag) {
  const ImVec2 c((from.x + to.x) * 0.5f, std::max(from.y, to.y) + sag);
  ImVec2 pts[25];
  for (int i = 0; i < 25; ++i) {
    const float t = static_cast<float>(i) / 24.0f, u = 1.0f - t;
    pts[i] = ImVec2(u * u * from.x + 2 * u * t * c.x + t * t * to.x,
                    u * u * from.y + 2 * u * t * c.y + t * t * to.y);
  }
  p.list()->AddPolyline(pts, 25, straight_alpha(rgb_word(10, 10, 12)), 0, 4.0f);
  for (ImVec2& q : pts) q.y -= 1.0f;
  p.list()->AddPolyline(pts, 25, straight_alpha(gv::premul(120, 128, 135, 70)), 0, 1.0f);
}

void selection_frame(Painter& p, ImVec2 a, ImVec2 b, bool selected, bool hovered) {
  ImDrawList* l = p.list();
  if (selected) {
    l->AddRect(ImVec2(a.x - 5, a.y - 5), ImVec2(b.x + 5, b.y + 5),
               straight_alpha(gv::premul(156, 230, 238, 229)), 6.0f, 0, 1.5f);
    l->AddRect(ImVec2(a.x - 8, a.y - 8), ImVec2(b.x + 8, b.y + 8),
               straight_alpha(gv::premul(156, 230, 238, 30)), 8.0f, 0, 3.0f);
  } else if (hovered) {
    l->AddRect(ImVec2(a.x - 5, a.y - 5), ImVec2(b.x + 5, b.y + 5),
               straight_alpha(gv::premul(229, 232, 238, 89)), 6.0f, 0, 1.0f);
  }
}

void jack(Painter& p, const PanelContext& ctx, ImVec2 c, std::string_view label) {
  ImDrawList* l = p.list();
  l->AddCircleFilled(c, 7.0f, straight_alpha(rgb_word(28, 30, 34)));
  l->AddCircle(c, 7.0f, straight_alpha(rgb_word(150, 156, 164)), 0, 1.5f);
  l->AddCircleFilled(c, 2.5f, straight_alpha(rgb_word(6, 6, 8)));
  p.text(ui_font(ctx), 8.8f, c.x, c.y - 15.0f, Align::Center, gv::kMid, label);
}

bool rig_step_button(Painter& p, ImVec2 a, ImVec2 b, const char* salt, bool previous) {
  const Response r = sense_click(widget_id(salt, "plugin", 0), a, b);
  const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  const float d = previous ? 2.5f : -2.5f;
  const ImVec2 pts[3] = {ImVec2(c.x + d, c.y - 5), ImVec2(c.x - d, c.y), ImVec2(c.x + d, c.y + 5)};
  p.list()->AddPolyline(pts, 3, straight_alpha(r.hovered ? gv::kText : gv::kDim), 0, 1.3f);
  if (r.hovered) ImGui::SetTooltip(previous ? "Previous rig" : "Next rig");
  return r.clicked;
}

bool is_preset_name(std::string_view name) {
  for (const RigPresetInfo& r : rig_preset_infos())
    if (r.name == name) return true;
  return false;
}

// A section heading of a menu: 10 points in the dim colour.
void menu_heading(const PanelContext& ctx, const char* text) {
  if (ctx.fonts.small) ImGui::PushFont(ctx.fonts.small);
  ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(gv::kDim));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  if (ctx.fonts.small) ImGui::PopFont();
}

void rig_menu(PanelContext& ctx, GravikPanelState& state) {
  const RigCache& c = state.rig;
  menu_heading(ctx, "RIGS THAT SHIP");
  for (const RigPresetInfo& r : rig_preset_infos()) {
    if (r.instrument != c.instrument) continue;
    const std::string name(r.name);
    if (ImGui::Selectable(name.c_str(), r.name == c.loaded_rig_name)) load_rig("plugin", ctx, r.name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(r.about.size()), r.about.data());
  }
  ImGui::Separator();
  menu_heading(ctx, "START FROM AN AMP");
  for (const AmpHead& h : amp_heads()) {
    if (h.instrument != c.instrument) continue;
    const std::string label(h.label);
    if (ImGui::Selectable(label.c_str())) load_rig("plugin", ctx, h.voicing);
  }
}

void header(PanelContext& ctx, ImVec2 a, ImVec2 b, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  const RigCache& c = state.rig;
  const float cy = (a.y + b.y) * 0.5f, m = compact ? 11.0f : 14.0f;
  rig_header_mark(p, ImVec2(a.x, cy - m), ImVec2(a.x + 2 * m, cy + m));

  // The presets of the instrument, and where the loaded rig stands among them.
  size_t n = 0, k = 0;
  bool found = false;
  std::string_view first, last, before, after;
  std::string_view prev_of_found, next_of_found;
  {
    std::string_view previous;
    bool take_next = false;
    for (const RigPresetInfo& r : rig_preset_infos()) {
      if (r.instrument != c.instrument) continue;
      if (n == 0) first = r.name;
      if (take_next) {
        next_of_found = r.name;
        take_next = false;
      }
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
  before = found ? (k == 0 ? last : prev_of_found) : last;
  after = found ? (next_of_found.empty() ? first : next_of_found) : first;

  const ImVec2 pa(a.x + 2 * m + 12, cy - 12), pb(a.x + 2 * m + 30, cy + 12);
  state.note("rv_prev", 0, pa, pb);
  if (rig_step_button(p, pa, pb, "rv_prev", true) && n > 0) load_rig("plugin", ctx, before);

  const float w = compact ? 150.0f : 220.0f;
  const ImVec2 ba(a.x + 2 * m + 34, a.y + 2), bb(a.x + 2 * m + 34 + w, b.y - 2);
  state.note("rv_name", 0, ba, bb);
  if (state.naming) {
    ImGui::SetCursorScreenPos(ImVec2(ba.x, ba.y + 2));
    ImGui::SetNextItemWidth(w);
    state.typed_save_name.reserve(128);
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", state.typed_save_name.c_str());
    if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputTextWithHint("##rv_name_field", "Name this rig", buf, sizeof buf))
      state.typed_save_name = buf;
    if (ImGui::IsItemDeactivated()) {
      const std::string_view name = trim_white_space(state.typed_save_name);
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && !name.empty()) {
        const std::string trimmed(name);
        ctx.services.status.reset();
        panel_command(ctx, "gravik_save", Json{{"track", "plugin"}, {"name", trimmed}});
        if (!(ctx.services.status && ctx.services.status->error))
          ctx.services.status = StatusMessage{"Saved the rig as " + trimmed, false, ctx.time};
      }
      state.naming = false;
    }
  } else {
    const Response r = sense_click(widget_id("rv_name", "plugin", 0), ba, bb);
    ImGui::PushClipRect(ImVec2(ba.x + 4, ba.y), ImVec2(bb.x - 4, bb.y), true);
    ImFont* font = ctx.fonts.heading ? ctx.fonts.heading : ui_font(ctx);
    p.text(font, compact ? 13.0f : 14.5f, ba.x + 4, cy, Align::Left, r.hovered ? 0xffffffffu : gv::kText,
           c.loaded_rig_name);
    ImGui::PopClipRect();
    p.hline(ba.x + 4, bb.x, bb.y, 1.0f, r.hovered ? rgb_word(42, 47, 55) : rgb_word(26, 29, 34));
    if (r.clicked) ImGui::OpenPopup("rv_rig_menu");
    ImGui::SetNextWindowPos(ImVec2(ba.x, bb.y + 2));
    if (ImGui::BeginPopup("rv_rig_menu")) {
      rig_menu(ctx, state);
      ImGui::EndPopup();
    }
  }
  state.texts.push_back(c.loaded_rig_name);

  const ImVec2 na(bb.x + 4, cy - 12), nb(bb.x + 22, cy + 12);
  state.note("rv_next", 0, na, nb);
  if (rig_step_button(p, na, nb, "rv_next", false) && n > 0) load_rig("plugin", ctx, after);

  const ImVec2 sa(bb.x + 34, cy - 12), sb(bb.x + 90, cy + 12);
  state.note("rv_save", 0, sa, sb);
  if (gravik_button(ctx, sa, sb, "rv_save", "Save", false).clicked) {
    std::string suggested = c.loaded_rig_name;
    if (is_preset_name(suggested)) {
      suggested = "My " + ascii_lower(suggested);
    }
    state.typed_save_name = suggested;
    state.naming = true;
  }
  if (ImGui::IsItemHovered() || (ImGui::IsMouseHoveringRect(sa, sb) && !state.naming))
    ImGui::SetTooltip("Save the whole rig (amp, pedals, cabinet and rack) to load in any project");

  if (!compact) {
    static constexpr std::string_view kInst[] = {"Guitar", "Bass"};
    const ImVec2 ta(sb.x + 18, cy - 12), tb(sb.x + 138, cy + 12);
    state.note("rv_inst", 0, ta, tb);
    state.texts.push_back(kInst[0]);
    state.texts.push_back(kInst[1]);
    if (const auto i = gravik_tabs(ctx, ta, tb, "rv_inst", kInst, c.instrument == 1 ? 1 : 0))
      load_rig("plugin", ctx, *i == 1 ? "Bass grit" : "Clean sparkle");
  }
  if (c.has_target) {
    static constexpr std::string_view kWide[] = {"Through the rig", "The record"};
    static constexpr std::string_view kCompact[] = {"Rig", "Record"};
    const ImVec2 ta(b.x - (compact ? 120.0f : 200.0f), cy - 12), tb(b.x, cy + 12);
    const std::span<const std::string_view> labels =
        compact ? std::span<const std::string_view>(kCompact) : std::span<const std::string_view>(kWide);
    state.texts.insert(state.texts.end(), labels.begin(), labels.end());
    if (const auto i = gravik_tabs(ctx, ta, tb, "rv_ab", labels, param_value(ctx.store, "ab") > 0.5 ? 1 : 0))
      panel_command(ctx, "gravik_ab", Json{{"track", "plugin"}, {"target", *i == 1}});
  }
}

struct ShelfItem {
  std::string_view label;
  std::string_view art;
  std::string_view description;
  bool selected = false;
  int kind = 0;  // 0 pedal or rack effect, 1 amp head, 2 cabinet
  std::string_view name;
};

void shelf(PanelContext& ctx, float L, float S, float top, float bottom, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  ImFont* font = ui_font(ctx);
  static constexpr std::string_view kTabs[] = {"Pedals", "Amps", "Cabs", "Rack"};
  state.note("rv_shelf", 0, ImVec2(L, top), ImVec2(L + S, top + 26.0f));
  if (const auto i =
          gravik_tabs(ctx, ImVec2(L, top), ImVec2(L + S, top + 26.0f), "rv_shelf", kTabs, state.shelf_tab)) {
    state.shelf_tab = static_cast<uint8_t>(*i);
    state.shelf_scroll = 0.0f;
  }
  thread_local std::vector<ShelfItem> items;  // capacity kept between frames
  items.clear();
  const RigCache& c = state.rig;
  if (state.shelf_tab == 0 || state.shelf_tab == 3) {
    for (const gravik::PedalKind& k : gravik::pedal_kinds())
      if (k.rack == (state.shelf_tab == 3))
        items.push_back({k.label, pedal_picture_id(k.name), k.blurb, false, 0, k.name});
  } else if (state.shelf_tab == 1) {
    const AmpHeadArt face = amp_head_art(state);
    for (const AmpHead& h : amp_heads()) {
      if (h.instrument != c.instrument) continue;
      const gravik::AmpVoicing& v = gravik::voicing_for(h.voicing, c.instrument);
      items.push_back({h.label, h.art, v.about, !face.captured && c.voicing == h.voicing, 1, h.voicing});
    }
  } else {
    const CabinetArt face = cabinet_art(state);
    for (const gravik::CabKind& k : gravik::cab_kinds())
      if (k.bass == (c.instrument == 1))
        items.push_back({k.label, cab_picture_id(k.id), k.blurb, face.key == k.id, 2, k.id});
    if (c.report || c.learned != 2)
      items.push_back({"Captured cabinet", "cab_ccap",
                       "The cabinet heard on the record, learned with the amp.", face.key == "own", 2,
                       "own"});
  }
  const ImVec2 la(L, top + 34.0f), lb(L + S, bottom);
  if (!(la.x < lb.x)) return;
  const float content = static_cast<float>(items.size()) * 58.0f;
  if (ImGui::IsMouseHoveringRect(la, lb)) state.shelf_scroll -= ImGui::GetIO().MouseWheel * 40.0f;
  state.shelf_scroll = std::clamp(state.shelf_scroll, 0.0f, std::max(content - (lb.y - la.y), 0.0f));
  ImGui::PushClipRect(la, lb, true);
  for (size_t i = 0; i < items.size(); ++i) {
    const ShelfItem& it = items[i];
    const float y = la.y - state.shelf_scroll + 58.0f * static_cast<float>(i);
    if (y > lb.y || y + 54.0f < la.y) continue;
    const ImVec2 a(L, y), b(L + S, y + 54.0f);
    state.note("rv_shelf_item", static_cast<uint32_t>(i), a, b);
    const Response r =
        sense_click(widget_id("rv_shelf_item", "plugin", state.shelf_tab * 100 + static_cast<int>(i)),
                    ImVec2(a.x, std::max(a.y, la.y)), ImVec2(b.x, std::min(b.y, lb.y)));
    if (r.hovered || it.selected)
      p.fill_rect(a, b, it.selected ? gv::premul(156, 230, 238, 17) : gv::premul(228, 233, 238, 8), 4.0f);
    if (it.selected) p.list()->AddRect(a, b, straight_alpha(gv::premul(156, 230, 238, 89)), 4.0f);
    {
      // The picture fitted into its 56 x 46 box, centred.
      const float aspect = gear_art_aspect(it.art);
      const float pw = aspect > 56.0f / 46.0f ? 56.0f : 46.0f * aspect;
      const float ph = aspect > 56.0f / 46.0f ? 56.0f / aspect : 46.0f;
      const ImVec2 m(L + 4 + 28, y + 4 + 23);
      draw_art(p, ctx, it.art, ImVec2(m.x - pw / 2, m.y - ph / 2), ImVec2(m.x + pw / 2, m.y + ph / 2));
    }
    ImFont* label_font = medium_font(ctx.fonts, 12.0f);
    p.text(label_font ? label_font : font, 12.0f, L + 70.0f, y + 15.0f, Align::Left,
           it.selected ? gv::kAccent : gv::kText, it.label);
    paint_text_elided(p, font, ImVec2(L + 70, y + 26), ImVec2(L + S - 4, y + 44), it.description, 10.0f,
                      gv::kDim);
    if (r.hovered) {
      if (it.kind == 0)
        ImGui::SetTooltip("%.*s\nClick to add it to the rig", static_cast<int>(it.description.size()),
                          it.description.data());
      else
        ImGui::SetTooltip("%.*s", static_cast<int>(it.description.size()), it.description.data());
    }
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
  const auto centre_along = [pedals](ImVec2 a, ImVec2 b) {
    return pedals ? (a.x + b.x) * 0.5f : (a.y + b.y) * 0.5f;
  };
  for (size_t i = 0; i < slots.size() && i < rects.size(); ++i) {
    const gravik::Slot& s = slots[i];
    const auto [a, b] = rects[i];
    const gravik::PedalKind* kind = gravik::pedal_kind(s.kind);
    const std::string_view label = kind ? kind->label : std::string_view("?");
    state.note("rv_slot", s.id, a, b);
    const Response r = sense_drag(widget_id("rv_slot", "plugin", static_cast<int>(s.id)), a, b);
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
      ma = pedals ? ImVec2(a.x + o, a.y - 6.0f) : ImVec2(a.x, a.y + o);
      mb = pedals ? ImVec2(b.x + o, b.y - 6.0f) : ImVec2(b.x, b.y + o);
      if (r.drag_stopped) {
        const float c = centre_along(ma, mb);
        size_t to = 0;
        for (size_t j = 0; j < rects.size() && j < slots.size(); ++j)
          if (slots[j].id != s.id && centre_along(rects[j].first, rects[j].second) < c) ++to;
        if (to != i) send_gravik_rig(ctx, "plugin", Json{{"op", "move"}, {"slot", s.id}, {"to", to}});
        state.slot_drag.reset();
      }
    }
    // The footswitch is the pedal's bottom 34 %.
    const float foot_top = a.y + 0.66f * (b.y - a.y);
    if (pedals) state.note("rv_foot", s.id, ImVec2(a.x, foot_top), b);
    // A click is a press released without the pointer having travelled a drag's distance.
    const bool click =
        r.drag_stopped && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
    const bool foot = pedals && click && ImGui::IsMousePosValid(&io.MouseClickedPos[0]) &&
                      io.MouseClickedPos[0].y > foot_top;
    if (foot)
      p.list()->AddRectFilled(ImVec2(ma.x + 3, mb.y - 3), ImVec2(mb.x - 3, mb.y + 5),
                              straight_alpha(rgb_word(0, 0, 0, 120)), 6.0f);
    // The picture carries the name and, on pedals, the footswitch; a bypassed slot is drawn darker.
    draw_art(p, ctx, pedal_picture_id(s.kind), ma, mb, s.on ? 0xffffffffu : hex_word(0x696969));
    const ImVec2 lamp = pedals ? ImVec2((ma.x + mb.x) * 0.5f, ma.y + 0.08f * (mb.y - ma.y))
                               : ImVec2(ma.x + 12.0f, (ma.y + mb.y) * 0.5f);
    if (s.on) p.list()->AddCircleFilled(lamp, pedals ? 6.0f : 4.5f, straight_alpha(rgb_word(60, 14, 9, 60)));
    p.list()->AddCircleFilled(lamp, 2.6f, straight_alpha(s.on ? hex_word(0xff5c46) : hex_word(0x3c1412)));
    selection_frame(p, ma, mb, state.selection == 2 && state.selected_slot == s.id, r.hovered);
    if (r.hovered)
      ImGui::SetTooltip(
          pedals ? "%.*s\nClick for its knobs \xC2\xB7 click the footswitch to bypass \xC2\xB7 drag to move"
                 : "%.*s\nClick for its knobs \xC2\xB7 drag to move",
          static_cast<int>(label.size()), label.data());
    if (foot) {
      send_gravik_rig(ctx, "plugin", Json{{"op", "set"}, {"slot", s.id}, {"on", !s.on}});
    } else if (click) {
      state.selection = 2;
      state.selected_slot = s.id;
    }
    slot_menu_popup(ctx, r, s);
  }
}

Response add_button(PanelContext& ctx, GravikPanelState& state, Painter& p, ImVec2 a, ImVec2 b,
                    const char* salt, std::string_view caption) {
  state.note(salt, 0, a, b);
  const Response r = sense_click(widget_id(salt, "plugin", 0), a, b);
  const uint32_t c = r.hovered ? gv::premul(156, 230, 238, 204) : gv::premul(226, 233, 237, 71);
  if (r.hovered) p.fill_rect(a, b, gv::premul(156, 230, 238, 12), 3.0f);
  p.list()->AddRect(a, b, straight_alpha(c), 3.0f);
  const ImVec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
  p.list()->AddLine(ImVec2(m.x - 7, m.y - 8), ImVec2(m.x + 7, m.y - 8), straight_alpha(c), 1.5f);
  p.list()->AddLine(ImVec2(m.x, m.y - 15), ImVec2(m.x, m.y - 1), straight_alpha(c), 1.5f);
  p.text(ui_font(ctx), 10.5f, m.x, m.y + 12.0f, Align::Center, c, caption);
  return r;
}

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

void stage(PanelContext& ctx, ImVec2 s0, ImVec2 s1, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImGui::PushClipRect(s0, s1, true);
  const float SW = s1.x - s0.x, SH = s1.y - s0.y;
  const float A = compact ? std::clamp(SW * 0.22f, 130.0f, 200.0f) : std::clamp(SW * 0.24f, 180.0f, 280.0f);
  const float B = std::clamp(SW * 0.3f, 150.0f, 330.0f);
  const float P = s1.x - A - 18.0f, cx = P - 22.0f - B / 2.0f, fy = s1.y - 0.1f * SH;
  const float rt = s0.y + (compact ? 14.0f : 26.0f);
  const RigCache& c = state.rig;
  const CabinetArt cf = cabinet_art(state);
  const std::string_view cab_shape =
      cf.key == "own" ? stock_cab(c.instrument, c.voicing) : std::string_view(cf.key);
  const float f = cab_shape == "1x12_open"     ? 0.70f
                  : cab_shape == "2x12_open"   ? 0.78f
                  : cab_shape == "4x12_closed" ? 0.96f
                  : cab_shape == "4x10_bass"   ? 0.96f
                  : cab_shape == "8x10_bass"   ? 1.0f
                                               : 0.80f;
  // The gear keeps its pictures' proportions.
  const float cab_aspect = gear_art_aspect(cf.art);
  float h = 0.62f * SH * f, w = h * cab_aspect;
  if (w > 0.92f * B) {
    w = 0.92f * B;
    h = w / cab_aspect;
  }
  const ImVec2 ca(cx - w / 2, fy - h), cb(cx + w / 2, fy);
  const AmpHeadArt af = amp_head_art(state);
  const float amp_aspect = gear_art_aspect(af.art);
  const float aw0 = std::clamp(w * 1.04f, 120.0f, B);
  const float ah = std::max(std::min(aw0 / amp_aspect, (fy - h) - s0.y - 14.0f), 20.0f), aw = ah * amp_aspect;
  const ImVec2 aa(cx - aw / 2, fy - h - ah + 2), ab(cx + aw / 2, fy - h + 2);

  thread_local std::vector<std::pair<ImVec2, ImVec2>> rack, pedals;  // capacity kept between frames
  rack.clear();
  pedals.clear();
  float ny = rt + 10.0f;
  for (size_t i = 0; i < c.chain.post.size(); ++i) {
    const float uh = (A - 20.0f) / gear_art_aspect(pedal_picture_id(c.chain.post[i].kind));
    rack.push_back({ImVec2(P + 10, ny), ImVec2(P + A - 10, ny + uh)});
    ny += uh + 4.0f;
  }
  const float addh = compact ? 30.0f : 40.0f;
  const float rb = std::min(std::max(ny + addh + 10.0f, rt + 60.0f), fy);
  float ph = compact ? std::clamp(SH * 0.5f, 70.0f, 190.0f) : std::clamp(SH * 0.42f, 70.0f, 190.0f);
  const float px = s0.x + 36.0f, V = cx - B / 2 - 18.0f - px;
  const size_t n = c.chain.pre.size();
  auto row_width = [&](float hh) {
    float sum = n < 8 ? hh / 2.0f : 0.0f;
    for (const gravik::Slot& s : c.chain.pre) sum += gear_art_aspect(pedal_picture_id(s.kind)) * hh + 12.0f;
    return sum;
  };
  while (row_width(ph) > V && ph > 54.0f) ph -= 4.0f;
  float x = px;
  for (const gravik::Slot& s : c.chain.pre) {
    const float pw = gear_art_aspect(pedal_picture_id(s.kind)) * ph;
    pedals.push_back({ImVec2(x, fy - ph), ImVec2(x + pw, fy)});
    x += pw + 12.0f;
  }
  const ImVec2 in(s0.x + 16.0f, fy - 0.35f * ph), out(s1.x - 14.0f, rb + 26.0f);

  draw_gear_art_cover(p, ctx.services.textures, "stage", s0, s1,
                      compact ? hex_word(0x969696) : hex_word(0xafafaf));
  p.list()->AddRect(ImVec2(s0.x + 0.5f, s0.y + 0.5f), ImVec2(s1.x - 0.5f, s1.y - 0.5f),
                    straight_alpha(rgb_word(42, 47, 55)), 6.0f);
  ImVec2 from = in;
  for (const auto& [a, b] : pedals) {
    draw_cable(p, from, ImVec2(a.x + 4, a.y + 0.22f * (b.y - a.y)), 18.0f);
    from = ImVec2(b.x - 4, a.y + 0.22f * (b.y - a.y));
  }
  const float amid = (aa.y + ab.y) * 0.5f;
  draw_cable(p, from, ImVec2(aa.x + 0.12f * aw, amid), 18.0f);
  draw_cable(p, ImVec2(ab.x - 0.1f * aw, amid), ImVec2(P + 6, rt + 20), 26.0f);
  draw_cable(p, ImVec2(P + A - 8, rb - 10), out, 10.0f);
  jack(p, ctx, in, "IN");
  jack(p, ctx, out, "OUT");

  state.note("rv_cab", 0, ca, cb);
  const Response cr = sense_click(widget_id("rv_cab", "plugin", 0), ca, cb);
  p.fill_rect(ImVec2(ca.x + 6, fy - 4), ImVec2(cb.x - 6, fy + 6), rgb_word(0, 0, 0, 110), 8.0f);
  draw_art(p, ctx, cf.art, ca, cb);
  selection_frame(p, ca, cb, state.selection == 1, cr.hovered);
  if (cr.hovered)
    ImGui::SetTooltip("%.*s\nClick for the microphone", static_cast<int>(cf.title.size()), cf.title.data());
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
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    p.text(ui_font(ctx), 8.8f, cx, aa.y - 10.0f, Align::Center, gv::kMid, upper);
  }

  p.fill_rect(ImVec2(P, rt), ImVec2(P + A, rb), rgb_word(16, 17, 19), 4.0f);
  p.list()->AddRect(ImVec2(P + 0.5f, rt + 0.5f), ImVec2(P + A - 0.5f, rb - 0.5f),
                    straight_alpha(rgb_word(52, 55, 60)), 4.0f);
  for (float y = rt + 8.0f; y < rb - 6.0f; y += 12.0f) {
    p.list()->AddCircleFilled(ImVec2(P + 5, y), 1.3f, straight_alpha(rgb_word(70, 74, 80)));
    p.list()->AddCircleFilled(ImVec2(P + A - 5, y), 1.3f, straight_alpha(rgb_word(70, 74, 80)));
  }
  if (!compact) p.text(ui_font(ctx), 8.8f, P + A / 2, rt - 10.0f, Align::Center, gv::kDim, "RACK");
  slot_row(ctx, p, state, c.chain.post, rack, false);
  if (c.chain.post.size() <= 7)
    add_slot_menu(ctx,
                  add_button(ctx, state, p, ImVec2(P + 10, ny + 2), ImVec2(P + A - 10, ny + 2 + addh),
                             "rv_add_rack", "Effect"),
                  "rv_add_rack_menu", true);
  slot_row(ctx, p, state, c.chain.pre, pedals, true);
  if (n < 8)
    add_slot_menu(ctx,
                  add_button(ctx, state, p, ImVec2(x, fy - 0.8f * ph),
                             ImVec2(x + std::max(ph / 2, 60.0f), fy), "rv_add_ped", "Pedal"),
                  "rv_add_ped_menu", false);
  if (!compact && c.chain.pre.empty() && c.chain.post.empty())
    p.text(ui_font(ctx), 11.0f, s0.x + 40.0f, s0.y + 24.0f, Align::Left, gv::kMid,
           "Add pedals and effects from the shelf, or start from a rig above.");
  ImGui::PopClipRect();
}

}  // namespace

void rig_view(PanelContext& ctx, ImVec2 min, ImVec2 max, GravikPanelState& state) {
  Painter p(ImGui::GetWindowDrawList());
  const float W = max.x - min.x, H = max.y - min.y;
  const bool compact = H < 430.0f || W < 760.0f;
  if (state.selection == 2) {
    bool found = false;
    for (const auto* row : {&state.rig.chain.pre, &state.rig.chain.post})
      for (const gravik::Slot& s : *row) found = found || s.id == state.selected_slot;
    if (!found) state.selection = 0;
  }
  const float mx = compact ? 12.0f : 20.0f, my = compact ? 8.0f : 12.0f;
  const ImVec2 ha(min.x + mx, min.y + my), hb(max.x - mx, min.y + my + 30.0f);
  header(ctx, ha, hb, state, compact);
  const float L = ha.x, R = hb.x, top = hb.y + 10.0f, bottom = max.y - my, T = bottom - top;
  float D, SL = L;
  if (compact) {
    D = std::clamp(T * 0.36f, 96.0f, 132.0f);
  } else {
    const float S = std::clamp((R - L) * 0.17f, 170.0f, 220.0f);
    D = std::clamp(T * 0.3f, 150.0f, 196.0f);
    SL = L + S + 14.0f;
    shelf(ctx, L, S, top, bottom, state);
  }
  stage(ctx, ImVec2(SL, top), ImVec2(R, bottom - D - 10.0f), state, compact);
  rig_detail_strip(ctx, ImVec2(SL, bottom - D), ImVec2(R, bottom), state, compact);
}

}  // namespace vq
