// The pitch-correction engine: parameters, note targeting, the per-sample process and the device.
#include "engine/dsp/vocal/tune.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/common/levels.h"
#include "engine/dsp/vocal/shifter_steps.h"
#include "engine/param_binding.h"
#include "engine/util/saturate.h"

namespace vq {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Semitones above the key note, which is itself 0. tune_apply moves them to the key: kMajor with
// key 2 gives the classes 2, 4, 6, 7, 9, 11 and 1.
constexpr uint8_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
constexpr uint8_t kMinor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr uint8_t kChromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kDorian[] = {0, 2, 3, 5, 7, 9, 10};
constexpr uint8_t kPhrygian[] = {0, 1, 3, 5, 7, 8, 10};
constexpr uint8_t kLydian[] = {0, 2, 4, 6, 7, 9, 11};
constexpr uint8_t kMixolydian[] = {0, 2, 4, 5, 7, 9, 10};
constexpr uint8_t kLocrian[] = {0, 1, 3, 5, 6, 8, 10};
constexpr uint8_t kMajorPentatonic[] = {0, 2, 4, 7, 9};
constexpr uint8_t kMinorPentatonic[] = {0, 3, 5, 7, 10};
constexpr uint8_t kBlues[] = {0, 3, 5, 6, 7, 10};
constexpr uint8_t kHarmonicMinor[] = {0, 2, 3, 5, 7, 8, 11};
constexpr uint8_t kMelodicMinor[] = {0, 2, 3, 5, 7, 9, 11};

// The position in this table is the value of the scale parameter, so entries can't be reordered:
// tune_apply indexes it directly, reads 2 as the chromatic fallback for the project scale and
// treats 13 as custom. Custom has no intervals because its notes come from the twelve note rows.
constexpr TuneScale kScales[] = {
    {"major", "Major", kMajor},
    {"minor", "Minor", kMinor},
    {"chromatic", "Chromatic", kChromatic},
    {"dorian", "Dorian", kDorian},
    {"phrygian", "Phrygian", kPhrygian},
    {"lydian", "Lydian", kLydian},
    {"mixolydian", "Mixolydian", kMixolydian},
    {"locrian", "Locrian", kLocrian},
    {"major_pentatonic", "Major pentatonic", kMajorPentatonic},
    {"minor_pentatonic", "Minor pentatonic", kMinorPentatonic},
    {"blues", "Blues", kBlues},
    {"harmonic_minor", "Harmonic minor", kHarmonicMinor},
    {"melodic_minor", "Melodic minor", kMelodicMinor},
    {"custom", "Custom", {}},
};

constexpr const auto& kRows = kTuneRows;
consteval size_t row(std::string_view name) { return tune_row(name); }
static_assert(row("note_b") == row("note_c") + 11, "the custom-scale rows run C to B");
// The project key and scale, which only the map carries, after the catalog rows.
constexpr size_t kProjectKey = kTuneProjectKey;
constexpr size_t kProjectScale = kTuneProjectScale;

// The map's value for `name`, or `fallback` when it is absent or not finite.
double get(const ParamMap& m, std::string_view name, double fallback) {
  const auto it = m.find(name);
  if (it == m.end() || !std::isfinite(it->second)) return fallback;
  return it->second;
}

// The remainder in C++ takes the sign of the dividend, so -1 % 12 is -1; adding 12 and reducing
// again gives 11. Note candidates below 0 depend on this.
inline int mod12(int v) { return ((v % 12) + 12) % 12; }

// Ramps from 0 to 1 with a flat slope at both ends, so the onset ramps built on it start and stop
// without a kink: 0.25 gives 0.156, 0.5 gives 0.5.
inline float smoothstep_clamped(float x) {
  const float s = std::clamp(x, 0.0f, 1.0f);
  return (3.0f - 2.0f * s) * s * s;
}

// Smallest power of two from 8192 up that holds 0.3 s, capped at 2^30: 48000 Hz wants about 14400
// samples and gets 16384. It must be a power of two because ring positions are wrapped with a mask
// of length minus 1.
uint64_t ring_length_for(float rate) {
  const uint64_t want = saturate_cast<uint64_t>(std::floor(0.3 * static_cast<double>(rate)));
  uint64_t n = 8192;
  while (n < want && n < (uint64_t{1} << 30)) n <<= 1;
  return n;
}

// Forgets the note and its history. With median_set false, the next call of tune_note_target fills
// all three median places with its first reading, so no zero takes part in the choice of note.
void clear_note_state(TuneEngine& e) {
  e.has_note = false;
  e.note = 0;
  e.correction = 0.0f;
  e.note_time = 0.0f;
  e.slow_average = 0.0f;
  e.slow_deviation = 0.0f;
  e.vibrato_band = 0.0f;
  e.vibrato_phase = 0.0f;
  e.median = {};
  e.median_set = false;
  e.detected_pitch = 0.0f;
  e.target_pitch = 0.0f;
  e.total_shift = 0.0f;
  e.tolerance_hold = false;
}

// Puts a TuneEngine behind the Device interface. Each way of changing values first stores them in
// bound_ and then has apply() derive the whole engine state again, because the note mask, for one,
// depends on several rows at once.
class TuneDevice final : public Device {
 public:
  explicit TuneDevice(TuneEngine engine)
      : engine_(std::move(engine)), bound_("tune", kRows, ParamPolicy::FiniteOrDefault) {
    // Moving either between values stops the shifter each time the look-ahead changes, so their changes
    // arrive as one map.
    bound_.decline(row("mode"));
    bound_.decline(row("voice"));
  }

