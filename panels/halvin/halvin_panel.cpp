// The Halvin panel: its frame steps (replies, device state, load status, list, live activity), the
// header with the instrument's look, and the empty library view with the SFZ import request.
#include "panels/halvin/halvin_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/halvin/instrument_library.h"
#include "engine/halvin/load_registry.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "panels/commands/commands.h"
#include "panels/halvin/halvin_style.h"
#include "panels/theme/colour.h"
#include "panels/widgets/links.h"
#include "panels/widgets/sense.h"

namespace vq {

using namespace halvin_style;         // the palette
using namespace halvin_style::panel;  // the panel's colours and figures

namespace {

// As used here, a colour word holds red at shift 0, green at 8 and blue at 16.
uint8_t channel_of(uint32_t c, int shift) { return static_cast<uint8_t>((c >> shift) & 0xFF); }

// Relative luminance, 0 for black to 1 for white: the sRGB channels are made linear first, then
// weighted. halvin_legible_accent needs the linear form, because its contrast ratio is defined on
// it.
double luminance(uint32_t c) {
  const auto lin = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(channel_of(c, 0)) + 0.7152 * lin(channel_of(c, 8)) + 0.0722 * lin(channel_of(c, 16));
}

ImFont* font_or(ImFont* f) { return f ? f : ImGui::GetFont(); }

// One line of text with extra letter spacing, left edge at x, centred on y; answers its right edge.
float spaced_text(Painter& p, ImFont* font, float size, float spacing, float x, float y, uint32_t colour,
                  std::string_view text) {
  float at = x;
  // Steps byte by byte, so the text must be ASCII; a multi-byte character would be torn apart.
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string_view ch = text.substr(i, 1);
    const ImVec4 r = p.text(font, size, at, y, Align::Left, colour, ch);
    at = r.z + spacing;
  }
  // Takes off the spacing added after the last letter, so the answer is the edge of the ink rather
  // than of the gap.
  return at - spacing;
}

// Text cut with "…" to at most `width`.
std::string fit_line(ImFont* font, float size, std::string_view text, float width) {
  // The end pointer is passed because a string_view need not be terminated. No wrap width is set,
  // so the measure is that of one line.
  const auto w = [&](std::string_view s) {
    return font->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
  };
  return fit_with_ellipsis(single_line(text), width, w);  // measured as it is drawn
}

void post_notice(PanelContext& ctx, std::string text, bool error) {
  ctx.services.status = StatusMessage{std::move(text), error, ctx.time};
}

Json load_args(const std::string& path) { return Json{{"track", "plugin"}, {"instrument", path}}; }

// Steps 1 to 3: the list reply, the dialog result and the import reply.
void take_replies(PanelContext& ctx, HalvinPanelState& st) {
  // An error or a reply without a value becomes an empty list rather than an unset one. An unset
  // list with nothing pending makes halvin_panel ask again, which would repeat the failing request
  // frame after frame.
  if (auto r = take_reply(ctx.services, "sm_list")) {
    st.list_pending = false;
    st.instruments = r->is_error() || !r->is_value() ? std::vector<InstrumentListEntry>()
                                                     : instrument_list_read(r->json());
  }
  // A string is the chosen path and starts the import. Any other reply changes nothing.
  if (auto r = take_reply(ctx.services, "sm_sfz")) {
    if (r->is_value() && r->json().is_string()) {
      st.importing = true;
      post_notice(ctx, "Importing SFZ…", false);
      spawn_command_job(ctx, "sm_import", "sampled_import_sfz", Json{{"path", r->json().get<std::string>()}});
    }
  }
  if (auto r = take_reply(ctx.services, "sm_import")) {
    // Cleared before the outcome is looked at, so a failed import opens the import button again as
    // well.
    st.importing = false;
    if (r->is_error()) {
      post_notice(ctx, r->error_text(), true);
    } else if (r->is_value()) {
      const SfzImportReply imported = sfz_import_read(r->json());
      post_notice(ctx,
                  "Imported " + imported.name + " (" + std::to_string(imported.ignored) +
                      " opcodes not used; sfz-import.json in its folder lists them)",
                  false);
      // With a path in the reply, the new instrument is loaded at once.
      if (imported.path) panel_command(ctx, "sampled_load", load_args(*imported.path));
    }
    // Dropped after a failure as well as a success; halvin_panel then asks for a new list.
    st.instruments.reset();
  }
}

// Step 6a: what the panel derives once from an instrument taken in.
void take_in(HalvinPanelState& st, const LoadedInstrument& inst) {
  st.chips.clear();
  for (size_t idx : inst.playable) {
    // The playable list holds indices into the articulations, and one out of bounds is passed
    // over. The index is stored beside the label because skipped entries make the chip's position
    // differ from it.
    if (idx >= inst.articulations.size()) continue;
    const LoadedArticulation& a = inst.articulations[idx];
    std::string label = a.name;
    if (a.keyswitch) label += "  " + note_name(*a.keyswitch);
    st.chips.emplace_back(idx, std::move(label));
  }
  st.string_names.clear();
  if (inst.manifest.fretted)
    for (const StringDef& s : inst.manifest.fretted->strings) {
      // Stops at eight names, matching the strings the fret board draws.
      if (st.string_names.size() == 8) break;
      st.string_names.push_back(s.name);
    }
  st.string_lock_labels = {"Auto"};
  const size_t n = st.string_names.size();
  // The names run in the opposite direction to the numbers. With four strings, label 1 takes
  // string_names[3] and label 4 takes string_names[0]. Auto sits at index 0, so a label's index
  // equals its string number and can serve as the parameter value.
  for (size_t i = 1; i <= n; ++i)
    st.string_lock_labels.push_back(std::to_string(i) + " " + st.string_names[n - i]);
  st.keyswitches.clear();
  std::optional<uint8_t> lowest_switch;
  for (size_t note = 0; note < 128; ++note) {
    const uint16_t a = inst.keyswitch_table[note];
    // 0xFFFF marks a note that switches nothing. Entries pointing past the articulations are
    // dropped here, so the indices in `st.keyswitches` are valid for this instrument.
    if (a == 0xFFFF || a >= inst.articulations.size()) continue;
    st.keyswitches.emplace_back(static_cast<uint8_t>(note), a);
    // Notes are visited upwards, so the first switch found is the lowest.
    if (!lowest_switch) lowest_switch = static_cast<uint8_t>(note);
  }
  std::tie(st.keys_lo, st.keys_hi) =
      halvin_keyboard_window(inst.manifest.range[0], inst.manifest.range[1], lowest_switch);
  st.fret_labels.clear();
  // One label more than there are frets, as the open string has the label 0.
  for (int f = 0; f <= inst.frets; ++f) st.fret_labels.push_back(std::to_string(f));
  halvin_look_derive(st, inst);
}

// Steps 4 to 6: follow the device state and the load.
void follow_device(PanelContext& ctx, const DeviceSnapshot& snapshot, HalvinPanelState& st) {
  // The store's rate serves until the meter reports a plausible one of its own, which then wins.
  // The rate goes into the load key below, so it has to be the one the device loads with.
  double rate = ctx.store.sample_rate();
  if (ctx.meter && ctx.meter->sample_rate() > 1000.0f) rate = ctx.meter->sample_rate();
  // Four reasons to start over: nothing seen yet, the state text appeared or vanished, the text
  // differs, or the rate differs. Presence is compared apart from the text, because an absent
  // state and an empty one are both stored as an empty string.
  const bool changed = st.seen == HalvinPanelState::Seen::Never ||
                       (snapshot.state.has_value() != (st.seen == HalvinPanelState::Seen::Text)) ||
                       (snapshot.state && *snapshot.state != st.seen_text) || rate != st.key_rate;
  // The key holds the rate too: a device activated at another rate loads under another key, so a new
  // rate is followed like a new state text (else the panel would wait for a load that never comes).
  if (changed) {
    st.key_rate = rate;
    st.seen = snapshot.state ? HalvinPanelState::Seen::Text : HalvinPanelState::Seen::Absent;
    st.seen_text = snapshot.state.value_or(std::string());
    const SampledState read = sampled_state_read(snapshot.state);
    st.state_articulation = read.articulation;
    const auto folder = instrument_resolve(read);
    // Key 0 means that the state leads to no instrument folder. The status line, the header and
    // the choice of the empty library view all rely on that meaning.
    st.load_key = folder ? instrument_load_key(*folder, rate) : 0;
    // The old instrument goes at once, so the panel shows the status of the new load instead of
    // controls that belong to the previous one.
    st.instrument.reset();
    st.hero.reset();
  }
  // Once the instrument for this key is in, the load is no longer polled. This also keeps take_in
  // from running again on later frames.
  if (st.instrument && st.instrument->load_key == st.load_key) return;
  const LoadStatus s = load_status(st.load_key);
  switch (s.state) {
    case LoadStatus::State::Absent:
      // A key without a load is shown as waiting; the status is read again on the next frame.
      st.status = st.load_key == 0 ? "No instrument" : "Waiting";
      break;
    case LoadStatus::State::Loading: {
      char pct[32];
      // Progress is a fraction: 0.42 is shown as "Loading 42%".
      std::snprintf(pct, sizeof pct, "Loading %.0f%%", static_cast<double>(s.progress) * 100.0);
      st.status = pct;
      break;
    }
    case LoadStatus::State::Failed:
      st.status = "Could not load: " + s.message;
      break;
    case LoadStatus::State::Ready:
      st.status.clear();
      st.instrument = s.instrument;
      // A ready status may still carry no instrument. Then nothing is derived, and the status is
      // polled again next frame.
      if (st.instrument) take_in(st, *st.instrument);
      break;
  }
}

// Step 8: the live activity, smoothed.
void smooth_activity(PanelContext& ctx, HalvinPanelState& st) {
  // Starts at zero, so without a meter or a ring the note levels simply die away.
  std::array<float, 128> activity{};
  if (ctx.meter && ctx.meter->ring_count() > 0) ctx.meter->ring(0).read_newest(activity);
  for (int s = 0; s < 8; ++s) {
    int f = -1;
    if (ctx.meter) {
      // The slot holds the fret plus one, leaving 0 for a silent string: 1 is the open string and
      // 4 is fret 3. A silent or non-finite slot leaves `f` at -1.
      const float v = ctx.meter->slot(8 + s) - 1.0f;
      if (std::isfinite(v)) f = static_cast<int>(v);
    }
    if (f >= 0) {
      st.string_frets[s] = f;
      const float level = ctx.meter ? ctx.meter->slot(16 + s) : 0.0f;
      // Rises at once and falls by a fixed factor per frame, whichever is higher. The lower bound
      // keeps a quiet but sounding string visible.
      st.string_levels[s] = std::max(kActivityFall * st.string_levels[s],
                                     std::clamp(kActivityGain * level, kStringLeast, 1.0f));
    } else {
      // Only the level falls here. The fret stays as it was, so the fret board can fade the note
      // in its place.
      st.string_levels[s] *= kActivityFall;
    }
  }
  for (size_t n = 0; n < 128; ++n)
    st.note_levels[n] =
        std::max(kActivityFall * st.note_levels[n], std::min(kActivityGain * activity[n], 1.0f));
}

// The empty library view over the inner rectangle.
void empty_library(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec2 min, ImVec2 max) {
  const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f + kEmptyDrop;
  // Weight 600 where the semibold face is installed.
  ImFont* heading = font_or(ctx.fonts.strong_title ? ctx.fonts.strong_title : ctx.fonts.heading);
  ImFont* body = font_or(ctx.fonts.body);
  ImFont* strong = ctx.fonts.mark ? ctx.fonts.mark : body;
  p.text(heading, kEmptyTitleSize, cx, cy - kEmptyTitleRise, Align::Center, kText,
         "No instruments installed yet");
  p.text(body, kEmptyTextSize, cx, cy - kEmptyTextRise, Align::Center, kDim,
         "Halvin plays sampled instruments: SFZ libraries, and instruments recorded with Velquor Capture.");
  const ImVec2 a(cx - kImportHalf, cy - kImportTop), b(cx + kImportHalf, cy + kImportBottom);
  // Sensed ahead of the painting, because the fill depends on the hover state.
  const Response r = sense_click(widget_id("sm_empty_import", "plugin", 0), a, b);
  p.fill_rect(a, b, r.hovered ? kImportHover : kImport, kImportRounding);
  stroke_rect_inside(p, a, b, kHalvinAccent, kImportRounding);
  p.text(strong, kImportSize, cx, (a.y + b.y) * 0.5f, Align::Center, kText,
         st.importing ? "Importing…" : "Import SFZ…");
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip(
        "Pick an .sfz file: its samples stay where they are, and the instrument shows up here and in "
        "Velquor");
  }
  // The request itself ignores a click while an import is running, so the button needs no disabled
  // state here.
  if (r.clicked) halvin_import_request(ctx.services, st.importing);
  p.text(body, kHintSize, cx, b.y + kHintDrop, Align::Center, kFaint,
         "Hundreds of free SFZ instruments are out there, from grand pianos to upright basses.");
  panel_link(ctx.fonts, cx, b.y + kLinkDrop, Align::Center,
             "Record your own instrument with Velquor Capture ↗", kHalvinCaptureUrl, "sm_capture", kDim,
             kHalvinAccent);
  st.drawn.import_min = a;
  st.drawn.import_max = b;
}

