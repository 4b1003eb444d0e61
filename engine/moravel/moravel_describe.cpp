// The Moravel patch description, the changed-parameter list and the preset suggestions.
#include "engine/moravel/moravel_describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/moravel/moravel_params.h"
#include "engine/moravel/moravel_pattern.h"
#include "engine/util/text.h"

namespace vq {

namespace {

// Turns a Moravel parameter map into readable JSON, lists the values that differ from the defaults
// and suggests presets for search words. Values for the description are read through one small
// reader that falls back to the table default, so an incomplete map still gives a full text. The
// modulation slots are described before the LFOs because they decide which LFOs are mentioned.
// Suggestions are found one at a time, with the search position kept between calls.
struct Reader {
  const ParamMap& map;

  // A name missing from the map reads as its row's default, and a name unknown to the table reads
  // as 0.
  double operator()(std::string_view name) const {
    const auto it = map.find(name);
    if (it != map.end()) return it->second;
    const std::optional<size_t> row = moravel_param_index(name);
    return row ? moravel_param_table()[*row].def : 0.0;
  }

  std::string label(std::string_view name) const {
    const double v = (*this)(name);
    const std::optional<size_t> row = moravel_param_index(name);
    const std::optional<std::vector<std::string>> labels = row ? moravel_param_choices(*row) : std::nullopt;
    if (!labels) return "?";
    const double r = std::round(v);
    // A NaN or negative value takes the first label. The cap at 1e9 keeps the cast defined for
    // huge or infinite values, which then fall past the end and give "?". A value of 1.6 rounds to
    // 2, the third label.
    const size_t i = (std::isnan(r) || r < 0.0) ? 0 : static_cast<size_t>(std::min(r, 1e9));
    return i < labels->size() ? (*labels)[i] : "?";
  }
};

// The text is cut at 63 characters, which only extremely large values reach.
std::string fixed(double v, int decimals, bool sign = false) {
  char buf[64];
  std::snprintf(buf, sizeof buf, sign ? "%+.*f" : "%.*f", decimals, v);
  return buf;
}

// A whole value without a decimal point, anything else in its shortest fixed form.
std::string plain(double v, bool sign = false) {
  // Fixed notation can need over 300 characters for the largest and smallest doubles, so the
  // buffer is far larger than usual values require.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf, end) : fixed(v, 0);
  if (sign && !(v < 0.0) && !std::isnan(v)) s.insert(s.begin(), '+');
  return s;
}

// The unit is chosen before rounding: 1500 gives "1.50 s" and 250 gives "250 ms", but 999.6 gives
// "1000 ms". The frequency text below works the same way.
std::string duration(double ms) { return ms >= 1000.0 ? fixed(ms / 1000.0, 2) + " s" : fixed(ms, 0) + " ms"; }
std::string frequency(double hz) {
  return hz >= 1000.0 ? fixed(hz / 1000.0, 2) + " kHz" : fixed(hz, 0) + " Hz";
}

// Numbers that are not finite are written as null.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::string osc_text(const Reader& r, int n) {
  const std::string p = "osc" + std::to_string(n) + "_";
  std::string t = "osc" + std::to_string(n) + " " + r.label(p + "wave") + " " + r.label(p + "octave") + "'";
  // The shape amount is mentioned only for waves from index 3 up; tuning offsets are mentioned
  // only when they are not zero.
  if (r(p + "wave") >= 3.0) t += " shape " + fixed(r(p + "shape"), 2);
  if (const double semi = r(p + "semi"); semi != 0.0) t += " " + plain(semi, true) + " st";
  if (const double fine = r(p + "fine"); fine != 0.0) t += " " + fixed(fine, 0, true) + " ct";
  if (n == 2 && r("osc2_sync") > 0.5) t += ", hard-synced to osc1";
  if (n == 3) {
    if (r("osc3_lfo") > 0.5) t += ", low range (modulator)";
    if (r("osc3_keytrack") < 0.5) t += ", keyboard off";
  }
  t += ", level " + fixed(r("mix_osc" + std::to_string(n)), 2);
  return t;
}

}  // namespace

// Both envelopes have the same parameter names behind a different prefix, so one routine serves
// both. Looping and velocity appear only when in use, giving for example "A 5 ms D 1.20 s S 0.50 R
// 300 ms".
std::string moravel_envelope_text(const ParamMap& params, MoravelEnvelopeKind which) {
  const Reader r{params};
  const std::string p = which == MoravelEnvelopeKind::Filter ? "fenv_" : "aenv_";
  std::string t = "A " + duration(r(p + "attack_ms")) + " D " + duration(r(p + "decay_ms")) + " S " +
                  fixed(r(p + "sustain"), 2) + " R " + duration(r(p + "release_ms"));
  if (r(p + "loop") > 0.5) t += ", looping";
  if (const double v = r(p + "velocity"); v > 0.0) t += ", velocity " + fixed(v, 2);
  return t;
}

