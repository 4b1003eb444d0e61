// The strip under the stage: the amp's knobs, a chain slot's knobs with its switch and Remove, or the
// cabinet with the microphone on its speaker, its kind and distance.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/gravik/names.h"
#include "engine/gravik/pedals.h"
#include "panels/gravik/gravik_panel.h"
#include "panels/gravik/gravik_style.h"
#include "panels/gravik/rigview/gear_art.h"
#include "panels/param/access.h"
#include "panels/widgets/key_focus.h"
#include "panels/widgets/sense.h"

namespace vq {

namespace {

using namespace gravik_style::detail_strip;  // the strip's colours and figures

// One detail_drag serves this knob and the pedal knobs, matched by name and slot. This value must
// never be a real slot's id, or a pedal knob named "dist" could pick up the microphone's drag.
constexpr uint32_t kMicSlot = 0xffffffffu;  // the Distance knob's slot id in the drag memory

struct AmpKnobRow {
  const char* name;
  std::string_view label;
};
// The order matters: the compact strip shows the first five, so Tight and Master are the ones it
// leaves out.
constexpr AmpKnobRow kAmpKnobs[] = {{"gain", "Gain"},      {"bass", "Bass"},         {"mid", "Middle"},
                                    {"treble", "Treble"},  {"presence", "Presence"}, {"tight", "Tight"},
                                    {"level_db", "Master"}};

// Shared by the three views: text starts at tx and is col wide, knobs lie between kl and kr across
// and it and ib down, and ks is the knob size.
struct Layout {
  float x0, y0, x1, y1, tx, col, kl, kr, it, ib, ks;
  bool compact;
  // Centre of knob i of n. Cells share the width equally up to a limit tied to ks, so a few knobs
  // stay together at the left: 400 px for 4 knobs gives cells of 100 px, or 80 px if that is the
  // limit. A count of zero is taken as one to avoid dividing by it.
  ImVec2 knob(size_t i, size_t n) const {
    const float cell = std::min((kr - kl) / static_cast<float>(std::max<size_t>(n, 1)), ks * kCellMost);
    return ImVec2(kl + cell / 2.0f + static_cast<float>(i) * cell, (it + ib) / 2.0f + kKnobDrop);
  }
};

void title(PanelContext& ctx, Painter& p, const Layout& l, std::string_view text, uint32_t colour) {
  p.text(gv::title_font(ctx), l.compact ? kCompactTitleSize : kTitleSize, l.tx, l.y0 + kTitleDrop,
         Align::Left, colour, text);
}

void description(PanelContext& ctx, const Layout& l, std::string_view text, uint32_t colour) {
  if (!l.compact) paragraph(ctx, gv::ui_font(ctx), l.tx, l.y0 + kAboutDrop, l.col, kAboutSize, colour, text);
}

// The strip's surface: brushed aluminium under a chain slot, tolex otherwise; their plain tones while the
// window has no pictures (tests, or a refused upload).
void surface(Painter& p, PanelContext& ctx, ImVec2 a, ImVec2 b, bool alu) {
  // The picture is asked for first because draw_gear_art_cover draws nothing when it is missing.
  // The second lookup is cheap, since the texture is kept for the life of the context.
  const char* id = alu ? "tex_alu" : "tex_tolex";
  if (gear_art(ctx.services.textures, id))
    draw_gear_art_cover(p, ctx.services.textures, id, a, b, alu ? kAluTint : kTolexTint);
  else
    p.fill_rect(a, b, alu ? kAluPlain : kTolexPlain, kRounding);
}

void amp_view(PanelContext& ctx, Painter& p, const Layout& l, GravikPanelState& state) {
  const AmpHeadArt face = amp_head_art(state);
  state.shown_title = face.title;
  title(ctx, p, l, face.title, kTitleOnTolex);
  const RigCache& c = state.rig;
  // A stock rig whose voicing has no amp head is shown by amp_head_art as captured; its description is still
  // its voicing's.
  const bool captured = c.capture_line || c.report || c.learned != 2;
  std::string_view about;
  if (captured)
    about =
        "Captured from a record. Its gain and tone knobs shape it like any amp's; pick an amp from the shelf "
        "to "
        "play a stock one, the pedals and rack stay.";
  else if (c.voicing == "linear")
    about = "no gain stages";
  else
    about = gravik::voicing_for(c.voicing, c.instrument).about;
  description(ctx, l, about, kTextOnTolex);
  // Must not exceed the rows in kAmpKnobs.
  const size_t n = l.compact ? 5 : 7;
  for (size_t i = 0; i < n; ++i) {
    const ImVec2 k = l.knob(i, n);
    amp_knob(ctx, k.x, k.y, l.ks, kAmpKnobs[i].name, kAmpKnobs[i].label, true);
  }
}

// Draws one pedal knob and turns its drags into "set" commands. The rig may answer later than the
// hand moves, so the value being set lives in state.detail_drag and is shown in place of the
// stored one until the rig has caught up.
void pedal_knob(PanelContext& ctx, Painter& p, GravikPanelState& state, const gravik::Slot& s,
                const gravik::PedalKnob& k, ImVec2 c, float ks) {
  const std::string name(k.name);
  // The slot id is part of the widget id, so knobs of the same name on two pedals stay apart.
  const ImGuiID id = widget_id(name.c_str(), "rv_pedal_knob", static_cast<int>(s.id));
  const float h = ks / 2.0f + kKnobGrab;
  state.note("rv_pedal_knob", s.id, ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h));
  const Response r = sense_drag(id, ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h));
  const double stored = gravik::pedal_knob_value(s, k.name);
  // A lambda rather than a flag, because the memory changes below and later branches need the
  // fresh answer.
  const auto held = [&] {
    return state.detail_drag && state.detail_drag->knob == k.name && state.detail_drag->slot == s.id;
  };
  double v = held() ? state.detail_drag->value : stored;
  const auto send = [&](double value, bool gesture) {
    Json values = Json::object();
    // JSON has no form for infinity or NaN, so such a value goes out as null.
    values[name] = std::isfinite(value) ? Json(value) : Json(nullptr);
    Json args{{"op", "set"}, {"slot", s.id}, {"values", std::move(values)}};
    if (gesture) args["gesture"] = state.drag_gesture;
    send_gravik_rig(ctx, "plugin", std::move(args));
  };
  if (r.drag_started) {
    // One new tag per drag; each message sent during the drag and at its release carries it.
    state.drag_gesture = drag_tag_text(next_drag_number());
    // Starts from the stored value, replacing whatever an earlier drag or reset left in the
    // memory.
    state.detail_drag = DetailDrag{name, s.id, stored};
    v = stored;
  }
  if (held() && state.detail_drag->resetting) {
    // The rest of a double click's press: a pixel of jitter would drag the old value back.
    if (!r.dragged) state.detail_drag.reset();
  } else if (r.dragged) {
    const float dy = ImGui::GetIO().MouseDelta.y;
    // Pixels for the full range: 180, or 900 with Shift. On a knob from 0 to 10, moving up 18 px
    // adds 1, or 0.2 with Shift.
    const double d = ImGui::GetIO().KeyShift ? 900.0 : 180.0;
    v = std::clamp(v - static_cast<double>(dy) / d * (k.max - k.min), k.min, k.max);
    // Updated on every dragged frame, even when nothing is sent, since the next frame adds its
    // movement to this value.
    state.detail_drag = DetailDrag{name, s.id, v};
    // Limits how often a drag sends. A skipped value is not lost: the release sends the last one
    // without this check.
    if (ctx.time - state.last_send > 0.05) {
      state.last_send = ctx.time;
      send(v, true);
    }
  } else if (r.drag_stopped) {
    // The memory is kept after this, so the knob does not jump back to the old value while the rig
    // has yet to take the new one.
    send(v, true);
  } else if (held() && std::fabs(state.detail_drag->value - stored) < (k.max - k.min) * 1e-4) {
    // The rig now agrees to within a ten-thousandth of the range, 0.001 on a knob from 0 to 10, so
    // the stored value can take over.
    state.detail_drag.reset();
  }
  if (r.double_clicked) {
    send(k.def, false);
    // Must come after the drag handling: the same press may have just begun a drag holding the old
    // value, and this replaces it. The final true marks a reset, so the rest of the press is
    // ignored.
    state.detail_drag = DetailDrag{name, s.id, k.def, true};
    v = k.def;
  }
  const bool hot = r.hovered || r.dragged;
  // The small floor on the range keeps a knob whose min equals its max from dividing by zero.
  knob_art(p, c.x, c.y, ks, static_cast<float>((v - k.min) / std::max(k.max - k.min, 1e-9)), false, hot, true,
           knob_cap(ctx, false));
  thread_local std::string text;
  text = knob_value_text(v, k.unit);
  knob_caption(ctx, p, c.x, c.y, ks, text, k.label, hot, true);
  // The label is a string_view and need not end in a zero byte, so its length is passed along with
  // it.
  if (r.hovered && !r.dragged)
    ImGui::SetTooltip("%.*s\nDrag up/down \xC2\xB7 Shift for fine \xC2\xB7 double-click to reset",
                      static_cast<int>(k.label.size()), k.label.data());
}