// The header; answers the header line's y.
float halvin_header(PanelContext& ctx, Painter& p, HalvinPanelState& st, ImVec2 pmin, ImVec2 pmax) {
  const ImVec2 rmin(pmin.x + kInset, pmin.y + kInset), rmax(pmax.x - kInset, pmax.y - kInset);
  const float rw = rmax.x - rmin.x;
  // The large layout needs height and width together; a tall but narrow panel keeps the small
  // header.
  const bool large = pmax.y - pmin.y >= kLargeHeight && rw >= kLargeWidth;
  const float band_h = large ? std::clamp(kBandShare * (pmax.y - pmin.y), kBandLeast, kBandMost) : kSmallBand;
  const ImVec2 bmin = pmin, bmax(pmax.x, pmin.y + band_h);
  const float mark_y = large ? pmin.y + kLargeMarkDrop : pmin.y + band_h * 0.5f;

  // 1. The hero picture with its shades.
  if (st.hero) {
    auto it = st.art_cache.find(st.hero->key);
    // The first frame with a new key stores the slot and starts the load, and later frames ask the
    // slot for its texture. Storing comes first because an entry in the cache is what stops a
    // second load. A failed picture keeps its entry and is not tried again.
    if (it == st.art_cache.end()) {
      auto slot = std::make_shared<ArtSlot>();
      st.art_cache.emplace(st.hero->key, slot);
      ArtRequest req;
      req.key = st.hero->key;
      if (st.hero->path)
        req.source = *st.hero->path;
      else
        req.source = st.hero->set->hero();
      // The cache and the loading thread share the slot, so the thread can still fill it whichever
      // of the two lets go first.
      req.slot = slot;
      req.max_width = kHeroMostWidth;
      (void)art_load_start(std::move(req));
    } else if (const auto tex = art_texture(*it->second, ctx.services.textures)) {
      const float a = static_cast<float>(tex->width) / static_cast<float>(std::max<uint32_t>(tex->height, 1));
      const float b = (bmax.x - bmin.x) / std::max(band_h, 1.0f);
      ImVec2 uv0(0, 0), uv1(1, 1);
      // Fills the band without distortion by cropping. A picture with a = 2 in a band with b = 4
      // loses a quarter at the top and at the bottom: uv0.y = 0.25 and uv1.y = 0.75. One that is
      // too wide loses its left side instead: a = 4 and b = 3 give uv0.x = 0.25.
      if (a <= b) {
        uv0.y = (1.0f - a / b) * 0.5f;
        uv1.y = (1.0f + a / b) * 0.5f;
      } else {
        uv0.x = 1.0f - b / a;
      }
      p.list()->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex->texture)), bmin, bmax, uv0,
                         uv1);
      const float w = bmax.x - bmin.x;
      // The shades go over the picture and under the text: dark on the left behind the name, a
      // general dim, a fade into the background at the foot and a dark edge at the top.
      paint_corner_gradient(p, bmin, ImVec2(bmin.x + kHeroShadeShare * w, bmax.y), kHeroShade, 0, 0,
                            kHeroShade);
      p.fill_rect(bmin, bmax, kHeroDim);
      const float y42 = bmin.y + kHeroFadeFrom * band_h, y18 = bmin.y + kHeroTopTo * band_h;
      paint_corner_gradient(p, ImVec2(bmin.x, y42), bmax, 0, 0, kBackground, kBackground);
      const uint32_t top = kHeroTop;
      paint_corner_gradient(p, bmin, ImVec2(bmax.x, y18), top, top, 0, 0);
      st.drawn.hero_drawn = true;
    }
  }
  // 2. The header line.
  const float line_y = bmax.y + (large ? kLargeLineGap : kLineGap);
  const float split = rmin.x + kLineSplit * rw;
  paint_corner_gradient(p, ImVec2(rmin.x, line_y), ImVec2(split, line_y + kLineWidth), kHalvinAccent, kLine,
                        kLine, kHalvinAccent);
  p.fill_rect(ImVec2(split, line_y), ImVec2(rmax.x, line_y + kLineWidth), kLine);
  // 3-5. Mark, word, divider.
  const float side = large ? kLargeMark : kMark;
  // The mark goes through the same cache as the hero. Its key is fixed, so one load serves
  // whichever instrument is shown.
  auto mark = st.art_cache.find("halvin-mark");
  if (mark == st.art_cache.end()) {
    auto slot = std::make_shared<ArtSlot>();
    st.art_cache.emplace("halvin-mark", slot);
    ArtRequest req{"halvin-mark", ArtSource(halvin_mark_png()), slot, kMarkMostWidth};
    (void)art_load_start(std::move(req));
  } else if (const auto tex = art_texture(*mark->second, ctx.services.textures)) {
    p.list()->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex->texture)),
                       ImVec2(rmin.x, mark_y - side * 0.5f), ImVec2(rmin.x + side, mark_y + side * 0.5f));
  }
  const float word_size = large ? kLargeWordSize : kWordSize;
  const float word_end = spaced_text(p, font_or(ctx.fonts.body), word_size, kWordSpacing * word_size,
                                     rmin.x + side + kWordGap, mark_y, kText, "HALVIN");
  float name_left = rmin.x + kNameNudge;
  if (!large) {
    const float dx = word_end + kWordGap;
    p.fill_rect(ImVec2(dx, mark_y - kDividerHalf), ImVec2(dx + kDividerWidth, mark_y + kDividerHalf),
                kDivider);
    name_left = dx + kAfterDivider;
  }
  // 6. The picker's place.
  const float picker_w = rw < kPickerNarrowFrom ? kNarrowPicker : kPicker;
  // Laid out before the name, since its left edge limits the room the name may take.
  const ImVec2 kmin(rmax.x - picker_w, mark_y - kPickerHalf), kmax(rmax.x, mark_y + kPickerHalf);
  // 7. The name.
  const std::string_view name = st.instrument ? std::string_view(st.instrument->manifest.name)
                                              : (st.load_key != 0 ? std::string_view(st.status)
                                                                  : std::string_view("No instrument loaded"));
  const float size = large ? kLargeNameSize : kNameSize;
  const float name_y = large ? (bmin.y + bmax.y) * 0.5f + kLargeNameDrop : (bmin.y + bmax.y) * 0.5f;
  ImFont* serif = large ? ctx.fonts.serif : ctx.fonts.serif_small;
  ImFont* font = serif ? serif : font_or(ctx.fonts.heading);
  const float shown_size = serif ? size : kPlainNameShare * size;
  // Asked for once: the state moves on before the thread starts, so later frames skip this even if
  // no serif face is found. The panel, the services and the thread share ownership of the
  // addition. Until the face is baked in, the heading font stands in at a reduced size.
  if (!serif && st.serif == HalvinPanelState::Serif::NotAsked) {
    st.serif = HalvinPanelState::Serif::Asked;
    st.serif_font = std::make_shared<FontAddition>();
    ctx.services.serif_font = st.serif_font;  // the editor bakes it in once the thread has read it
    (void)serif_font_load_start(st.serif_font);
  }
  const float room = std::max(kmin.x - name_left - kNameRoom, kNameLeast);
  // A new bake may put the serif face where the fallback was: the pointer alone does not tell them apart.
  if (st.name_source != name || st.name_room != room || st.name_font != font || st.name_size != shown_size ||
      st.name_bake != ctx.fonts.generation) {
    st.name_source.assign(name);
    st.name_fitted = fit_line(font, shown_size, name, room);
    st.name_room = room;
    st.name_font = font;
    st.name_size = shown_size;
    st.name_bake = ctx.fonts.generation;
  }
  const ImVec4 nr =
      p.text(font, shown_size, name_left, name_y, Align::Left, st.instrument ? kText : kDim, st.name_fitted);
  st.drawn.name = st.name_fitted;
  st.drawn.serif = serif != nullptr;
  // 8. The subtitle.
  std::string loading_sub;
  if (!st.instrument && st.load_key != 0 && !st.status.empty()) loading_sub = upper_case(st.status);
  // A view into `st.subtitle` or the local string above, which is why that string is declared
  // outside the condition that fills it.
  const std::string_view sub = st.instrument ? std::string_view(st.subtitle) : std::string_view(loading_sub);
  if (!sub.empty()) {
    ImFont* tag = font_or(ctx.fonts.label);
    if (!large) {
      const float room_sub = kmin.x - kSubtitleRoom - nr.z;
      // The width is estimated from the byte count instead of measured. An instrument's subtitle
      // that would reach the picker is left out, while a loading status is drawn regardless.
      if (!st.instrument || static_cast<float>(sub.size()) * kSubtitleCharWidth < room_sub - kSubtitleGap)
        p.text(tag, kSubtitleSize, nr.z + kSubtitleGap, (nr.y + nr.w) * 0.5f, Align::Left, kDim, sub);
    } else {
      const uint32_t colour = lerp_color(kDim, st.hero ? st.accent : kFaint, kSubtitleTint);
      p.text(tag, kSubtitleSize, rmin.x + kLargeSubtitleLeft, nr.w + kLargeSubtitleDrop, Align::Left, colour,
             sub);
    }
  }
  // 9. The picker.
  std::optional<size_t> loaded_index;
  std::optional<std::string_view> shown_name;
  if (st.instrument) {
    shown_name = st.instrument->manifest.name;
    // The loaded instrument is found in the list by name, and the first match wins. Until the list
    // has arrived there is no index, but the name is still passed on.
    if (st.instruments)
      for (size_t i = 0; i < st.instruments->size(); ++i)
        if ((*st.instruments)[i].name == *shown_name) {
          loaded_index = i;
          break;
        }
  }
  st.drawn.picker = st.instruments.has_value();
  st.drawn.picker_min = kmin;
  st.drawn.picker_max = kmax;
  if (const auto choice = halvin_instrument_picker(ctx, st, kmin, kmax, loaded_index, shown_name)) {
    // The picker answers either an instrument's path or the marker of its import entry, so the
    // marker has to be tested before the text is used as a path.
    if (*choice == kHalvinImportMarker) {
      halvin_import_request(ctx.services, st.importing);
    } else {
      panel_command(ctx, "sampled_load", load_args(*choice));
      st.instruments.reset();
    }
  }
  return line_y;
}

}  // namespace

