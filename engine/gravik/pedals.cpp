// The eleven pedal kinds and how a slot becomes a device: most through the device factory with a fixed
// mapping of knobs onto the device's parameters.
#include "engine/gravik/pedals.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/factory.h"
#include "engine/gravik/rig_pedals.h"

namespace vq::gravik {

namespace {

// Each row gives name, label, unit, minimum, maximum and default, in the order of PedalKnob's
// fields. The minimum must not exceed the maximum, since pedal_knob_value hands both to
// std::clamp, which is undefined otherwise. The names are also the keys that pedal_build asks for,
// so renaming a knob means changing both places.
constexpr std::array<PedalKnob, 3> kOverdrive = {
    {{"drive", "Drive", "", 0, 10, 4}, {"tone", "Tone", "", 0, 10, 5}, {"level", "Level", "dB", -12, 12, 2}}};
constexpr std::array<PedalKnob, 3> kFuzz = {
    {{"fuzz", "Fuzz", "", 0, 10, 7}, {"tone", "Tone", "", 0, 10, 5}, {"level", "Level", "dB", -12, 12, 0}}};
constexpr std::array<PedalKnob, 3> kSqueeze = {{{"sustain", "Sustain", "", 0, 10, 5},
                                                {"attack", "Attack", "ms", 1, 50, 10},
                                                {"level", "Level", "dB", -12, 12, 0}}};
constexpr std::array<PedalKnob, 2> kGate = {
    {{"threshold", "Threshold", "dB", -80, -20, -55}, {"release", "Release", "ms", 10, 500, 120}}};
constexpr std::array<PedalKnob, 3> kChorus = {{{"rate", "Rate", "Hz", 0.1, 5, 0.8},
                                               {"depth", "Depth", "%", 0, 100, 40},
                                               {"mix", "Mix", "%", 0, 100, 50}}};
constexpr std::array<PedalKnob, 3> kPhaser = {{{"rate", "Rate", "Hz", 0.05, 5, 0.5},
                                               {"depth", "Depth", "%", 0, 100, 60},
                                               {"feedback", "Feedback", "%", 0, 90, 30}}};
constexpr std::array<PedalKnob, 3> kFlanger = {{{"rate", "Rate", "Hz", 0.05, 3, 0.3},
                                                {"depth", "Depth", "%", 0, 100, 70},
                                                {"feedback", "Feedback", "%", 0, 95, 50}}};
constexpr std::array<PedalKnob, 2> kTremolo = {
    {{"rate", "Rate", "Hz", 1, 12, 5}, {"depth", "Depth", "%", 0, 100, 50}}};
constexpr std::array<PedalKnob, 3> kEcho = {{{"time", "Time", "ms", 40, 1200, 380},
                                             {"feedback", "Feedback", "%", 0, 90, 30},
                                             {"mix", "Mix", "%", 0, 100, 20}}};
constexpr std::array<PedalKnob, 3> kHall = {{{"size", "Size", "%", 0, 100, 45},
                                             {"decay", "Decay", "s", 0.2, 10, 1.8},
                                             {"mix", "Mix", "%", 0, 100, 18}}};
constexpr std::array<PedalKnob, 3> kGraphicEq = {
    {{"low", "Low", "dB", -12, 12, 0}, {"mid", "Mid", "dB", -12, 12, 0}, {"high", "High", "dB", -12, 12, 0}}};

// The knob spans view the arrays above, which last as long as the program. Each name must match a
// branch of pedal_build word for word, or its slot yields no device. The order here is the order
// in which pedal_kinds lists them. The last three carry the rack flag.
constexpr std::array<PedalKind, 11> kKinds = {{
    {"overdrive", "Overdrive", "mid-hump drive: pushes the amp and tightens the lows", kOverdrive, false},
    {"fuzz", "Fuzz", "squared-off, buzzy and huge", kFuzz, false},
    {"squeeze", "Squeeze", "compressor: even picking, longer sustain", kSqueeze, false},
    {"gate", "Gate", "noise gate: silence between notes", kGate, false},
    {"chorus", "Chorus", "shimmer and width", kChorus, false},
    {"phaser", "Phaser", "sweeping notches", kPhaser, false},
    {"flanger", "Flanger", "jet-plane swoosh", kFlanger, false},
    {"tremolo", "Tremolo", "pulsing volume", kTremolo, false},
    {"echo", "Echo", "delay: warm repeats", kEcho, true},
    {"hall", "Hall", "reverb: room to cathedral", kHall, true},
    {"graphic_eq", "Graphic EQ", "final shaping: lows, mids, highs", kGraphicEq, true},
}};

// The left word is compared with the folded key, so it must be written in folded form. The right
// word must be a name in kKinds, because it is looked up there once and not resolved as another
// alias.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"od", "overdrive"},       {"drive", "overdrive"}, {"boost", "overdrive"}, {"comp", "squeeze"},
    {"compressor", "squeeze"}, {"noise_gate", "gate"}, {"delay", "echo"},      {"reverb", "hall"},
    {"trem", "tremolo"},       {"eq", "graphic_eq"}};

const PedalKind* exact_kind(std::string_view name) {
  for (const PedalKind& k : kKinds) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

}  // namespace

std::span<const PedalKind> pedal_kinds() { return kKinds; }

// Real names are tried before aliases, so an alias spelled like a kind would never be reached.
// "reverb" misses the first search, matches an alias and returns the "hall" entry. The buffer is
// declared here because the key may view it and has to stay valid through both searches.
const PedalKind* pedal_kind(std::string_view text) {
  KindKey buf;
  const std::string_view key = fold_kind_name(text, buf);
  if (const PedalKind* k = exact_kind(key)) return k;
  for (const auto& [alias, name] : kAliases) {
    if (alias == key) return exact_kind(name);
  }
  return nullptr;
}

// Limits apply on reading, and the slot keeps what it stored: an overdrive "drive" of 14 reads as
// 10, and a missing one as 4. If the kind or the knob is unknown there are no limits to apply, so
// the stored value comes back unclamped, or 0 when there is none.
double pedal_knob_value(const Slot& slot, std::string_view knob) {
  const auto it = slot.values.find(knob);
  if (const PedalKind* kind = pedal_kind(slot.kind)) {
    for (const PedalKnob& k : kind->knobs) {
      if (k.name == knob) return std::clamp(it != slot.values.end() ? it->second : k.def, k.min, k.max);
    }
  }
  return it != slot.values.end() ? it->second : 0.0;
}

// Compares slot.kind exactly, unlike pedal_kind: an alias such as "od" matches no branch and gives
// the empty pair. The string returned names a device, which can differ from the slot's word, as
// "echo" becomes "delay".
std::pair<std::string, ParamMap> pedal_build(const Slot& slot) {
  // Every knob is read through this, so the formulas below can rely on the table's ranges. A
  // misspelled knob name would not fail but quietly read as 0.
  const auto k = [&](std::string_view knob) { return pedal_knob_value(slot, knob); };
  const std::string_view kind = slot.kind;
  if (kind == "overdrive")
    return {"overdrive", {{"drive", k("drive")}, {"tone", k("tone")}, {"level", k("level")}}};
  if (kind == "fuzz") return {"fuzz", {{"fuzz", k("fuzz")}, {"tone", k("tone")}, {"level", k("level")}}};
  if (kind == "graphic_eq")
    return {"graphic_eq", {{"low", k("low")}, {"mid", k("mid")}, {"high", k("high")}}};
  if (kind == "squeeze") {
    // One knob moves three settings together, with s running from 0 to 1. At the default 5, s is
    // 0.5: threshold -22 dB, ratio 6 and 7 dB of makeup before the level knob is added. At 10 they
    // reach -40 dB, 8 and 14 dB.
    const double s = k("sustain") / 10.0;
    return {"compressor",
            {{"threshold_db", -4.0 - 36.0 * s},
             {"ratio", 4.0 + 4.0 * s},
             {"attack_ms", k("attack")},
             {"release_ms", 180.0},
             {"knee_db", 8.0},
             {"makeup_db", 14.0 * s + k("level")},
             {"mix", 1.0}}};
  }
  if (kind == "gate") {
    return {"gate",
            {{"threshold_db", k("threshold")},
             {"range_db", -70.0},
             {"attack_ms", 0.5},
             {"hold_ms", 25.0},
             {"release_ms", k("release")}}};
  }
  if (kind == "chorus") {
    // Depth turns from percent into milliseconds, 100 % being 6 ms: the default 40 gives 2.4. Even
    // the full 6 ms stays below the fixed 9 ms delay.
    return {"chorus",
            {{"rate_hz", k("rate")},
             {"depth_ms", k("depth") * 6.0 / 100.0},
             {"delay_ms", 9.0},
             {"feedback", 0.0},
             {"mix", k("mix") / 100.0}}};
  }
  if (kind == "phaser") {
    // Percent knobs become fractions. Feedback tops out at 90 in the table, so it stays at 0.9 or
    // less.
    return {"phaser",
            {{"stages", 4.0},
             {"rate_hz", k("rate")},
             {"sync", 0.0},
             {"depth", k("depth") / 100.0},
             {"feedback", k("feedback") / 100.0},
             {"center_hz", 900.0},
             {"spread", 60.0},
             {"mix", 0.5}}};
  }
  if (kind == "flanger") {
    return {"flanger",
            {{"delay_ms", 3.0},
             {"rate_hz", k("rate")},
             {"sync", 0.0},
             {"depth", k("depth") / 100.0},
             {"feedback", k("feedback") / 100.0},
             {"through_zero", 0.0},
             {"spread", 40.0},
             {"mix", 0.5}}};
  }
  if (kind == "tremolo") {
    return {"tremolo",
            {{"rate_hz", k("rate")},
             {"sync", 0.0},
             {"depth", k("depth") / 100.0},
             {"shape", 0.0},
             {"phase", 0.0},
             {"smooth_ms", 2.0},
             {"mix", 1.0}}};
  }
  if (kind == "echo") {
    // Time passes through in milliseconds, while feedback and mix are scaled to fractions: the
    // defaults give 380, 0.3 and 0.2.
    return {"delay",
            {{"time_ms", k("time")},
             {"sync", 0.0},
             {"feedback", k("feedback") / 100.0},
             {"low_cut", 120.0},
             {"high_cut", 5500.0},
             {"mix", k("mix") / 100.0},
             {"style", 1.0},
             {"width", 1.2}}};
  }
  if (kind == "hall") {
    // Decay is already in seconds and goes through unscaled; size and mix are divided, so the
    // defaults 45 and 18 become 0.45 and 0.18.
    return {"reverb",
            {{"size", k("size") / 100.0},
             {"decay_s", k("decay")},
             {"mix", k("mix") / 100.0},
             {"algo", 2.0},
             {"low_cut", 180.0},
             {"high_cut", 9000.0},
             {"predelay_ms", 18.0}}};
  }
  // The empty device name is the signal pedal_chain_build tests to skip the slot.
  return {};
}

// The result can be shorter than the slots, since those without a device are left out. Match
// entries to slots by id, not by index.
std::vector<PedalDevice> pedal_chain_build(std::span<const Slot> slots, float rate, uint32_t max_block) {
  std::vector<PedalDevice> out;
  out.reserve(4);
  for (const Slot& slot : slots) {
    // From here on kind is the device name from pedal_build, which is why the squeeze is
    // recognised below as "compressor".
    auto [kind, params] = pedal_build(slot);
    if (kind.empty()) continue;
    // Three kinds are devices of the rig alone and the squeeze eases the compressor it sets; the rest
    // come from the factory.
    std::unique_ptr<Device> device = kind == "overdrive"    ? drive_pedal_new(false)
                                     : kind == "fuzz"       ? drive_pedal_new(true)
                                     : kind == "graphic_eq" ? graphic_eq_pedal_new()
                                     : kind == "compressor" ? squeeze_pedal_new()
                                                            : make_device(kind);
    if (!device) continue;
    // The order matters: settle comes last because it can only start the device at its knob values
    // once set_params has delivered them.
    device->set_sample_rate(rate, max_block);
    device->set_params(params);
    device->settle();  // a pedal of a rig loaded while playing starts at its values, as the shell's devices
    // A slot that is switched off still gets its device, entered as silent and stopped (fade 0,
    // stopped true), while one that is on starts fully heard with no fade-in. The device moves
    // into the entry, which then owns it.
    out.push_back({slot.id, std::move(device), slot.on ? 1.0f : 0.0f, !slot.on});
  }
  return out;
}

}  // namespace vq::gravik