// Looks for the selected slot in both halves of the chain and takes the first match. If the slot
// is gone or its kind is unknown, only the strip's surface is left showing.
void slot_view(PanelContext& ctx, Painter& p, const Layout& l, GravikPanelState& state) {
  const gravik::Slot* slot = nullptr;
  for (const auto* row : {&state.rig.chain.pre, &state.rig.chain.post})
    for (const gravik::Slot& s : *row)
      if (!slot && s.id == state.selected_slot) slot = &s;
  const gravik::PedalKind* kind = slot ? gravik::pedal_kind(slot->kind) : nullptr;
  if (!kind) return;
  // The rig may change under the strip (a command below rebuilds it); work on a copy of the slot.
  const gravik::Slot s = *slot;
  state.shown_title = kind->label;
  title(ctx, p, l, kind->label, kTitleOnAlu);
  description(ctx, l, kind->blurb, kTextOnAlu);
  p.fill_rect(ImVec2(l.tx - kWellLeft, l.y1 - kWellTop), ImVec2(l.tx + kWellRight, l.y1 - kWellBottom),
              kButtonWell, kWellRounding);
  const ImVec2 ba(l.tx, l.y1 - kButtonTop), bb(l.tx + kBypassRight, l.y1 - kButtonBottom),
      ra(l.tx + kRemoveLeft, l.y1 - kButtonTop), rb(l.tx + kRemoveRight, l.y1 - kButtonBottom);
  state.note("rv_by", s.id, ba, bb);
  state.note("rv_rm", s.id, ra, rb);
  // The caption tells the present state, while a click sends the opposite one.
  if (gravik_button_keyed(ctx, ba, bb, "rv_by", s.id, s.on ? "On" : "Bypassed", s.on).clicked)
    send_gravik_rig(ctx, "plugin", Json{{"op", "set"}, {"slot", s.id}, {"on", !s.on}});
  if (gravik_button_keyed(ctx, ra, rb, "rv_rm", s.id, "Remove", false).clicked) {
    send_gravik_rig(ctx, "plugin", Json{{"op", "remove"}, {"slot", s.id}});
    // Back to the amp view from the next frame. The return keeps the knobs of the removed slot
    // from being drawn or sending anything.
    state.selection = 0;
    return;
  }
  for (size_t i = 0; i < kind->knobs.size(); ++i)
    pedal_knob(ctx, p, state, s, kind->knobs[i], l.knob(i, kind->knobs.size()), l.ks);
}