// Lightens the accent in steps of 0.04 until its contrast with the header reaches 4.5 to 1, or
// until the blend is complete. The ratio needs a luminance of 4.5 x 0.0608 - 0.05, about 0.224.
// Black starts at 0.0608 / 0.05, about 1.2, and is lightened; a bright accent comes back unchanged
// apart from full opacity.
uint32_t halvin_legible_accent(uint32_t a) {
  constexpr double kHeader = 0.010842765;
  uint32_t c = a | 0xFF000000u;
  double t = 0.0;
  for (;;) {
    const double l = luminance(c);
    if (t >= 1.0 || (std::max(l, kHeader) + 0.05) / (std::min(l, kHeader) + 0.05) >= 4.5) return c;
    t += 0.04;
    // Blended from the original colour each time, not from the last result, so the steps stay even
    // and `t` reaching 1 ends the loop.
    c = lerp_color(a, kLightenTowards, static_cast<float>(t));
  }
}

// Darkens each channel of the shade, then moves it from the base wood tone by the mix factor: 0
// would leave the base, 1 the darkened shade. The arithmetic is signed because a channel may lie
// below its base.
uint32_t halvin_wood(uint32_t shade) {
  const auto ch = [&](int shift, int base) {
    const long c1 = std::lround(kWoodShade * channel_of(shade, shift));
    return static_cast<uint8_t>(std::lround(base + (c1 - base) * kWoodMix));
  };
  return rgb_word(ch(0, kWoodBase[0]), ch(8, kWoodBase[1]), ch(16, kWoodBase[2]));
}