  void set_sample_rate(float rate, uint32_t max_block) override {
    (void)max_block;
    tune_set_sample_rate(engine_, rate);
  }
  void set_params(const ParamMap& params) override {
    bound_.read(params);
    // Both are read afresh from each map, so a map without a project key takes back the one given
    // before.
    project_key_ = get(params, "_pkey", -1.0);
    project_scale_ = get(params, "_pscale", 2.0);
    apply();
  }
  bool set_param(uint64_t index, double value) override;
  // The project key stays as the last map gave it.
  bool set_values(std::span<const double> values) override {
    bound_.assign(values);
    apply();
    return true;
  }
  void process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) override {
    tune_process(engine_, left, right, ctx);
  }
  void reset() override { tune_reset(engine_); }
  void settle() override { tune_settle(engine_); }
  uint32_t latency() const override {
    return static_cast<uint32_t>(
        std::min<uint64_t>(tune_latency(engine_), std::numeric_limits<uint32_t>::max()));
  }
  std::shared_ptr<Tap> tap() const override { return tune_tap(engine_); }

 private:
  TuneEngine engine_;
  // Everything the bound values and the project key feed. Audio thread; no allocation.
  void apply();

  ParamBinding bound_;  // the row's values, as last applied
  // The map's project key and scale as the engine reads them (-1: none; 2: chromatic).
  double project_key_ = -1.0;
  double project_scale_ = 2.0;
};

}  // namespace

std::span<const TuneScale> tune_scales() { return kScales; }

// Offset of the tuning grid in semitones. A reference of 442 Hz gives 0.079, and 10 cents of
// detune add 0.1. The reference is limited to 400 to 480 Hz before the logarithm, which keeps its
// argument positive.
float tune_grid_offset(double reference_hz, double detune_cents) {
  return static_cast<float>(12.0 * std::log2(std::clamp(reference_hz, 400.0, 480.0) / 440.0) +
                            0.01 * detune_cents);
}

// Builds an engine that can run before any parameters arrive: C major mask, 48000 Hz. The tap and
// meters have to exist before tune_set_sample_rate, which dereferences the tap.
TuneEngine tune_new() {
  TuneEngine e;
  shifter::build_interp_table(e.interp);
  e.tracker = pitch_tracker_new();
  e.scratch.assign(TuneEngine::kScratch, 0.0f);
  auto [meters, tap] = Tap::with_meters(4, 0);
  e.meters = std::move(meters);
  e.tap = std::move(tap);
  for (int k = 0; k < 3; ++k) e.meters[k].hold_last_value();
  e.note_mask = {};
  for (uint8_t iv : kMajor) e.note_mask[iv] = 1;
  tune_set_sample_rate(e, 48000.0f);
  return e;
}