void cabinet_detail(PanelContext& ctx, Painter& p, const Layout& l, GravikPanelState& state) {
  const RigCache& c = state.rig;
  const CabinetArt face = cabinet_art(state);
  state.shown_title = face.title;
  title(ctx, p, l, face.title, kTitleOnTolex);
  const std::span<const gravik::MicKind> mics = gravik::mic_kinds();
  // Stays null for a name not in the list; the description below then has neither label nor blurb.
  const gravik::MicKind* mic = nullptr;
  for (const gravik::MicKind& m : mics)
    if (m.name == c.chain.mic) mic = &m;
  if (!l.compact) {
    thread_local std::string line;
    line.assign(mic ? mic->label : "").append(" \xC2\xB7 ").append(mic ? mic->blurb : "");
    description(ctx, l, line, kTextOnTolex);
  }
  // Speaker.
  const float r = std::clamp((l.ib - l.it) * 0.5f - kSpeakerRoom, kSpeakerLeast, kSpeakerMost);
  const ImVec2 C(l.kl + kSpeakerLeft + r, (l.it + l.ib) / 2.0f);
  ImDrawList* dl = p.list();
  dl->AddCircleFilled(C, r, straight_alpha(kSpeaker));
  dl->AddCircle(C, r, straight_alpha(kSpeakerRim), 0, kRimWidth);
  dl->AddCircle(C, kConeShare * r, straight_alpha(kSpeakerCone), 0, kLineWidth);
  dl->AddCircleFilled(C, kCapShare * r, straight_alpha(kSpeakerCap));
  // The microphone on the speaker: dragged or clicked along the radius, sent once at the release.
  const ImVec2 ma(C.x - kMicReach * r, C.y - r), mb(C.x + kMicReach * r, C.y + r);
  state.note("rv_mic", 0, ma, mb);
  const Response mr = sense_drag(widget_id("rv_mic", "plugin", 0), ma, mb);
  const KeyFocus key = key_focus(mr);
  // ImGui marks an absent mouse with an invalid position; without the check below, a key press
  // could read that as a place on the speaker.
  const ImGuiIO& io = ImGui::GetIO();
  if ((mr.dragged || mr.clicked || key.activated) && ImGui::IsMousePosValid(&io.MousePos))
    state.mic_pos_drag = std::clamp(static_cast<double>((io.MousePos.x - C.x) / (kMicTravel * r)), 0.0, 1.0);
  if ((mr.drag_stopped || key.activated) && state.mic_pos_drag)
    send_gravik_rig(ctx, "plugin", Json{{"op", "cab"}, {"mic_pos", *state.mic_pos_drag}});
  else if (!mr.dragged && !mr.clicked && state.mic_pos_drag &&
           std::fabs(*state.mic_pos_drag - c.chain.mic_pos) < 0.001)
    state.mic_pos_drag.reset();
  // The dragged position wins until the rig reports one within 0.001 of it, so the marker does not
  // flick back after the release.
  const double pos = state.mic_pos_drag ? *state.mic_pos_drag : c.chain.mic_pos;
  const ImVec2 mp(C.x + static_cast<float>(pos) * kMicTravel * r, C.y);
  dl->AddCircleFilled(mp, kMicRadius, straight_alpha(kMic));
  dl->AddCircle(mp, kMicRadius, straight_alpha(gv::kAccent), 0, kMicRingWidth);
  if (key.focused) dl->AddCircle(C, r + kFocusOut, straight_alpha(gv::kAccent), 0, kMicRingWidth);
  if (mr.hovered && !mr.dragged)
    ImGui::SetTooltip(
        "The microphone on the speaker: at the centre it is bright, toward the edge darker and rounder. Drag "
        "it.");
  // The limits belong to the outer word: 0.2 is already "cap edge" and 0.6 "toward the edge".
  const std::string_view word = pos < 0.2 ? "on the cap" : pos < 0.6 ? "cap edge" : "toward the edge";
  state.texts.push_back(word);
  p.text(gv::small_font(ctx), kWordSize, C.x, C.y + r + kWordDrop, Align::Center, kTextOnTolex, word);
  // Kind tabs.
  const float a = C.x + r + kTabsGap;
  std::string_view labels[3];
  for (size_t i = 0; i < 3; ++i) labels[i] = mics[i].label;
  // Relies on the order of mic_kinds(): ribbon second, condenser third. Another name selects the
  // first tab, and the loop above needs at least three kinds.
  const size_t selected = c.chain.mic == "ribbon" ? 1 : c.chain.mic == "condenser" ? 2 : 0;
  const ImVec2 ta(a, l.y0 + kTabsTop), tb(a + std::min(l.kr - a, kTabsMost), l.y0 + kTabsBottom);
  state.note("rv_mic_kind", 0, ta, tb);
  if (const auto i = gravik_tabs(ctx, ta, tb, "rv_mic_kind", labels, selected))
    send_gravik_rig(ctx, "plugin", Json{{"op", "cab"}, {"mic", std::string(mics[*i].name)}});
  // Distance knob.
  const float tbot = l.y0 + kTabsBottom;
  // Shrinks to the room below the tabs, but not under its least size, even if the strip is too
  // short for it.
  const float d = std::max(std::min(l.ks * kDistanceShare, l.ib - tbot - kDistanceRoom), kDistanceLeast);
  const ImVec2 D(a + d / 2.0f + kDistanceLeft, (l.ib + tbot) / 2.0f + kDistanceDrop);
  const float h = d / 2.0f + kKnobGrab;
  state.note("rv_mic_dist", 0, ImVec2(D.x - h, D.y - h), ImVec2(D.x + h, D.y + h));
  const Response dr =
      sense_drag(widget_id("rv_mic_dist", "plugin", 0), ImVec2(D.x - h, D.y - h), ImVec2(D.x + h, D.y + h));
  // Taken once, before a new drag may fill the memory, so the branches below test the drag
  // branches first and use this just for a value kept from earlier frames.
  const bool held =
      state.detail_drag && state.detail_drag->knob == "dist" && state.detail_drag->slot == kMicSlot;
  double v = held ? state.detail_drag->value : c.chain.mic_dist;
  // A fresh press ends the reset state at once, so a new drag can follow a double click directly.
  const bool resetting = held && state.detail_drag->resetting && !dr.drag_started;
  if (dr.drag_started) {
    v = c.chain.mic_dist;
    state.detail_drag = DetailDrag{"dist", kMicSlot, v};
  }
  if (resetting) {
    // The rest of a double click's press: a pixel of jitter would drag the old distance back.
    if (!dr.dragged) state.detail_drag.reset();
  } else if (dr.dragged) {
    // 180 px cover the whole 1 to 30 cm: moving up 18 px adds 2.9, taking 4 to 6.9. Unlike the
    // pedal knobs, nothing is sent until the release and Shift has no effect.
    v = std::clamp(v - static_cast<double>(io.MouseDelta.y) / 180.0 * 29.0, 1.0, 30.0);
    state.detail_drag = DetailDrag{"dist", kMicSlot, v};
  } else if (dr.drag_stopped) {
    send_gravik_rig(ctx, "plugin", Json{{"op", "cab"}, {"mic_dist", v}});
  } else if (held && std::fabs(state.detail_drag->value - c.chain.mic_dist) < 0.001) {
    // The rig has taken the released distance, so the memory is no longer needed.
    state.detail_drag.reset();
  }
  if (dr.double_clicked) {
    // Held as the reset, or the release of this very click would send the old distance back.
    send_gravik_rig(ctx, "plugin", Json{{"op", "cab"}, {"mic_dist", 4}});
    state.detail_drag = DetailDrag{"dist", kMicSlot, 4.0, true};
    v = 4.0;
  }
  const bool hot = dr.hovered || dr.dragged;
  // Maps 1 to 30 cm onto 0 to 1; the default of 4 sits at about 0.1.
  knob_art(p, D.x, D.y, d, static_cast<float>((v - 1.0) / 29.0), false, hot, false, knob_cap(ctx, false));
  thread_local std::string text;
  text = knob_value_text(v, "cm");
  knob_caption(ctx, p, D.x, D.y, d, text, "Distance", hot, false);
  if (dr.hovered && !dr.dragged)
    ImGui::SetTooltip(
        "How far the microphone is from the cloth: closer gives more low end\nDrag up/down \xC2\xB7 "
        "double-click to "
        "reset");
  if (!l.compact) amp_knob(ctx, D.x + 2.0f * d + kBlendLeft, D.y, d, "cab_blend", "Cabinet", false);
}

}  // namespace

