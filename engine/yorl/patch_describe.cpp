// The Yorl patch description. Every value in the summary is the text the editor shows for it; parts of
// the sound that are off or unused get no line.
#include "engine/yorl/patch_describe.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/yorl/value_texts.h"
#include "engine/yorl/yorl_params.h"

namespace vq {
namespace {

// Unit u owns the rows from entry u up to the next entry: 0 is its on switch, 1 its position, the
// rest its settings. Unit 6 starts at 413, so its k = 3 is row 416. These are plain indices into
// the parameter table, so rows inserted before or inside a unit mean these numbers, and the
// offsets in unit_text, must move with them.
constexpr std::array<size_t, kYorlFxUnitCount> kUnitFirstRow = {362, 376, 382, 389, 397, 404, 413, 423, 434,
                                                                442, 454, 459, 466, 473, 480, 483, 493};

// Source names, index 0 being none; the same list as the source rows' labels.
std::string source_name(unsigned src) {
  // The labels of the first modulation row serve for src and via alike; a number past the list
  // prints "?" instead of reading beyond it.
  const std::span<const std::string_view> labels = yorl_param_labels(kYorlFirstModRow);
  return src < labels.size() ? std::string(labels[src]) : "?";
}

// A name the table does not know falls back to row 0, so the literal and assembled names used
// below must match the table's spelling exactly.
size_t row_of(std::string_view name) {
  const std::optional<size_t> r = yorl_param_index(name);
  return r.value_or(0);
}

double val(const ParamMap& p, std::string_view name) { return yorl_row_value(p, row_of(name)); }
std::string text(const ParamMap& p, std::string_view name) {
  const size_t r = row_of(name);
  return yorl_value_text(r, yorl_row_value(p, r));
}
// Rounds through magnitude_decimals first, for values shown without a unit; signed_as_is below
// prints the number unrounded.
std::string md(double x) { return yorl_number_text(magnitude_decimals(x)); }
// Only the plus is added here, as a negative number brings its own minus: 3 gives "+3". Callers
// leave zero out beforehand.
std::string signed_as_is(double x) { return (x >= 0 ? "+" : "") + yorl_number_text(x); }
// Cuts towards zero rather than rounding, so 4.9 voices read "4".
std::string whole(double x) { return std::to_string(static_cast<long long>(std::trunc(x))); }

// Builds the names of repeated parts, with n counted from 1: ("osc", 2, "pan") gives "osc2_pan".
std::string numbered(std::string_view stem, int n, std::string_view rest) {
  return std::string(stem) + std::to_string(n) + "_" + std::string(rest);
}

// A source counts as used when it drives a row or only scales one through via. Since via 0 means
// none, asking for source 0 would match every row without a via; callers ask for 2 to 8 and 15 to
// 18.
bool source_used(std::span<const ModRow> rows, unsigned src) {
  for (const ModRow& r : rows)
    if (r.src == src || r.via == src) return true;
  return false;
}

std::string header(const ParamMap& p, std::optional<std::string_view> preset) {
  std::string out;
  if (preset) out += "\"" + std::string(*preset) + "\": ";
  // Truncated, so a stored 1.9 is still mono; the voice count follows only in poly mode.
  const double mode = std::trunc(val(p, "mode"));
  // Values above the last label are never stored; anything from 2 on plays legato.
  const char* label = mode >= 2 ? "legato" : mode >= 1 ? "mono" : "poly";
  out += label;
  if (mode < 1) out += " " + whole(val(p, "voices")) + " voices";
  if (val(p, "glide_ms") > 0) {
    out += ", glide " + text(p, "glide_ms");
    if (val(p, "glide_legato") > 0.5) out += " (legato only)";
  }
  out += ", level " + text(p, "level_db");
  if (val(p, "pitch") != 0) out += ", pitch " + text(p, "pitch");
  return out;
}

std::string osc_line(const ParamMap& p, int n) {
  auto name = [n](std::string_view rest) { return numbered("osc", n, rest); };
  std::string out =
      "osc" + std::to_string(n) + ": " + text(p, name("table")) + " pos " + md(val(p, name("pos")));
  // Tuning offsets of zero are left out, so an untuned oscillator shows none of the three.
  if (const double v = val(p, name("octave")); v != 0) out += ", " + signed_as_is(v) + " oct";
  if (const double v = val(p, name("semi")); v != 0) out += ", " + signed_as_is(v) + " st";
  if (const double v = val(p, name("fine")); v != 0) out += ", " + signed_as_is(v) + " ct";
  // Detune, blend and width are printed only with more than one unison voice.
  if (const double u = val(p, name("unison")); u > 1) {
    out += ", unison " + whole(u) + " detune " + md(val(p, name("detune"))) + " blend " +
           md(val(p, name("blend"))) + " width " + md(val(p, name("width")));
  }
  if (const double w = val(p, name("warp")); w > 0) {
    out += ", warp " + text(p, name("warp")) + " " + md(val(p, name("warp_amt")));
    // The mode is rounded before the comparison, so 5.6 counts as 6. Only modes 6 and 7 name a
    // warp source.
    const double mode = std::round(w);
    if (mode == 6 || mode == 7) out += " from " + text(p, name("warp_src"));
  }
  out += ", level " + md(val(p, name("level")));
  if (const double pan = val(p, name("pan")); pan != 0) out += ", pan " + md(pan);
  if (val(p, name("phase_rand")) < 0.5) out += ", fixed phase";
  out += " -> " + text(p, name("route"));
  return out;
}

std::string filter_line(const ParamMap& p, int n) {
  auto name = [n](std::string_view rest) { return numbered("filter", n, rest); };
  std::string out = "filter" + std::to_string(n) + ": " + text(p, name("type")) + " " +
                    text(p, name("cutoff")) + " res " + md(val(p, name("res")));
  if (const double v = val(p, name("drive")); v > 0) out += " drive " + md(v);
  if (const double v = val(p, name("keytrack")); v != 0) out += " keytrack " + md(v);
  const double morph = val(p, name("morph"));
  // Types from 8 on show morph even at 0; the types below show it only when it is set.
  if (val(p, name("type")) >= 8 || morph != 0) out += " morph " + md(morph);
  // Full mix is the unmentioned case, so only values below 1 appear.
  if (const double v = val(p, name("mix")); v < 1) out += " mix " + md(v);
  return out;
}

std::string lfo_line(const ParamMap& p, int n) {
  auto name = [n](std::string_view rest) { return numbered("lfo", n, rest); };
  std::string out = "lfo" + std::to_string(n) + ": " + text(p, name("shape")) + " ";
  // A sync value above 0 takes the place of the free rate, so only one of the two is printed.
  out += val(p, name("sync")) > 0 ? text(p, name("sync")) : text(p, name("rate"));
  if (val(p, name("retrig")) <= 0.5) out += " free";
  if (val(p, name("poly")) > 0.5) out += " per-voice";
  if (const double fade = val(p, name("fade_ms")); fade > 0) out += " fade-in " + text(p, name("fade_ms"));
  // Shape 7 is the one drawn from step values, so its steps are listed. The count is held to
  // 2..16, which keeps the names built below within s1 to s16: a stored 0 lists two steps, a
  // stored 40 lists sixteen.
  if (std::round(val(p, name("shape"))) == 7) {
    const int steps = std::clamp(static_cast<int>(std::trunc(val(p, name("steps")))), 2, 16);
    out += " [";
    for (int i = 1; i <= steps; ++i) {
      if (i > 1) out += " ";
      out += md(val(p, "lfo" + std::to_string(n) + "_s" + std::to_string(i)));
    }
    out += "]";
  }
  return out;
}

// Words one effect unit, where t(k) is the text of the row k places after the unit's on row. Rows
// 0 and 1, on and position, are not printed: the caller has tested the first and sorted by the
// second. The case numbers follow the order of kUnitFirstRow, and the default branch serves unit
// 16, so a new unit needs its own case.
std::string unit_text(const ParamMap& p, size_t unit) {
  auto t = [&](size_t k) { return yorl_fx_param_text(p, unit, k); };
  switch (unit) {
    case 0:
      return "dist " + t(2) + " " + t(3) + " mix " + t(5);
    case 1:
      return "filter " + t(2) + " " + t(3) + " res " + t(4);
    case 2:
      return "chorus " + t(2) + " depth " + t(3) + " mix " + t(6);
    case 3:
      return "phaser " + t(2) + " mix " + t(6);
    case 4:
      return "flanger " + t(2) + " fb " + t(5) + " mix " + t(6);
    case 5:
      return "eq low " + t(3) + " @ " + t(2) + ", mid " + t(5) + " @ " + t(4) + ", high " + t(8) + " @ " +
             t(7);
    case 6:
      // The compressor's mode decides which rows are worth showing: amount and mix when multiband,
      // otherwise rows 4 and 5, the latter as a ratio.
      if (val(p, "fx_comp_mode") > 0.5) return "multiband comp amount " + t(3) + " mix " + t(9);
      return "comp " + t(4) + " " + t(5) + ":1";
    case 7:
      // With sync on, row 3 is shown in place of the free time in row 2.
      return "delay " + (val(p, "fx_delay_sync") > 0 ? t(3) : t(2)) + " fb " + t(4) +
             (val(p, "fx_delay_ping_pong") > 0.5 ? " ping-pong" : "") + " mix " + t(8);
    case 8:
      return "reverb size " + t(2) + " mix " + t(7);
    case 9:
      return "shimmer " + t(2) + " " + t(6) + " amount " + t(5) + " mix " + t(11);
    case 10:
      return "dimension amount " + t(2) + " mix " + t(4);
    case 11:
      return "shifter " + t(3) + " " + t(2) + " mix " + t(6);
    case 12:
      return "resonator " + t(3) + " " + t(2) + " mix " + t(6);
    case 13:
      return "gate " + t(2) + " " + t(3) + " depth " + t(4);
    case 14:
      return "tape stop " + t(2);
    case 15:
      return "wah " + t(7) + " " + t(2) + " mix " + t(9);
    default:
      return "pump " + t(2) + " " + t(3) + " depth " + t(4);
  }
}

}  // namespace

size_t yorl_fx_unit_first_row(size_t unit) { return kUnitFirstRow[unit]; }

std::vector<size_t> yorl_fx_chain_order(const ParamMap& p) {
  std::vector<size_t> units(kYorlFxUnitCount);
  for (size_t i = 0; i < units.size(); ++i) units[i] = i;
  // Sorts on the raw position values. The list starts in index order and the sort is stable, so
  // ties keep that order: with units 0 and 1 at position 3 and unit 2 at 1, these three come out
  // as 2, 0, 1.
  std::stable_sort(units.begin(), units.end(), [&](size_t a, size_t b) {
    return yorl_row_value(p, kUnitFirstRow[a] + 1) < yorl_row_value(p, kUnitFirstRow[b] + 1);
  });
  return units;
}

std::string yorl_fx_param_text(const ParamMap& params, size_t unit, size_t k) {
  const size_t r = kUnitFirstRow[unit] + k;
  return yorl_value_text(r, yorl_row_value(params, r));
}

// Macros are sources 15 to 18, so macro1 is 15 and macro4 is 18. A macro that no row uses gets no
// entry, even when its knob is turned up, because it changes nothing through the rows.
std::vector<std::string> yorl_macro_lines(std::span<const ModRow> rows, const ParamMap& params) {
  std::vector<std::string> out;
  for (unsigned m = 0; m < 4; ++m) {
    if (!source_used(rows, 15 + m)) continue;
    const std::string macro = "macro" + std::to_string(m + 1);
    out.push_back(macro + " = " + md(val(params, macro)) + " (" + yorl_macro_name(params, m) + ")");
  }
  return out;
}

// Keeps the caller's order and skips units that are off. An index past the last unit is skipped
// too, before it can reach kUnitFirstRow.
std::vector<std::string> yorl_fx_unit_text(std::span<const size_t> chain, const ParamMap& params) {
  std::vector<std::string> out;
  for (size_t unit : chain) {
    if (unit < kYorlFxUnitCount && yorl_row_value(params, kUnitFirstRow[unit]) > 0.5)
      out.push_back(unit_text(params, unit));
  }
  return out;
}

Json yorl_patch_describe(const ParamMap& params, std::optional<std::string_view> preset) {
  // Read before anything is written, because these rows decide which envelopes, LFOs and macros
  // are mentioned and how many slots are free.
  const std::vector<ModRow> rows = yorl_mod_rows(params);
  std::vector<std::string> lines;
  lines.push_back(header(params, preset));
  for (int n = 1; n <= 3; ++n)
    if (val(params, numbered("osc", n, "on")) > 0.5) lines.push_back(osc_line(params, n));
  if (val(params, "sub_on") > 0.5) {
    lines.push_back("sub: " + text(params, "sub_shape") + " " + yorl_number_text(val(params, "sub_octave")) +
                    " oct, level " + md(val(params, "sub_level")) + " -> " + text(params, "sub_route"));
  }
  if (val(params, "noise_on") > 0.5) {
    lines.push_back("noise: " + text(params, "noise_type") + " level " + md(val(params, "noise_level")) +
                    " color " + md(val(params, "noise_color")) + " -> " + text(params, "noise_route"));
  }
  for (int n = 1; n <= 2; ++n)
    if (val(params, numbered("filter", n, "on")) > 0.5) lines.push_back(filter_line(params, n));
  // Routing and balance describe how two filters relate, so they appear only when both are on.
  if (val(params, "filter1_on") > 0.5 && val(params, "filter2_on") > 0.5)
    lines.push_back("filters: " + text(params, "routing") + ", balance " + md(val(params, "filter_balance")));
  // Envelope 1 shapes the level itself, so it is listed without any modulation row; the others
  // need one.
  lines.push_back("env1 (amp): " + yorl_env_text(params, 0) + ", velocity->level " +
                  md(val(params, "velocity_amp")));
  // Envelope n is source n, while yorl_env_text counts from 0: envelope 2 is source 2 and index 1.
  for (unsigned n = 2; n <= 4; ++n)
    if (source_used(rows, n))
      lines.push_back("env" + std::to_string(n) + ": " + yorl_env_text(params, n - 1));
  // LFO n is source 4 + n, so the four LFOs take 5 to 8, right after the envelopes.
  for (unsigned n = 1; n <= 4; ++n)
    if (source_used(rows, 4 + n)) lines.push_back(lfo_line(params, static_cast<int>(n)));

  Json mods = Json::array();
  // One pass fills both the summary line and the JSON rows, so the two list the same modulations
  // in the same order.
  if (!rows.empty()) {
    std::string line = "mods: ";
    for (size_t i = 0; i < rows.size(); ++i) {
      const ModRow& r = rows[i];
      if (i > 0) line += "; ";
      line += source_name(r.src) + " -> " + std::string(yorl_param_table()[r.dst].name) + " " +
              yorl_mod_amount_text(r.dst, r.amt);
      if (r.via > 0) line += " via " + source_name(r.via);
      Json m = Json::object();
      // JSON has no infinity or NaN, so such an amount is sent as null.
      m["amount"] = std::isfinite(r.amt) ? Json(magnitude_decimals(r.amt)) : Json(nullptr);
      m["from"] = source_name(r.src);
      // Slots are stored from 0 but reported from 1, like the numbered parts in the summary.
      m["slot"] = r.slot + 1;
      m["to"] = std::string(yorl_param_table()[r.dst].name);
      if (r.via > 0) m["via"] = source_name(r.via);
      mods.push_back(std::move(m));
    }
    lines.push_back(std::move(line));
  }
  const std::vector<std::string> macros = yorl_macro_lines(rows, params);
  if (!macros.empty()) {
    std::string line = "macros: ";
    for (size_t i = 0; i < macros.size(); ++i) line += (i > 0 ? ", " : "") + macros[i];
    lines.push_back(std::move(line));
  }
  const std::vector<size_t> chain = yorl_fx_chain_order(params);
  // The chain is sorted first and then filtered, so the effects joined by " > " read in chain
  // order.
  const std::vector<std::string> fx = yorl_fx_unit_text(chain, params);
  std::string fx_line = "fx: ";
  if (fx.empty()) fx_line += "none";
  for (size_t i = 0; i < fx.size(); ++i) fx_line += (i > 0 ? " > " : "") + fx[i];
  lines.push_back(std::move(fx_line));

  std::string summary;
  // The newline goes before each line but the first, so the summary does not end in one.
  for (size_t i = 0; i < lines.size(); ++i) summary += (i > 0 ? "\n" : "") + lines[i];
  Json out = Json::object();
  // Whatever yorl_mod_rows does not return counts as free.
  out["free_mod_slots"] = kYorlModSlots - rows.size();
  out["mods"] = std::move(mods);
  out["preset"] = preset ? Json(std::string(*preset)) : Json(nullptr);
  out["summary"] = std::move(summary);
  return out;
}

}  // namespace vq
