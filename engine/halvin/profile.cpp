// The generic and fretted play profiles and the attached release and noise sounds.
#include "engine/halvin/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/dsp/common/xorshift.h"

namespace vq {

namespace {

std::optional<size_t> start(PlayContext& ctx, size_t art, size_t zone, const ShapedVelocity& sv, uint8_t note,
                            uint8_t key, uint8_t string, float offset_ms = 0.0f, float attack_ms = 0.0f) {
  VoiceStart req;
  req.articulation = art;
  req.zone = zone;
  req.velocity = sv.velocity;
  req.velocity_gain = sv.gain;
  req.offset_ms = offset_ms;
  req.attack_ms = attack_ms;
  req.delay = sv.delay;
  req.cents = sv.cents;
  req.note = note;
  req.key = key;
  req.string = string;
  return voice_start(ctx.voices, ctx.instrument.articulations, req);
}

// The considered zone of lowest cost (the earlier on ties); a transition's zone also pays 4 per semitone
// between its `from` note and the previous note.
std::optional<size_t> pick_zone(const LoadedArticulation& art, int note, uint8_t string,
                                std::optional<int> prev) {
  std::optional<size_t> best;
  int best_cost = 0;
  for (size_t i = 0; i < art.zones.size(); ++i) {
    const LoadedZone& z = art.zones[i];
    const int d = std::abs(z.root - note);
    const bool inside = note >= z.lo_key && note <= z.hi_key;
    if (!inside && d > 12) continue;
    // A zone that misses the note can still stand in up to an octave from its root, but from a
    // base of 1000. For MIDI notes a zone that holds the note costs at most 127 + 300 + 508 = 935,
    // so it beats one that does not. With root 60, note 64 costs 4 inside the keys and 1044
    // outside them.
    int cost = inside ? d : 11 * d + 1000;
    // A wrong string is a penalty, not an exclusion, so a note can still sound when its string has
    // no zone of its own.
    if (string != kNoKey && z.string != kNoKey && z.string != string) cost += 300;
    if (prev && z.from != 0xFFFF) cost += 4 * std::abs(static_cast<int>(z.from) - *prev);
    if (!best || cost < best_cost) {
      best = i;
      best_cost = cost;
    }
  }
  return best;
}

std::optional<size_t> transition_zone_pick(const LoadedArticulation& art, int note, uint8_t string,
                                           int prev) {
  return pick_zone(art, note, string, prev);
}

bool playable_on(const LoadedInstrument& inst, size_t s, int note) {
  const int open = inst.open_notes[s];
  return note >= open && note - open <= inst.frets;
}

}  // namespace

float play_random(uint32_t& x) { return static_cast<float>(xorshift_draw(x) >> 8) / 16777216.0f; }

ShapedVelocity shape_velocity(PlayContext& ctx, uint8_t velocity, bool timing) {
  const PlayParams& p = ctx.params;
  const float c = std::max(p.vel_curve, -1.0f);
  // The exponent is 2 to the power of -c, with c held to -1..1. At c = 1 velocity 64 becomes 127 *
  // sqrt(64/127), about 90; at c = -1 it becomes about 32; at 0 it stays 64.
  const float e = c <= 1.0f ? std::exp2(-c) : 0.5f;
  float v = 127.0f * std::pow(static_cast<float>(velocity) / 127.0f, e);
  if (p.humanize > 0.0f) v += (2.0f * play_random(ctx.random) - 1.0f) * 10.0f * p.humanize;
  v = std::clamp(v, 1.0f, 127.0f);
  ShapedVelocity out;
  out.velocity = v;
  out.gain = v / 127.0f * 0.45f + 0.55f;
  // At humanize 1 the start slips by up to 6 ms, 288 samples at 48 kHz, and the pitch by up to 3
  // cents either way. legato passes `timing` false, so a joined note is not delayed.
  if (timing && p.humanize > 0.0f) {
    out.delay = static_cast<uint32_t>(play_random(ctx.random) * 0.006f * p.humanize * ctx.voices.sample_rate);
    out.cents = (2.0f * play_random(ctx.random) - 1.0f) * 3.0f * p.humanize;
  }
  return out;
}

std::optional<size_t> zone_pick(const LoadedArticulation& art, int note, uint8_t string) {
  return pick_zone(art, note, string, std::nullopt);
}

// Starts one voice for each attached articulation that has zones. Noises are filtered by
// `trigger`: 0 for a fresh note after a hand jump, 1 for a wide legato move. Releases ignore it.
void attached_sounds_play(PlayContext& ctx, bool releases, uint8_t trigger, uint8_t note, uint8_t string,
                          float velocity, float gain) {
  if (gain <= 0.0005f) return;
  const auto& lists = releases ? ctx.instrument.release_for : ctx.instrument.noise_for;
  if (ctx.articulation >= lists.size() || lists[ctx.articulation].empty()) return;
  for (size_t j : lists[ctx.articulation]) {
    const LoadedArticulation& a = ctx.instrument.articulations[j];
    if (a.zones.empty()) continue;
    if (!releases && a.on != trigger) continue;
    size_t zone = 0;
    if (a.zones.size() > 1) {
      int best = 0;
      for (size_t i = 0; i < a.zones.size(); ++i) {
        int cost = std::abs(a.zones[i].root - note);
        if (string != kNoKey && a.zones[i].string != kNoKey && a.zones[i].string != string) cost += 200;
        if (i == 0 || cost < best) {
          best = cost;
          zone = i;
        }
      }
    }
    const LoadedZone& z = a.zones[zone];
    const uint8_t plays = (note >= z.lo_key && note <= z.hi_key) ? note : z.root;
    ShapedVelocity sv;
    sv.velocity = velocity;
    sv.gain = gain;
    start(ctx, j, zone, sv, plays, kNoKey, string);
  }
}

void GenericProfile::note_on(PlayContext& ctx, uint8_t, uint8_t note, uint8_t velocity) {
  const auto& arts = ctx.instrument.articulations;
  if (ctx.articulation >= arts.size()) return;
  const auto zone = zone_pick(arts[ctx.articulation], note);
  if (!zone) return;
  // The zone is found first, so a note without one leaves sounding voices alone. The key's old
  // voices are faded before the new one starts, or this loop would catch the new one too.
  for (SampledVoice& v : ctx.voices.voices) {
    if (v.active && !v.retired && v.key == note) {
      voice_fade(v, ctx.voices.sample_rate, 25.0f);
      v.held = false;
    }
  }
  const ShapedVelocity sv = shape_velocity(ctx, velocity, true);
  start(ctx, ctx.articulation, *zone, sv, note, note, kNoKey);
}

void GenericProfile::note_off(PlayContext& ctx, uint8_t, uint8_t note) {
  bool sounded = false;
  for (SampledVoice& v : ctx.voices.voices) {
    if (!v.active || v.retired || !v.held || v.key != note) continue;
    v.held = false;
    if (kind_is_one_shot(v.kind)) continue;
    voice_release(v, ctx.voices.sample_rate, ctx.params.release_ms);
    if (sounded) continue;
    sounded = true;
    // The release sound follows the voice's own articulation, since the selection may have changed
    // while the key was down; the selected one serves when the voice's own has no releases. The
    // copy shares the pool and random state by reference.
    PlayContext inner{ctx.instrument, ctx.voices, ctx.params, ctx.random, ctx.articulation, ctx.now};
    if (v.articulation < ctx.instrument.release_for.size() &&
        !ctx.instrument.release_for[v.articulation].empty())
      inner.articulation = v.articulation;
    attached_sounds_play(inner, true, 0, v.note, kNoKey, 64.0f, ctx.params.release_noise);
  }
}

void FrettedProfile::reset() {
  for (StringState& s : strings_) s = StringState{};
  last_note_on_ = 0;
  hand_fret_ = 3.0f;
}

// Pool slots are reused, so an index alone may point at another note. The stored serial tells
// whether the slot still holds this string's voice, and a voice already fading counts as gone.
bool FrettedProfile::ringing(const PlayContext& ctx, const StringState& s) const {
  if (s.voice == 0xFFFF || s.voice >= kSampledVoices) return false;
  const SampledVoice& v = ctx.voices.voices[s.voice];
  return v.active && !v.retired && v.serial == s.serial && v.fade_level >= 1.0f;
}

void FrettedProfile::note_on(PlayContext& ctx, uint8_t channel, uint8_t note, uint8_t velocity) {
  const LoadedInstrument& inst = ctx.instrument;
  const size_t count = std::min<uint64_t>(inst.string_count, 8);
  const auto& arts = inst.articulations;
  const float rate = ctx.voices.sample_rate;

  bool chord = false;
  if (last_note_on_ != 0) {
    const uint64_t since = ctx.now > last_note_on_ ? ctx.now - last_note_on_ : 0;
    // Notes less than 30 ms apart, 1440 samples at 48 kHz, form a chord: they spread over the
    // strings and do not start legato.
    chord = static_cast<double>(since) < 0.030 * rate;
  }
  // 0 means no note yet, so a note at time 0 is stored as 1.
  last_note_on_ = ctx.now == 0 ? 1 : ctx.now;

  std::optional<size_t> chosen;
  // Channel 0 takes the highest string index: with six strings it gives 5, and channel 5 gives 0.
  // string_lock counts the same way from 1. If that string cannot reach the note, `chosen` stays
  // empty and the search below decides.
  if (ctx.params.chan_strings && channel < count) {
    const size_t s = count - 1 - channel;
    if (playable_on(inst, s, note)) chosen = s;
  } else if (ctx.params.string_lock >= 1 && ctx.params.string_lock <= count) {
    const size_t s = count - ctx.params.string_lock;
    if (playable_on(inst, s, note)) chosen = s;
  }
  if (!chosen) {
    // The cheapest string wins, the lower index on ties. With the hand at fret 3 and strings open
    // at 40 and 45, note 47 costs 0.12 * 7 + 4 = 4.84 on the first and 0.12 * 2 + 1 = 1.24 on the
    // second.
    float best = 0.0f;
    for (size_t s = 0; s < count; ++s) {
      if (!playable_on(inst, s, note)) continue;
      const int fret = note - inst.open_notes[s];
      float cost = 0.12f * static_cast<float>(fret) +
                   (fret == 0 ? 1.0f : std::fabs(static_cast<float>(fret) - hand_fret_));
      const StringState& st = strings_[s];
      if (ringing(ctx, st)) {
        // A released tail is cheap to cut, a string already used in this chord is nearly barred,
        // and a sounding note within five semitones draws the new one to its string so that legato
        // can join them.
        if (!st.sounding)
          cost += 0.5f;
        else if (chord)
          cost += 50.0f;
        else if (ctx.params.legato && note != st.note && std::abs(note - st.note) <= 5)
          cost -= 2.0f;
        else
          cost += 6.0f;
      }
      if (!chosen || cost < best) {
        chosen = s;
        best = cost;
      }
    }
  }
  // No string reaches the note, so it plays without one. strings_ knows nothing of such a voice;
  // the last loop of note_off finds it by its key and missing string.
  if (!chosen) {
    if (ctx.articulation >= arts.size()) return;
    const auto zone = zone_pick(arts[ctx.articulation], note);
    if (!zone) return;
    const ShapedVelocity sv = shape_velocity(ctx, velocity, true);
    start(ctx, ctx.articulation, *zone, sv, note, note, kNoKey);
    return;
  }
  const size_t s = *chosen;
  StringState& st = strings_[s];
  const bool art_ok = ctx.articulation < arts.size() && !kind_is_one_shot(arts[ctx.articulation].kind);
  if (art_ok && ctx.params.legato && st.sounding && ringing(ctx, st) && st.articulation == ctx.articulation &&
      note != st.note && std::abs(note - st.note) <= 5 && !chord) {
    // Four notes fit under the sounding one. When full, a b c d becomes b c d, and the note being
    // left then goes on top for note_off to return to.
    if (st.held_count == 4) {
      for (size_t i = 0; i + 1 < 4; ++i) st.held[i] = st.held[i + 1];
      st.held_count = 3;
    }
    st.held[st.held_count++] = {st.note, st.velocity};
    legato(ctx, s, note, velocity);
    return;
  }
  st.held_count = 0;
  if (ringing(ctx, st)) {
    SampledVoice& old = ctx.voices.voices[st.voice];
    voice_fade(old, rate, 8.0f);
    old.held = false;
  }
  std::optional<size_t> zone;
  if (ctx.articulation < arts.size()) zone = zone_pick(arts[ctx.articulation], note, static_cast<uint8_t>(s));
  if (!zone) {
    st = StringState{};
    return;
  }
  const int fret = playable_on(inst, s, note) ? note - inst.open_notes[s] : 0;
  if (fret != 0) {
    // Must run before hand_fret_ is updated below. From fret 3 to 8 the jump is 5, so the default
    // fret_noise gives 5/7 * 0.4 * 0.6, about 0.17. Open strings neither make this noise nor move
    // the hand.
    const float h = std::fabs(static_cast<float>(fret) - hand_fret_);
    if (h >= 3.0f) {
      attached_sounds_play(ctx, false, 0, note, static_cast<uint8_t>(s), 64.0f,
                           std::min(h / 7.0f, 1.0f) * ctx.params.fret_noise * 0.6f);
    }
  }
  const ShapedVelocity sv = shape_velocity(ctx, velocity, true);
  const auto started =
      start(ctx, ctx.articulation, *zone, sv, note, note, static_cast<uint8_t>(s), 0.0f, 0.0f);
  st.voice = started ? static_cast<uint16_t>(*started) : 0xFFFF;
  st.serial = started ? ctx.voices.voices[*started].serial : 0;
  st.note = note;
  st.velocity = velocity;
  st.sounding = true;
  st.articulation = static_cast<uint16_t>(ctx.articulation);
  if (fret != 0) hand_fret_ = static_cast<float>(fret);
}

// Carries a string from its sounding note to another by a recorded transition, else a glide of the
// ringing voice, else a softened new start. The caller has already pushed or popped the held note,
// and st.note must still be the note being left.
void FrettedProfile::legato(PlayContext& ctx, size_t s, uint8_t note, uint8_t velocity) {
  const LoadedInstrument& inst = ctx.instrument;
  const auto& arts = inst.articulations;
  StringState& st = strings_[s];
  const float rate = ctx.voices.sample_rate;
  const int interval = static_cast<int>(note) - st.note;
  // 0 is a rise of one or two semitones, 1 the same note or a fall of up to two, 2 anything wider:
  // 64 to 62 gives 1, 64 to 67 gives 2.
  const uint8_t wanted = (interval >= -2 && interval <= 2) ? (interval <= 0 ? 1 : 0) : 2;

  std::optional<size_t> best_art, best_zone;
  int best_rank = 0;
  if (st.articulation < inst.legato_for.size()) {
    for (size_t j : inst.legato_for[st.articulation]) {
      const auto zone = transition_zone_pick(arts[j], note, static_cast<uint8_t>(s), st.note);
      if (!zone) continue;
      const uint8_t via = arts[j].via;
      // Lower is better: the wanted value, then 3, which suits any interval, then for a small step
      // the opposite direction. Rank 3 is still used if nothing better has a zone, and ties keep
      // the first listed.
      int rank = 3;
      if (via == wanted)
        rank = 0;
      else if (via == 3)
        rank = 1;
      else if (wanted != 2 && via != 2)
        rank = 2;
      if (!best_art || rank < best_rank) {
        best_art = j;
        best_zone = zone;
        best_rank = rank;
      }
    }
  }
  if (playable_on(inst, s, note) && note != inst.open_notes[s])
    hand_fret_ = static_cast<float>(note - inst.open_notes[s]);

  const uint8_t string = static_cast<uint8_t>(s);
  if (best_art) {
    if (ringing(ctx, st)) {
      SampledVoice& old = ctx.voices.voices[st.voice];
      voice_fade(old, rate, 10.0f);
      old.held = false;
    }
    const ShapedVelocity sv = shape_velocity(ctx, velocity, false);
    const auto started = start(ctx, *best_art, *best_zone, sv, note, note, string, 0.0f, 2.0f);
    if (wanted == 2) attached_sounds_play(ctx, false, 1, note, string, 64.0f, ctx.params.fret_noise * 0.5f);
    st.voice = started ? static_cast<uint16_t>(*started) : 0xFFFF;
    st.serial = started ? ctx.voices.voices[*started].serial : 0;
  } else if (ringing(ctx, st) && ctx.params.slide_ms >= 1.0f) {
    SampledVoice& v = ctx.voices.voices[st.voice];
    // From the rate of the voice's note, not where a slide still under way has got to.
    v.target_rate = v.target_rate * std::pow(2.0, (static_cast<double>(note) - v.note) / 12.0);
    // Multiplying by this factor slide_ms * rate / 1000 times takes the rate to its target; 50 ms
    // at 48 kHz is 2400 steps. The branch asks for at least 1 ms, which keeps the divisor well
    // above zero.
    v.rate_step = std::pow(v.target_rate / v.rate, 1.0 / (ctx.params.slide_ms * 0.001 * rate));
    // Set only after target_rate, which needs the old note. The voice keeps its slot and serial,
    // so the string's record of it stays valid.
    v.note = note;
    v.key = note;
    if (interval < -2 || interval > 2)
      attached_sounds_play(ctx, false, 1, note, string, 64.0f, ctx.params.fret_noise * 0.5f);
  } else {
    if (ringing(ctx, st)) {
      SampledVoice& old = ctx.voices.voices[st.voice];
      voice_fade(old, rate, 10.0f);
      old.held = false;
    }
    std::optional<size_t> zone;
    if (st.articulation < arts.size()) zone = zone_pick(arts[st.articulation], note, string);
    if (!zone) return;
    ShapedVelocity sv = shape_velocity(ctx, velocity, false);
    sv.gain *= 0.8f;
    // Starting 25 ms into the sample, with an 8 ms attack and 0.8 of the gain, softens the onset
    // so that the note sounds joined rather than struck anew.
    const auto started = start(ctx, st.articulation, *zone, sv, note, note, string, 25.0f, 8.0f);
    st.voice = started ? static_cast<uint16_t>(*started) : 0xFFFF;
    st.serial = started ? ctx.voices.voices[*started].serial : 0;
  }
  st.note = note;
  st.velocity = velocity;
  st.sounding = true;
}

void FrettedProfile::note_off(PlayContext& ctx, uint8_t, uint8_t note) {
  const LoadedInstrument& inst = ctx.instrument;
  const size_t count = std::min<uint64_t>(inst.string_count, 8);
  for (size_t s = 0; s < count; ++s) {
    StringState& st = strings_[s];
    if (st.sounding && st.note == note) {
      // With 60 held and 62 played over it, releasing 62 pops 60 and goes back to it. If the
      // string no longer rings, the rest of the stack is dropped and the string ends.
      if (ctx.params.legato && st.held_count > 0) {
        const auto back = st.held[--st.held_count];
        if (ringing(ctx, st) && playable_on(inst, s, back[0])) {
          legato(ctx, s, back[0], back[1]);
          return;
        }
      }
      st.held_count = 0;
      st.sounding = false;
      if (ringing(ctx, st)) {
        SampledVoice& v = ctx.voices.voices[st.voice];
        v.held = false;
        if (kind_is_one_shot(v.kind)) return;
        voice_release(v, ctx.voices.sample_rate, ctx.params.release_ms);
        PlayContext inner{ctx.instrument, ctx.voices, ctx.params, ctx.random, st.articulation, ctx.now};
        attached_sounds_play(inner, true, 0, st.note, static_cast<uint8_t>(s), st.velocity,
                             ctx.params.release_noise);
      }
      return;
    }
    // A key let go beneath the sounding note just leaves the stack, so legato will not return to
    // it; the string sounds on.
    for (size_t i = 0; i < st.held_count; ++i) {
      if (st.held[i][0] != note) continue;
      for (size_t k = i; k + 1 < st.held_count; ++k) st.held[k] = st.held[k + 1];
      --st.held_count;
      return;
    }
  }
  for (SampledVoice& v : ctx.voices.voices) {
    if (!v.active || v.retired || !v.held || v.key != note || v.string < 128) continue;
    v.held = false;
    voice_release(v, ctx.voices.sample_rate, ctx.params.release_ms);
  }
}

}  // namespace vq