Json moravel_describe_patch(const ParamMap& params, const std::optional<std::string>& preset) {
  const Reader r{params};
  Json out = Json::object();

  Json oscillators = Json::array();
  for (int n = 1; n <= 3; ++n) oscillators.push_back(osc_text(r, n));

  Json mixer = Json::array();
  if (r("mix_sub") > 0.0)
    mixer.push_back("sub " + r.label("sub_octave") + " oct " + r.label("sub_wave") + " " +
                    fixed(r("mix_sub"), 2));
  if (r("mix_noise") > 0.0) mixer.push_back(r.label("noise_type") + " noise " + fixed(r("mix_noise"), 2));
  if (r("feedback") > 0.0) mixer.push_back("feedback (overdrive loop) " + fixed(r("feedback"), 2));

  std::string filter = "ladder " + r.label("slope") + " dB, cutoff " + frequency(r("cutoff")) +
                       ", resonance " + fixed(r("resonance"), 2);
  // The raw value is tested, not the printed one: 0.889 prints as 0.89 but gets no note.
  if (r("resonance") >= 0.89) filter += " (self-oscillating)";
  filter += ", drive " + fixed(r("drive"), 2) + ", keytrack " + r.label("keytrack") + ", envelope " +
            fixed(r("env_amount"), 2, true);
  if (r("bass_comp") > 0.5) filter += ", bass kept";

  Json mods = Json::array();
  // Filled by the slot loop and read by the LFO loop below, so the slots must come first.
  bool lfo_used[2] = {false, false};
  for (int k = 1; k <= 6; ++k) {
    const std::string p = "mod" + std::to_string(k) + "_";
    const double src = r(p + "src");
    const double dst = r(p + "dst");
    const double amount = r(p + "amount");
    // A slot needs a source, a destination and an amount. Written as a negated test, it also skips
    // a slot whose source or destination is NaN.
    if (!(src > 0.0 && dst > 0.0 && amount != 0.0)) continue;
    // Sources 1 and 2 are the two LFOs, so source 2 marks index 1. The range test also keeps the
    // index inside the array.
    if (src >= 1.0 && src <= 2.0) lfo_used[static_cast<int>(src) - 1] = true;
    const double whole = std::trunc(dst);
    std::string amount_text;
    // Amounts are shown in the unit of the destination: 0.5 reads "+12.00 st" for destinations 1
    // and 2, "+2.50 oct" for 3 and "+0.50" for the others.
    if (whole == 1.0 || whole == 2.0) {
      amount_text = fixed(amount * 24.0, 2, true) + " st";
    } else if (whole == 3.0) {
      amount_text = fixed(amount * 5.0, 2, true) + " oct";
    } else {
      amount_text = fixed(amount, 2, true);
    }
    std::string t = r.label(p + "src") + " -> " + r.label(p + "dst") + " " + amount_text;
    if (r(p + "wheel") > 0.5) t += " x mod wheel";
    mods.push_back(t);
  }

  Json lfos = Json::array();
  for (int k = 1; k <= 2; ++k) {
    // An LFO that feeds no active slot is left out, whatever its settings.
    if (!lfo_used[k - 1]) continue;
    const std::string p = "lfo" + std::to_string(k) + "_";
    // A sync value of 0 means the LFO runs free, so its rate is given in Hz; above 0 the label of
    // the sync choice replaces it.
    const std::string rate = r(p + "sync") > 0.0 ? r.label(p + "sync") : fixed(r(p + "rate"), 2) + " Hz";
    std::string t = "lfo" + std::to_string(k) + " " + r.label(p + "shape") + " " + rate;
    if (r(p + "retrig") > 0.5) t += ", restarts per note";
    lfos.push_back(t);
  }

  // Note priority and envelope triggering are reported for mono only.
  const std::string voicing = r("voicing") > 0.5 ? "duo (two notes: low on osc1/osc3/sub, high on osc2)"
                                                 : "mono, " + r.label("priority") +
                                                       " note priority, envelopes " + r.label("env_trigger");
  const std::string glide = r("glide_ms") > 0.0 ? duration(r("glide_ms")) + " " + r.label("glide_curve") +
                                                      ", " + r.label("glide_mode")
                                                : "off";

  Json output = Json::array();
  if (r("out_drive") > 0.0) output.push_back("output drive " + fixed(r("out_drive"), 2));
  if (r("delay_on") > 0.5) {
    const std::string time = r("delay_sync") > 0.0 ? r.label("delay_sync") : duration(r("delay_ms"));
    output.push_back("tape delay " + time + " feedback " + fixed(r("delay_feedback"), 2) + " mix " +
                     fixed(r("delay_mix"), 2));
  }
  if (r("spring_on") > 0.5)
    output.push_back("spring decay " + fixed(r("spring_decay"), 2) + " mix " + fixed(r("spring_mix"), 2));

  // The "arp" and "seq" keys exist only while the arpeggiator or sequencer is on, so a reader of
  // the reply must expect them to be absent.
  if (r("arp_on") > 0.5) {
    std::string t = r.label("arp_mode") + " " + plain(r("arp_octaves")) + " oct, " + r.label("arp_rate") +
                    " gate " + fixed(r("arp_gate"), 2);
    if (r("arp_swing") > 0.0) t += " swing " + fixed(r("arp_swing"), 2);
    if (r("arp_latch") > 0.5) t += ", latched";
    out["arp"] = t;
  }
  if (r("seq_on") > 0.5) {
    std::string steps;
    for (const SeqStep& s : moravel_seq_steps(&params)) {
      if (!steps.empty()) steps += ' ';
      // Each step is its note number, or "r" when off, followed by marks for accent, glide and
      // tie. Note 36 with accent and glide reads "36!/".
      steps += s.on ? std::to_string(s.note) : "r";
      if (s.accent) steps += '!';
      if (s.glide) steps += '/';
      if (s.tie) steps += '~';
    }
    out["seq"] = plain(r("seq_length")) + " steps of " + r.label("seq_rate") + ", gate " +
                 fixed(r("seq_gate"), 2) + ": " + steps;
  }

  Json changed = Json::object();
  for (const auto& [name, value] : moravel_non_default_params(params)) changed[name] = number(value);

  out["age"] = number(r("age"));
  out["amp_env"] = moravel_envelope_text(params, MoravelEnvelopeKind::Amp);
  out["changed"] = std::move(changed);
  out["filter"] = filter;
  out["filter_env"] = moravel_envelope_text(params, MoravelEnvelopeKind::Filter);
  out["glide"] = glide;
  out["instrument"] = "Moravel";
  out["level_db"] = number(r("level_db"));
  out["lfos"] = std::move(lfos);
  out["mixer"] = std::move(mixer);
  out["mods"] = std::move(mods);
  out["oscillators"] = std::move(oscillators);
  out["output"] = std::move(output);
  // A sound without a preset name has null here rather than no key.
  out["preset"] = preset ? Json(*preset) : Json(nullptr);
  out["voicing"] = voicing;
  return out;
}