// Sends the same commands as the strip's two buttons. It has no panel state to work with, so
// Remove here leaves the selection as it is.
void slot_menu(PanelContext& ctx, uint32_t slot, bool on) {
  if (ImGui::MenuItem(on ? "Bypass" : "Turn on"))
    send_gravik_rig(ctx, "plugin", Json{{"op", "set"}, {"slot", slot}, {"on", !on}});
  if (ImGui::MenuItem("Remove")) send_gravik_rig(ctx, "plugin", Json{{"op", "remove"}, {"slot", slot}});
}

// Draws the surface, edge and screws, works out the layout, then hands over to one view. Selection
// 2 is a chain slot, 1 the cabinet, and anything else the amp. The views draw over the surface, so
// it has to come first.
void rig_detail_strip(PanelContext& ctx, ImVec2 a, ImVec2 b, GravikPanelState& state, bool compact) {
  Painter p(ImGui::GetWindowDrawList());
  ImGui::PushClipRect(a, b, true);
  const bool slot = state.selection == 2;
  surface(p, ctx, a, b, slot);
  // Moved in by half a pixel so that the one-pixel edge falls on whole pixels inside the clip.
  p.list()->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), straight_alpha(kEdge),
                    kRounding);
  for (const ImVec2 s :
       {ImVec2(a.x + kScrewInset, a.y + kScrewInset), ImVec2(b.x - kScrewInset, a.y + kScrewInset),
        ImVec2(a.x + kScrewInset, b.y - kScrewInset), ImVec2(b.x - kScrewInset, b.y - kScrewInset)}) {
    p.list()->AddCircleFilled(s, kScrewRadius, straight_alpha(slot ? kScrewOnAlu : kScrewOnTolex));
    p.list()->AddLine(ImVec2(s.x - kScrewSlotHalf, s.y), ImVec2(s.x + kScrewSlotHalf, s.y),
                      straight_alpha(kScrewSlot), kLineWidth);
  }
  // Layout has no default values, so every field must be set before a view reads it. The order
  // counts too: kl is built from tx and col, and ks from it and ib.
  Layout l;
  l.x0 = a.x, l.y0 = a.y, l.x1 = b.x, l.y1 = b.y, l.compact = compact;
  l.tx = a.x + kTextLeft;
  l.col = compact ? kCompactColumn : std::clamp((b.x - a.x) * kColumnShare, kColumnLeast, kColumnMost);
  l.kl = l.tx + l.col + kKnobsGap;
  l.kr = b.x - kKnobsRight;
  l.it = a.y + kInsetTop;
  l.ib = b.y - kInsetBottom;
  l.ks = std::clamp((l.ib - l.it) - kKnobRoom, kKnobLeast, kKnobMost);
  if (slot)
    slot_view(ctx, p, l, state);
  else if (state.selection == 1)
    cabinet_detail(ctx, p, l, state);
  else
    amp_view(ctx, p, l, state);
  ImGui::PopClipRect();
}

}  // namespace vq