// Main-thread work, since the rings are allocated here. The reset comes last because it derives
// the start of the counter from the new ring_mask. The tracker range set here holds until the next
// tune_apply puts in the one of the chosen voice.
void tune_set_sample_rate(TuneEngine& e, float sample_rate) {
  e.sample_rate = sample_rate;
  const uint64_t n = ring_length_for(sample_rate);
  e.ring_left.assign(n, 0.0f);
  e.ring_right.assign(n, 0.0f);
  e.ring_mono.assign(n, 0.0f);
  e.ring_mask = n - 1;
  pitch_tracker_set_sample_rate(e.tracker, sample_rate);
  pitch_tracker_set_range(e.tracker, 90.0f, 720.0f);
  meters_set_rate(e.meters, *e.tap, sample_rate);
  tune_reset(e);
}

namespace {

// Every parameter the engine uses, from `g(index, fallback)`: a catalog row, kProjectKey or kProjectScale,
// reading as the fallback when absent or not finite.
template <class Get>
void tune_apply(TuneEngine& e, const Get& g) {
  const bool hard = g(row("hard_tune"), 0.0) > 0.5;
  // These four values arrive as doubles and end up as table indices or pitch classes, so each is
  // rounded and then clamped to its range.
  const int voice = std::clamp(round_saturate<int>(g(row("voice"), 1.0)), 0, 3);
  int key = std::clamp(round_saturate<int>(g(row("key"), 0.0)), 0, 11);
  int scale = std::clamp(round_saturate<int>(g(row("scale"), 0.0)), 0, 13);

  const bool follow = g(row("follow_project"), 1.0) > 0.5;
  const double pkey = g(kProjectKey, -1.0);
  // A negative project key means there is none, and the device's own key and scale stay. The
  // project scale stops at 12, so it can't select custom. Key 9 with scale 1 gives the classes 9,
  // 11, 0, 2, 4, 5 and 7.
  if (follow && pkey >= 0.0) {
    key = std::min(11, saturate_cast<int>(pkey));
    // An absent or non-finite scale reads as 2, chromatic.
    scale = std::clamp(saturate_cast<int>(g(kProjectScale, 2.0)), 0, 12);
  }

  if (scale == 13) {
    // Custom rows name absolute classes from C, so the key is not added. In the mask, 0 is never a
    // target, 1 is corrected to, and 2 can be chosen but is left uncorrected by the bypass in
    // tune_note_target.
    for (int k = 0; k < 12; ++k) {
      e.note_mask[k] = static_cast<uint8_t>(
          std::clamp(round_saturate<int>(g(row("note_c") + static_cast<size_t>(k), 1.0)), 0, 2));
    }
  } else {
    e.note_mask = {};
    for (uint8_t iv : kScales[scale].intervals) e.note_mask[mod12(iv + key)] = 1;
  }

  // Hard tune overrides four rows: with speed and humanize at 0 the time constant is 0, so the
  // correction jumps to its goal, and with vibrato at 0 the singer's own is flattened.
  if (hard) {
    e.speed_ms = 0.0f;
    e.humanize = 0.0f;
    e.vibrato = 0.0f;
    e.amount = 1.0f;
  } else {
    e.speed_ms = static_cast<float>(std::max(0.0, g(row("speed_ms"), 20.0)));
    e.humanize = static_cast<float>(std::clamp(g(row("humanize"), 0.3), 0.0, 1.0));
    e.vibrato = static_cast<float>(std::clamp(g(row("vibrato"), 1.0), 0.0, 1.0));
    e.amount = static_cast<float>(std::clamp(g(row("amount"), 1.0), 0.0, 1.0));
  }
  e.vib_depth = static_cast<float>(std::max(0.0, g(row("vib_depth"), 0.0)));
  e.vib_rate_hz = static_cast<float>(g(row("vib_rate_hz"), 5.5));
  e.vib_delay_ms = static_cast<float>(g(row("vib_delay_ms"), 350.0));

  // Tolerance, fine and detune are given in cents, while the engine works in semitones, hence the
  // factor 0.01.
  e.tolerance = static_cast<float>(0.01 * std::max(0.0, g(row("tolerance"), 0.0)));
  e.transpose = static_cast<float>(g(row("transpose"), 0.0) + 0.01 * g(row("fine"), 0.0));
  e.grid_offset = tune_grid_offset(g(row("reference_hz"), 440.0), g(row("detune"), 0.0));
  // Twelve semitones are a factor of 2, so the ratio runs from 0.5 at -12 to 2 at +12.
  e.formant_ratio = static_cast<float>(std::exp2(std::clamp(g(row("formant"), 0.0), -12.0, 12.0) / 12.0));
  e.formant_follow = g(row("formant_follow"), 0.0) > 0.5;
  e.mix = static_cast<float>(std::clamp(g(row("mix"), 1.0), 0.0, 1.0));
  e.output_gain = static_cast<float>(db_to_gain(g(row("output_db"), 0.0)));
  e.midi_target = g(row("midi_target"), 0.0) > 0.5;
  e.range_low = static_cast<float>(g(row("range_low"), 24.0));
  e.range_high = static_cast<float>(g(row("range_high"), 108.0));

  const TuneVoiceRange& range = kTuneVoiceRanges[static_cast<size_t>(voice)];
  pitch_tracker_set_range(e.tracker, range.lowest_hz, range.highest_hz);

  // Look-ahead in samples, 0 unless the mode is on. It depends on the voice and on the sample
  // rate: 10 ms at 48000 Hz would be 480 samples.
  const uint64_t lambda = g(row("mode"), 0.0) > 0.5
                              ? round_saturate<uint64_t>(static_cast<double>(range.lookahead_ms) * 0.001 *
                                                         static_cast<double>(e.sample_rate))
                              : 0;
  // The look-ahead sets how far back tune_process reads the dry signal, so the shifter can't carry
  // on across a change. An unchanged value must not stop it, as this runs for every parameter
  // edit.
  if (lambda != e.lookahead) {
    e.lookahead = lambda;
    shifter::stop(e);
  }
  e.tap->set_slot(5, static_cast<float>(e.lookahead));

  // A new instance takes its first mix and output level as they are instead of gliding from unity.
  if (!e.params_seen) {
    e.params_seen = true;
    tune_settle(e);
  }
}

bool TuneDevice::set_param(uint64_t index, double value) {
  // Before the first map the mix and output level snap to theirs; one row must not be what does it.
  if (!engine_.params_seen || !bound_.set(index, value)) return false;
  // Reached only when bound_ took the value; a refused row leaves the engine as it was.
  apply();
  return true;
}

void TuneDevice::apply() {
  // The two project indices lie past the catalog rows, so they are tested before bound_ is
  // indexed.
  tune_apply(engine_, [this](size_t i, double) {
    return i == kProjectKey ? project_key_ : i == kProjectScale ? project_scale_ : bound_[i];
  });
}

}  // namespace