ParamMap moravel_non_default_params(const ParamMap& params) {
  ParamMap out;
  for (const ParamSpec& row : moravel_param_table()) {
    const auto it = params.find(row.name);
    // An absent parameter already reads as its default, so it is no change. Walking the table also
    // drops names that it does not know.
    if (it == params.end()) continue;
    // The small tolerance ignores rounding noise. A NaN compares false and is therefore left out
    // as well.
    if (std::fabs(it->second - row.def) > 1e-9) out.emplace(it->first, it->second);
  }
  return out;
}

MoravelPresetSuggestions::MoravelPresetSuggestions(std::span<const MoravelPreset> presets,
                                                   std::span<const std::string> words, size_t limit)
    : presets_(presets), words_(words), limit_(limit) {}

std::optional<std::string> MoravelPresetSuggestions::next() {
  // The limit counts calls, including one that finds nothing, so the sequence ends after that many
  // requests at the latest.
  if (requested_ >= limit_) return std::nullopt;
  ++requested_;
  while (position_ < presets_.size()) {
    // The position moves on before the test, so a preset that was returned or rejected is not
    // looked at again by a later call.
    const MoravelPreset& p = presets_[position_++];
    const std::string name = lower_case(p.name);
    for (const std::string& word : words_) {
      // Words under three letters would match far too many names. The words must arrive in lower
      // case, since only the preset name is folded here.
      if (word.size() < 3) continue;
      bool hit = name.find(word) != std::string::npos;
      for (const std::string& tag : p.tags) hit = hit || tag.find(word) != std::string::npos;
      if (hit) return p.name;
    }
  }
  return std::nullopt;
}

MoravelPresetSuggestions moravel_preset_suggestions(std::span<const MoravelPreset> presets,
                                                    std::span<const std::string> words, size_t limit) {
  // Nothing is searched yet; each call of next() scans just far enough to find one more name.
  return MoravelPresetSuggestions(presets, words, limit);
}

}  // namespace vq