// Joins the parts with dots: the family when there is one, the profile, strings and frets for a
// stringed instrument, and the note range. A piano's line has no string part.
std::string halvin_subtitle(const LoadedInstrument& inst) {
  const InstrumentManifest& m = inst.manifest;
  std::string s;
  if (!m.family.empty()) s = upper_case(m.family) + "  ·  ";
  s += upper_case(m.profile);
  if (inst.string_count > 0)
    s +=
        "  ·  " + std::to_string(inst.string_count) + " STRINGS  ·  " + std::to_string(inst.frets) + " FRETS";
  s += "  ·  " + note_name(m.range[0]) + "–" + note_name(m.range[1]);
  return s;
}

// Derives picture, accent, wood and subtitle from the manifest, with the family's built-in set
// filling what it leaves out. It runs once per instrument taken in, as it touches the file system.
void halvin_look_derive(HalvinPanelState& st, const LoadedInstrument& inst) {
  const InstrumentManifest& m = inst.manifest;
  const BuiltinArt& set = builtin_art_for_family(m.family);
  HeroArt hero;
  hero.set = &set;
  std::error_code ec;
  // Only a file of the instrument's own folder: a shared instrument must not point the editor elsewhere.
  const auto inner = m.art ? inner_relative_path(m.art->hero) : std::nullopt;
  // The error_code form reports a failed lookup as no regular file instead of throwing, and the
  // built-in picture is used.
  if (inner && std::filesystem::is_regular_file(inst.folder / *inner, ec)) {
    hero.path = (inst.folder / *inner).string();
    // Keyed apart from a thumbnail of the same file: loaded 192 wide for the picker first, one shared
    // slot stretched the banner six times, blurred, for the editor's life.
    hero.key = "hero:" + *hero.path;
  } else {
    hero.key = "bundled:" + std::string(set.id) + "-hero";
  }
  st.hero = std::move(hero);
  const std::string accent = m.art && !m.art->accent.empty() ? m.art->accent : std::string(set.accent);
  const auto read = [](const std::string& t) { return parse_theme_colour(t); };
  uint32_t shade = read(std::string(set.shade));
  if (m.art && !m.art->palette.empty()) {
    // Picks the darkest palette colour for the wood. The weights are applied to the stored channel
    // values, which cannot pass 255, so the first colour replaces the start value; between equals
    // the earlier one stays.
    double best = 1e9;
    for (const std::string& c : m.art->palette) {
      const uint32_t v = read(c);
      const double l = 0.2126 * channel_of(v, 0) + 0.7152 * channel_of(v, 8) + 0.0722 * channel_of(v, 16);
      if (l < best) {
        best = l;
        shade = v;
      }
    }
  }
  st.accent = halvin_legible_accent(read(accent));
  st.wood = halvin_wood(shade);
  st.subtitle = halvin_subtitle(inst);
}