// Unlike the device, this takes the project key and scale from the same array as the rows, and
// swaps in the fallback for each value that is not finite.
void tune_apply_values(TuneEngine& e, const TuneValues& values) {
  tune_apply(e, [&values](size_t index, double fallback) {
    const double v = values[index];
    return std::isfinite(v) ? v : fallback;
  });
}

// Returns the shift in semitones and advances the note state by dt seconds. The heard period
// decides only which note is chosen; the source period decides how far the correction has to move.
// Both must be above 0 because of the division and logarithm.
float tune_note_target(TuneEngine& e, float source_period, float heard_period, float dt) {
  // Pitch on the MIDI scale, where 69 is 440 Hz: a period of 100 samples at 48000 Hz is 480 Hz, or
  // 70.51.
  const float detected = 12.0f * std::log2(e.sample_rate / source_period / 440.0f) + 69.0f;
  // With the grid offset removed, whole numbers are the exact notes of the detuned grid.
  const float rel = detected - e.grid_offset;
  const float hrel = 12.0f * std::log2(e.sample_rate / heard_period / 440.0f) + 69.0f - e.grid_offset;

  if (!e.median_set) {
    e.median = {hrel, hrel, hrel};
    e.median_set = true;
  } else {
    e.median = {e.median[1], e.median[2], hrel};
  }
  const float a = e.median[0], b = e.median[1], c = e.median[2];
  // Median of three, so a single stray reading can't change the note: 60.1, 67 and 60.2 give 60.2.
  const float m = std::max(std::min(a, b), std::min(std::max(a, b), c));
  const int centre = round_saturate<int>(m);

  // Held MIDI notes replace the scale mask, in every octave; with none held, the scale applies
  // again.
  const bool midi = e.midi_target && e.held_count > 0;
  auto qualifies = [&](int i) {
    const int k = mod12(i);
    return midi ? e.class_counts[k] > 0 : e.note_mask[k] != 0;
  };
  bool have_winner = false;
  int winner = 0;
  float best = 0.0f;
  // Eleven notes either way cover each pitch class, so there is no winner only when no class
  // qualifies at all. On a tie the lower note wins, since a later one must be strictly nearer.
  for (int i = centre - 11; i <= centre + 11; ++i) {
    if (!qualifies(i)) continue;
    const float d = std::fabs(m - static_cast<float>(i));
    if (!have_winner || d < best) {
      have_winner = true;
      winner = i;
      best = d;
    }
  }

  bool has_target = true;
  int note = e.note;
  if (have_winner) {
    // The present note is kept until another is nearer by more than 0.15 semitone, which stops
    // flutter between neighbours. In a chromatic scale with note 60, a median of 60.55 keeps it
    // (0.45 + 0.15 against 0.55) and 60.6 moves to 61.
    const bool keep =
        e.has_note && ((qualifies(e.note) && std::fabs(m - static_cast<float>(winner)) + 0.15f >=
                                                 std::fabs(m - static_cast<float>(e.note))) ||
                       winner == e.note);
    if (!keep) {
      e.has_note = true;
      e.note = winner;
      e.note_time = 0.0f;
      // The averages restart at the present pitch so that the old note doesn't leak into the
      // tolerance and vibrato tests. The correction is not reset and glides on from its old value.
      e.slow_average = rel;
      e.slow_deviation = rel - static_cast<float>(winner);
      e.vibrato_band = 0.0f;
      e.tolerance_hold = false;
    }
    note = e.note;
  } else {
    // Runs once, when the last qualifying class goes away; while none qualifies, the nearest
    // semitone stands in as the note.
    if (e.has_note) {
      e.has_note = false;
      e.note_time = 0.0f;
      e.slow_average = rel;
      e.slow_deviation = rel - static_cast<float>(centre);
      e.vibrato_band = 0.0f;
      e.tolerance_hold = false;
    }
    has_target = false;
    note = centre;
  }
  const float notef = static_cast<float>(note);

  e.note_time += dt;
  // Writing the coefficient as 1 - exp(-dt / 0.15) keeps the time constant at 150 ms however far
  // apart the calls are.
  e.slow_average += (1.0f - std::exp(-dt / 0.15f)) * (rel - e.slow_average);

  // Bypass only sets the wanted correction to 0, so the present one fades out at the usual speed;
  // added vibrato and transpose still apply. The range limits have half a semitone of margin.
  const bool bypass = !has_target || (!midi && e.note_mask[static_cast<size_t>(mod12(note))] == 2) ||
                      detected < e.range_low - 0.5f || detected > e.range_high + 0.5f;

  // Leaving the hold takes a larger error than entering it, so it doesn't chatter at the edge: a
  // tolerance of 0.2 is entered at 0.2 and left above 0.33.
  const float hold_limit = e.tolerance_hold ? 1.5f * e.tolerance + 0.03f : e.tolerance;
  e.tolerance_hold = e.tolerance > 0.0f && std::fabs(notef - e.slow_average) <= hold_limit;

  const float dev = rel - notef;
  // The 2.5 Hz low-pass follows slow drift; what remains after subtracting it is smoothed at 10
  // Hz, which leaves mainly the singer's vibrato.
  e.slow_deviation += (1.0f - std::exp(static_cast<float>(-2.0 * kPi * 2.5) * dt)) * (dev - e.slow_deviation);
  e.vibrato_band += (1.0f - std::exp(static_cast<float>(-2.0 * kPi * 10.0) * dt)) *
                    ((dev - e.slow_deviation) - e.vibrato_band);

  float wanted = 0.0f;
  if (!bypass && !e.tolerance_hold) {
    // The vibrato kept is at most one semitone and fades in between 60 and 210 ms of the note, so
    // the slide into a note isn't taken for vibrato.
    const float k =
        std::clamp(e.vibrato_band * smoothstep_clamped((e.note_time - 0.06f) / 0.15f), -1.0f, 1.0f);
    // Adding the vibrato to the goal preserves it. At note 60, pitch 59.7 and no vibrato, an
    // amount of 1 wants +0.3 and an amount of 0.5 wants +0.15.
    wanted = e.amount * (notef + e.vibrato * k - rel);
  }

  // In milliseconds. Humanize slows the correction on long notes, from 120 ms to its full effect
  // at 520 ms: speed 20 with humanize 0.3 rises to 110.
  const float tau = e.speed_ms + 300.0f * e.humanize * smoothstep_clamped((e.note_time - 0.12f) / 0.4f);
  // Setting the value outright also avoids dividing by a time constant of 0.
  if (tau < 0.5f) {
    e.correction = wanted;
  } else {
    e.correction += (1.0f - std::exp(-1000.0f * dt / tau)) * (wanted - e.correction);
  }
  // An exponential glide never quite arrives, so a tiny remainder is cut to exactly 0.
  if (wanted == 0.0f && std::fabs(e.correction) < 2e-4f) e.correction = 0.0f;

  // Phase in cycles, wrapped to 0 up to 1. It runs on even at depth 0 and is not restarted by a
  // new note.
  const float ph = e.vibrato_phase + dt * e.vib_rate_hz;
  e.vibrato_phase = ph - std::floor(ph);
  float v = 0.0f;
  if (e.vib_depth > 0.0f) {
    // Depth is in cents. With a delay of 350 ms the vibrato starts at 350 ms and reaches full
    // depth at 650 ms.
    v = 0.01f * e.vib_depth * smoothstep_clamped((1000.0f * e.note_time - e.vib_delay_ms) / 300.0f) *
        static_cast<float>(std::sin(2.0 * kPi * e.vibrato_phase));
  }

  e.detected_pitch = detected;
  // 0 stands for no target; tune_process tests for it before it works out the distance in cents.
  e.target_pitch = bypass ? 0.0f : e.grid_offset + notef;
  e.total_shift = e.correction + v + e.transpose;
  return e.total_shift;
}

