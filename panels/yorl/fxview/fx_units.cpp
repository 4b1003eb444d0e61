// The Yorl effect unit table and the chain rules of the FX page.
#include "panels/yorl/fxview/fx_units.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/yorl/yorl_params.h"
#include "panels/draw/painter.h"
#include "panels/param/access.h"
#include "panels/yorl/yorl_paint.h"
#include "panels/yorl/yorl_style.h"

namespace vq {
namespace {

using namespace yorl_style::fx_units;  // the units' colours and the menu's figures

// These values index kGroups, so their order must match its entries: yorl_fx_colour looks the
// colour up by this number.
constexpr size_t kDrive = 0, kTone = 1, kMovement = 2, kSpace = 3, kDynamics = 4;

// The place in this table is the unit index that kGroups, the chain and the order use. on_row must
// rise from entry to entry, because a unit's rows end where the next one's begin: Distortion owns
// 362 to 375, since Filter starts at 376.
constexpr std::array<YorlFxUnit, kYorlFxUnits> kUnits = {{
    {"Distortion", "Drive into one of ten shapes, from soft tape to fold and bit crush", 362, kDrive},
    {"Filter", "A filter after the synth, with its own resonance: the classic sweep", 376, kTone},
    {"Chorus", "Detuned, delayed copies, for width and shimmer", 382, kMovement},
    {"Phaser", "Moving notches: the swirl", 389, kMovement},
    {"Flanger", "A short swept comb: the jet", 397, kMovement},
    {"EQ", "Low shelf, mid bell and high shelf. Drag the points", 404, kTone},
    {"Compressor", "Glue or squash; multiband for the big upward sound", 413, kDynamics},
    {"Delay", "Echoes in time with the song, ping-pong optional", 423, kSpace},
    {"Reverb", "Room to hall to endless", 434, kSpace},
    {"Shimmer", "A reverb that climbs: pitched-up feedback in the tail", 442, kSpace},
    {"Dimension", "Wide, still stereo from short modulated delays", 454, kMovement},
    {"Shifter", "Frequency shift or ring modulation: metallic and off the grid", 459, kDrive},
    {"Resonator", "Tuned strings that ring along with the notes", 466, kTone},
    {"Gate", "Rhythmic chops from a pattern", 473, kDynamics},
    {"Tape Stop", "The slow-down of a tape machine stopping", 480, kDrive},
    {"Auto Wah", "A wah that opens as you play harder", 483, kTone},
    {"Pump", "Sidechain-style ducking in time, or from a real key", 493, kDynamics},
}};

// Only the first count entries of units are valid. The trailing zeros are filler, while the
// leading 0 in DRIVE really is Distortion. A unit listed here must carry the same group in kUnits,
// or its menu heading and its colour disagree.
constexpr std::array<YorlFxGroup, 5> kGroups = {{
    {"DRIVE", kDriveGroup, {0, 14, 11, 0}, 3},
    {"TONE", kToneGroup, {1, 5, 15, 12}, 4},
    {"MOVEMENT", kMovementGroup, {2, 3, 4, 10}, 4},
    {"SPACE", kSpaceGroup, {7, 8, 9, 0}, 3},
    {"DYNAMICS", kDynamicsGroup, {6, 13, 16, 0}, 3},
}};

// The unit stays a size_t in the comparison, so a value above 255 matches nothing instead of
// wrapping onto a real unit.
bool contains(std::span<const uint8_t> list, size_t unit) {
  return std::find(list.begin(), list.end(), unit) != list.end();
}

}  // namespace

const YorlFxUnit& yorl_fx_unit(size_t unit) {
  if (unit >= kYorlFxUnits) {
    std::fprintf(stderr, "velquor: yorl effect unit %zu is past the rack (0..16)\n", unit);
    std::abort();
  }
  return kUnits[unit];
}

std::string_view yorl_fx_display_name(size_t unit) {
  return unit < kYorlFxUnits ? kUnits[unit].name : "Effect";
}

std::span<const YorlFxGroup> yorl_fx_groups() { return kGroups; }

uint32_t yorl_fx_colour(size_t unit) { return kGroups[yorl_fx_unit(unit).group].colour; }

// Computed from the next table entry, so adding rows to a unit means moving every on_row after it.
// Filter gives 382, the Chorus row.
size_t yorl_fx_row_end(size_t unit) {
  return unit + 1 < kYorlFxUnits ? kUnits[unit + 1].on_row : kYorlParamCount;
}

std::string_view yorl_fx_id(size_t unit) {
  // Called just for its range check; the result is dropped.
  yorl_fx_unit(unit);  // stops past 16
  return yorl_fx_unit_names()[unit];
}

std::string yorl_fx_on_name(size_t unit) { return "fx_" + std::string(yorl_fx_id(unit)) + "_on"; }

bool yorl_fx_is_on(const ParamStore& store, size_t unit) {
  return param_value(store, yorl_param_table()[yorl_fx_unit(unit).on_row].name) > 0.5;
}

std::optional<uint8_t> yorl_fx_active_next(YorlFxActiveIter& it) {
  // The cursor moves on before the test, so the next call resumes after the unit returned here.
  // Entries of order must be 0 to 16, as yorl_fx_is_on aborts past that.
  while (it.at < it.order.size()) {
    const uint8_t u = it.order[it.at++];
    if (yorl_fx_is_on(it.store, u) || contains(it.kept, u)) return u;
  }
  return std::nullopt;
}

std::array<uint8_t, kYorlFxUnits> yorl_fx_unit_order(const ParamStore& store) {
  std::array<double, kYorlFxUnits> pos{};
  // Positions are read once up front, from the row after each on switch, so the sort compares
  // plain numbers.
  for (size_t u = 0; u < kYorlFxUnits; ++u)
    pos[u] = param_value(store, yorl_param_table()[kUnits[u].on_row + 1].name);
  std::array<uint8_t, kYorlFxUnits> order{};
  for (size_t i = 0; i < kYorlFxUnits; ++i) {
    order[i] = static_cast<uint8_t>(i);
    // Insertion: move left past a neighbour only with a smaller position, or an equal one and a smaller
    // index.
    for (size_t j = i; j > 0; --j) {
      const uint8_t a = order[j], b = order[j - 1];
      if (pos[a] < pos[b] || (pos[a] == pos[b] && a < b)) {
        std::swap(order[j], order[j - 1]);
      } else {
        // Everything to the left is already sorted, so the first neighbour that stays put ends the
        // walk. Units 0, 1 and 2 at positions 2, 0 and 0 come out as 1, 2, 0.
        break;
      }
    }
  }
  return order;
}

void yorl_fx_kept_update(const ParamStore& store, std::string_view preset, std::string& kept_preset,
                         std::vector<uint8_t>& kept) {
  // Kept units belong to one preset. Without this reset, bypassed units of the previous preset
  // would stay in the new one's chain.
  if (preset != kept_preset) {
    kept.clear();
    kept_preset.assign(preset);
  }
  // The range test has to come first, since yorl_fx_is_on aborts on a unit past 16. A unit that is
  // on needs no keeping: the chain walk finds it by its switch.
  std::erase_if(kept, [&](uint8_t u) { return u >= kYorlFxUnits || yorl_fx_is_on(store, u); });
}

std::vector<uint8_t> yorl_fx_chain(const ParamStore& store, std::span<const uint8_t> order,
                                   std::span<const uint8_t> kept) {
  std::vector<uint8_t> chain;
  YorlFxActiveIter it{order, 0, store, kept};
  while (const auto u = yorl_fx_active_next(it)) chain.push_back(*u);
  return chain;
}

std::optional<uint64_t> yorl_fx_shown_card(std::optional<uint64_t> open, std::span<const uint8_t> chain,
                                           bool wide) {
  if (open && *open < kYorlFxUnits && contains(chain, *open)) return open;
  // Tested before the empty chain, so a narrow layout can show the output card with no effects at
  // all. In a wide layout the request falls through to the first chain unit.
  if (open && *open == FX_OUTPUT_CARD && !wide) return FX_OUTPUT_CARD;
  if (chain.empty()) return std::nullopt;
  return chain.front();
}

Json yorl_fx_patch_args(std::span<const uint8_t> order, std::span<const uint8_t> reference,
                        std::optional<uint8_t> switch_on) {
  Json args = Json::object();
  args["track"] = "plugin";
  // Without a unit to switch on, the "params" key is left out altogether, and the arguments change
  // the order alone.
  if (switch_on) args["params"] = Json{{yorl_fx_on_name(*switch_on), 1.0}};
  Json ids = Json::array();
  for (const std::string_view id : yorl_fx_order_full(order, reference)) ids.push_back(std::string(id));
  args["fx_order"] = std::move(ids);
  return args;
}

double yorl_fx_log_pos(double f) {
  // The inner max keeps zero and negative input away from the logarithm; such values land at 0.
  // For 200 Hz the result is log 10 / log 1000, one third.
  return std::clamp(std::log(std::max(f, 20.0) / 20.0) / std::log(1000.0), 0.0, 1.0);
}

double YorlPadMapping::operator()(double start, float travel) const {
  // Travel becomes a fraction of the extent, which must not be zero.
  const double d = static_cast<double>(travel) / static_cast<double>(extent);
  switch (kind) {
    case Hz:
      // Moves along the log axis, so equal travel multiplies the frequency equally: from 200 Hz, a
      // third of the extent gives 2000 Hz. This is the one kind whose result is clamped here.
      return 20.0 * std::pow(1000.0, std::clamp(yorl_fx_log_pos(start) + d, 0.0, 1.0));
    case Gain:
      // Downward travel is positive, hence the minus: dragging up a quarter of the height adds 12.
      return start - 48.0 * d;
    case Unit:
      return start - d;
    case Threshold:
      return start + 60.0 * d;
    case Ratio:
      return start + 30.0 * d;
    case Drive:
      return start - 40.0 * d;
  }
  return start;
}

void yorl_add_effect_menu(std::span<const uint8_t> chain, std::optional<uint8_t>& picked) {
  ImGui::Dummy(ImVec2(kMenuWidth, 0.0f));
  for (const YorlFxGroup& g : kGroups) {
    ImGui::PushStyleColor(ImGuiCol_Text, straight_alpha(g.colour));
    // The end pointer is passed because a string_view need not be zero-terminated.
    ImGui::TextUnformatted(g.label.data(), g.label.data() + g.label.size());
    ImGui::PopStyleColor();
    for (size_t i = 0; i < g.count; ++i) {
      const uint8_t u = g.units[i];
      const bool in_chain = contains(chain, u);
      std::string text(kUnits[u].name);
      if (in_chain) text += "   \xE2\x9C\x93";
      ImGui::PushID(u);
      // A unit already in the chain can't be clicked, so picked never receives one. Without a
      // click picked keeps the caller's value.
      ImGui::BeginDisabled(in_chain);
      if (ImGui::Button(text.c_str())) picked = u;
      ImGui::EndDisabled();
      // ImGui reports disabled items as not hovered unless this flag is set, and units in the
      // chain should still show their description.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%.*s", static_cast<int>(kUnits[u].description.size()),
                          kUnits[u].description.data());
      }
      ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, kMenuGroupGap));
  }
}

}  // namespace vq