// Widens the range to whole octaves from C to B, including the lowest keyswitch and at least an
// octave above the low end. Range 40 to 76 with a switch at 24 gives 24 to 83; a single note 60
// gives 60 to 83. The top is cut at 127, the last MIDI note. The lower end is thus a white key,
// which the keyboard's drawing builds on.
std::pair<uint8_t, uint8_t> halvin_keyboard_window(uint8_t low, uint8_t high,
                                                   std::optional<uint8_t> lowest_switch) {
  int L = low;
  if (lowest_switch && *lowest_switch < L) L = *lowest_switch;
  const int H = std::max<int>(high, L + 12);
  const int lo = 12 * (L / 12);
  const int hi = std::min(12 * (H / 12) + 11, 127);
  return {static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)};
}

// Opens the dialog and returns; the chosen path comes back as the "sm_sfz" reply, which
// take_replies picks up on a later frame.
void halvin_import_request(EditorServices& services, bool importing) {
  if (importing) return;
  request_file_dialog(services, "sm_sfz", "Import an SFZ instrument", "SFZ", {"sfz"});
}

// One frame of the panel. Replies and device state are handled before anything is drawn, so the
// header and the body see the same instrument.
void halvin_panel(PanelContext& ctx, ImVec2 min, ImVec2 max, const DeviceSnapshot& snapshot,
                  HalvinPanelState& st) {
  // The record of what was drawn is cleared first, so a part skipped in this frame does not keep
  // last frame's rectangle.
  st.drawn.chips.clear();
  st.drawn.hero_drawn = false;
  st.drawn.neck_min = st.drawn.neck_max = ImVec2(0, 0);
  st.drawn.keys_min = st.drawn.keys_max = ImVec2(0, 0);
  take_replies(ctx, st);
  follow_device(ctx, snapshot, st);
  // Runs after the replies, which may have dropped the list. The pending flag holds it to one
  // request at a time; without it a job would start on each frame until the answer came.
  if (!st.instruments && !st.list_pending) {
    st.list_pending = true;
    spawn_command_job(ctx, "sm_list", "sampled_instruments", Json::object());
  }
  // Runs with or without an instrument, so old levels go on fading while another one loads.
  smooth_activity(ctx, st);

  Painter p(ImGui::GetWindowDrawList());
  p.fill_rect(min, max, kBackground);
  const ImVec4 inner(min.x + kInset, min.y + kInset, max.x - kInset, max.y - kInset);
  const float line_y = halvin_header(ctx, p, st, min, max);
  if (st.instrument) {
    st.drawn.body = HalvinDrawn::Body::Instrument;
    const float row_top = line_y + kRowGap;
    halvin_articulation_row(ctx, p, st, snapshot, inner, row_top);
    const float W = inner.z - inner.x, H = inner.w - inner.y;
    const bool narrow = W < kNarrowFrom, tall = H >= kTallFrom;
    const float S = narrow ? kNarrowKnob : (tall ? kTallKnob : kKnob);
    const float T = row_top + kRowHeight + kBodyGap;
    // A narrow or tall panel puts the keyboard across the full width with the knobs below.
    // Otherwise the knobs get a column on the right, and the keyboard keeps the full height beside
    // it.
    if (narrow || tall) {
      const ImVec4 content(inner.x, T, inner.z, inner.w - S - kKeysFoot);
      halvin_keyboard(ctx, p, st, content, narrow);
      halvin_knob_strip(ctx, p, st, inner.x, inner.z, inner.w - S - kStripFoot, S, inner.z);
    } else {
      const float col = std::clamp(kColumnShare * W, kColumnLeast, kColumnMost);
      const ImVec4 content(inner.x, T, inner.z - col - kColumnGap, inner.w);
      halvin_keyboard(ctx, p, st, content, narrow);
      halvin_knob_strip(ctx, p, st, inner.z - col, inner.z, T, S, inner.z);
    }
    return;
  }
  const ImVec2 amin(inner.x, line_y + kLineWidth), amax(inner.z, inner.w);
  // The empty view needs a list that has arrived and holds nothing. While the list is still
  // pending the general message is shown, so the import view does not flash up for a user who has
  // instruments.
  if (st.load_key == 0 && st.instruments && st.instruments->empty()) {
    st.drawn.body = HalvinDrawn::Body::EmptyLibrary;
    empty_library(ctx, p, st, ImVec2(inner.x, inner.y), ImVec2(inner.z, inner.w));
    return;
  }
  st.drawn.body = HalvinDrawn::Body::Message;
  st.drawn.message = st.load_key != 0
                         ? st.status
                         : "Halvin plays recorded instruments. Pick one above: a Velquor Capture "
                           "recording or an SFZ import.";
  p.text(font_or(ctx.fonts.body), kMessageSize, (amin.x + amax.x) * 0.5f, (amin.y + amax.y) * 0.5f,
         Align::Center, kFaint, st.drawn.message);
}

}  // namespace vq