void tune_process(TuneEngine& e, std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
  // Events take effect before the first sample of the block, wherever in it they fall, and the
  // channel bits are masked off.
  for (const BlockEvent& ev : ctx.events) {
    const uint8_t kind = ev.status & 0xF0;
    const int n = ev.data1 & 127;
    const bool on = kind == 0x90 && ev.data2 > 0;
    // In MIDI a note-on with velocity 0 is a note-off.
    const bool off = kind == 0x80 || (kind == 0x90 && ev.data2 == 0);
    // Testing held first keeps the counts balanced: a repeated note-on or a stray note-off changes
    // nothing, so no count drops below 0.
    if (on && !e.held[n]) {
      e.held[n] = true;
      ++e.class_counts[n % 12];
      ++e.held_count;
    } else if (off && e.held[n]) {
      e.held[n] = false;
      --e.class_counts[n % 12];
      --e.held_count;
    } else if (kind == 0xB0 && (n == 120 || n == 123)) {
      e.held.fill(false);
      e.class_counts.fill(0);
      e.held_count = 0;
    }
  }

  const size_t frames = std::min(left.size(), right.size());
  const uint64_t mask = e.ring_mask;
  const uint64_t lambda = e.lookahead;
  float peak = 0.0f;
  TapRing& m0 = e.tap->ring(0);
  TapRing& m1 = e.tap->ring(1);
  TapRing& m2 = e.tap->ring(2);
  TapRing& m3 = e.tap->ring(3);
  float smix = e.smoothed_mix;
  float sgain = e.smoothed_gain;
  const float mix = e.mix;
  const float gain = e.output_gain;

  for (size_t i = 0; i < frames; ++i) {
    const float xl = finite_or_zero(left[i]);
    const float xr = finite_or_zero(right[i]);
    const float mono = 0.5f * (xl + xr);
    // The input is stored before the steps below so that they find the present sample in the
    // rings.
    const uint64_t w = e.counter & mask;
    e.ring_left[w] = xl;
    e.ring_right[w] = xr;
    e.ring_mono[w] = mono;

    if (pitch_tracker_push(e.tracker, mono)) shifter::detector_handover(e);
    shifter::track_marks(e);
    shifter::schedule(e);
    const shifter::Render r = shifter::render(e);
    const float a = shifter::fade_weight(e);

    // The dry signal is delayed by the look-ahead to stay in line with the grains; with a
    // look-ahead of 0 this is the sample just written.
    const uint64_t d = (e.counter - lambda) & mask;
    const float dl = e.ring_left[d];
    const float dr = e.ring_right[d];
    float ol = dl, orr = dr;
    // With full dry weight and no grain the delayed input passes without any mixing, and the mix
    // glide stands still. Otherwise the wet signal is the grains plus the weighted dry, and smix
    // blends from plain dry at 0 to wet at 1.
    if (a < 1.0f || r.contributed) {
      smix += 0.004f * (mix - smix);
      ol = dl + ((r.left + a * dl) - dl) * smix;
      orr = dr + ((r.right + a * dr) - dr) * smix;
    }
    // Glides by 0.4 % of the distance per sample, about 250 samples of time constant, then lands
    // exactly on the target.
    if (std::fabs(gain - sgain) > 1e-6f) {
      sgain += 0.004f * (gain - sgain);
    } else {
      sgain = gain;
    }
    ol *= sgain;
    orr *= sgain;
    left[i] = ol;
    right[i] = orr;
    peak = std::max(peak, std::max(std::fabs(ol), std::fabs(orr)));

    const bool active = e.synthesising;
    meter_push(e.meters[0], m0, active ? e.detected_pitch : 0.0f);
    meter_push(e.meters[1], m1, active ? e.detected_pitch + e.total_shift : 0.0f);
    meter_push(e.meters[2], m2, active ? e.target_pitch : 0.0f);
    meter_push(e.meters[3], m3, std::fabs(mono));
    // Advanced last, because the tracker, the shifter steps and the ring reads above share this
    // value as the index of the present sample.
    ++e.counter;
  }
  e.smoothed_mix = smix;
  e.smoothed_gain = sgain;

  Tap& tap = *e.tap;
  const bool active = e.detected_pitch > 0.0f && e.synthesising;
  tap.set_slot(0, active ? e.detected_pitch : 0.0f);
  tap.set_slot(1, active ? e.target_pitch : 0.0f);
  // Distance from the target in cents: detected 69.2 against 69 shows +20.
  tap.set_slot(2, active && e.target_pitch > 0.0f ? (e.detected_pitch - e.target_pitch) * 100.0f : 0.0f);
  tap.set_slot(3, active ? 1.0f : 0.0f);
  // Only raised here, so a peak outlasts the block in which it occurred.
  if (peak > tap.slot(4)) tap.set_slot(4, peak);
  tap.set_slot(6, active ? e.correction * 100.0f : 0.0f);
  tap.set_slot(7, active ? e.detected_pitch + e.total_shift : 0.0f);
  uint32_t held_mask = 0;
  // One bit per pitch class, C lowest: C and E held give 1 + 16 = 17. Twelve bits fit a float
  // exactly.
  for (int k = 0; k < 12; ++k) {
    if (e.class_counts[k] > 0) held_mask |= 1u << k;
  }
  tap.set_slot(8, static_cast<float>(held_mask));
  tap.set_slot(9, e.tracker.clarity);
}

