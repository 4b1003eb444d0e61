// Fenwyr auditions, served in place without the dispatcher.
#include "panels/commands/fenwyr_audition.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/fenwyr/audition.h"
#include "engine/fenwyr/fenwyr_state.h"
#include "engine/fenwyr/progressions.h"
#include "engine/fenwyr/theory.h"
#include "panels/commands/commands.h"

namespace vq {

namespace {

// Stands in only when "velocity" is absent or not a number; a number outside 1 to 127 is clamped
// instead.
constexpr unsigned kDefaultVelocity = 100;
constexpr int kLastSlot = 23;
constexpr double kListChordBeats = 4.0;
constexpr double kStepShortening = 0.05;
// A chord of 0.12 beats would shrink to 0.07, so it is held for 0.1 instead.
constexpr double kShortestStep = 0.1;
constexpr size_t kMostSteps = 32;
constexpr const char* kGiveSomething = "give slot, chord, progression or chords";

// Null both for arguments that are not an object and for a missing key, so callers test one
// pointer. The result points into `args` and lives no longer than it.
const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

uint8_t audition_velocity(const Json& args) {
  const Json* v = member(args, "velocity");
  if (!v || !v->is_number()) return kDefaultVelocity;
  // Clamped while still a double, so a huge number never reaches the cast; the fraction is then
  // cut, so 90.7 gives 90 and 0 gives 1.
  return static_cast<uint8_t>(std::clamp(v->get<double>(), 1.0, 127.0));
}

// Stop-all, one step per chord (the first 32) laid end to end, then the start.
void play_list(FenwyrShared& device, uint8_t velocity, const std::vector<TimedChord>& chords) {
  audition_push(device, AuditionMsg::stop_all());
  double start = 0.0;
  for (size_t i = 0; i < chords.size() && i < kMostSteps; ++i) {
    const double length = std::max(chords[i].beats - kStepShortening, kShortestStep);
    audition_push(device, AuditionMsg::add_step(velocity, static_cast<float>(start),
                                                static_cast<float>(length), chord_tones(chords[i].chord)));
    // Advances by the full beats, not the shortened length: three chords of 4 beats start at 0, 4
    // and 8 and each lasts 3.95.
    start += chords[i].beats;
  }
  audition_push(device, AuditionMsg::start_progression());
}

// An exact match anywhere in the library wins over a partial one, so a short name stays reachable
// even when an earlier, longer name contains it.
const Progression* find_progression(const std::string& text) {
  const std::string folded = fenwyr::fold_name(text);
  const auto& library = progressions();
  for (const Progression& p : library) {
    if (fenwyr::fold_name(p.name) == folded) return &p;
  }
  // The first name in library order that contains the text wins. Text that folds to nothing is
  // contained in every name and so picks the first entry.
  for (const Progression& p : library) {
    if (fenwyr::fold_name(p.name).find(folded) != std::string::npos) return &p;
  }
  return nullptr;
}

// Everything after the device was found; the caller asks for processing whatever happened here.
void serve(PanelContext& ctx, FenwyrShared& device, const Json& args) {
  const DeviceSnapshot snapshot = snapshot_copy(ctx);
  const uint8_t velocity = audition_velocity(args);
  // Reaches only the slot and single-chord messages; a progression or chord list ignores it.
  const Json* on_arg = member(args, "on");
  // An "on" that is not a boolean counts as true.
  const bool on = on_arg && on_arg->is_boolean() ? on_arg->get<bool>() : true;

  // Stop and slot come before the key is read, so a bad key argument cannot block them. The first
  // request that matches ends the call: with both a slot and a chord, only the slot plays.
  if (args.is_object()) {
    if (const Json* stop = member(args, "stop"); stop && stop->is_boolean() && stop->get<bool>()) {
      audition_push(device, AuditionMsg::stop_all());
      return;
    }
    if (const Json* slot = member(args, "slot"); slot && slot->is_number()) {
      const double rounded = std::round(slot->get<double>());  // halves away from zero
      // Slots count from 0: -3 plays slot 0, 22.5 rounds to 23 and 99 is held at 23.
      const int k = static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(kLastSlot)));
      audition_push(device, AuditionMsg::slot_audition(static_cast<uint8_t>(k), velocity, on));
      return;
    }
  }

  ArgKey given = arg_key(args);
  if (given.error) {
    set_status_error(ctx, std::move(*given.error));
    return;
  }
  // Without a key in the arguments, chords are read in the key the device's own snapshot gives.
  Key key = given.key ? *given.key : key_from_params(snapshot.params, fenwyr_state_from_json(snapshot.state));

  if (!args.is_object()) {
    set_status_error(ctx, kGiveSomething);
    return;
  }

  if (const Json* chord = member(args, "chord"); chord && chord->is_string()) {
    const Result<Chord> parsed = parse_chord_any(chord->get_ref<const std::string&>(), key);
    if (!parsed) {
      set_status_error(ctx, parsed.error());
      return;
    }
    audition_push(device, AuditionMsg::chord_audition(velocity, chord_tones(*parsed), on));
    return;
  }

  if (const Json* name = member(args, "progression"); name && name->is_string()) {
    const std::string& text = name->get_ref<const std::string&>();
    const Progression* found = find_progression(text);
    if (!found) {
      set_status_error(ctx, "no progression '" + text + "'");
      return;
    }
    // The key is replaced only once the name is found, and the chords are then built from the new
    // one.
    key = relative_key_for_scale(static_cast<int>(found->key.scale), key);
    play_list(device, velocity, progression_chords(*found, key));
    return;
  }

  const Json* list = member(args, "chords");
  if (!list || !list->is_array()) {
    set_status_error(ctx, kGiveSomething);
    return;
  }
  // The whole list is parsed before anything is pushed, so one bad chord, even past the 32 that
  // would play, leaves the current sound alone.
  std::vector<TimedChord> chords;
  for (const Json& item : *list) {
    // Skipped items take no time: in a list of chord, number, chord, the second chord starts at
    // beat 4.
    if (!item.is_string()) continue;
    Result<Chord> parsed = parse_chord_any(item.get_ref<const std::string&>(), key);
    if (!parsed) {
      set_status_error(ctx, parsed.error());
      return;
    }
    chords.push_back({std::move(*parsed), kListChordBeats});
  }
  play_list(device, velocity, chords);
}

}  // namespace

void fenwyr_audition(PanelContext& ctx, const Json& args) {
  // The shared pointer keeps the device alive until the messages are pushed, even if the registry
  // lets go of it meanwhile.
  const std::shared_ptr<FenwyrShared> device = FenwyrRegistry::global().find(ctx.meter.get());
  if (!device) {
    set_status_error(ctx, "Fenwyr is not running yet");
    return;
  }
  serve(ctx, *device, args);
  ctx.store.request_process();
}

}  // namespace vq