// Clears the signal and tracking state but keeps parameters and held MIDI notes, so a key still
// down counts after the reset.
void tune_reset(TuneEngine& e) {
  std::fill(e.ring_left.begin(), e.ring_left.end(), 0.0f);
  std::fill(e.ring_right.begin(), e.ring_right.end(), 0.0f);
  std::fill(e.ring_mono.begin(), e.ring_mono.end(), 0.0f);
  // A multiple of the ring length puts the first write at index 0, and starting well above 0
  // leaves room to look back in time.
  e.counter = 4 * (e.ring_mask + 1);
  pitch_tracker_clear(e.tracker);

  e.mark_pos = {};
  e.mark_period = {};
  e.mark_count = 0;
  e.last_mark = 0.0;
  e.next_due = 0;
  e.mark_period_now = 0.0f;
  e.period_slope = 0.0f;
  e.expected_period = 100.0f;
  e.miss_count = 0;
  e.relock_count = 0;

  clear_note_state(e);
  shifter::stop(e);
  e.last_slot = 0;
  e.last_centre = 0.0;
  e.last_lag = 0.0;
  e.pending_centre = 0.0;
  e.last_source_period = 100.0f;
  e.last_spacing = 100.0f;
  e.pending_half = 0.0f;
  e.pending_rate = 1.0f;
  e.pending_gain = 1.0f;
  e.in_sync = false;
  e.pass_through = false;

  tune_settle(e);
}

// Skips the glides of mix and gain. Resets and the first parameter set rely on it, so that
// playback begins at the set levels.
void tune_settle(TuneEngine& e) {
  e.smoothed_mix = e.mix;
  e.smoothed_gain = e.output_gain;
}

std::unique_ptr<Device> make_tune_device() { return std::make_unique<TuneDevice>(tune_new()); }

}  // namespace vq
