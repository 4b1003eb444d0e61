// The key, scale and note-name helpers of the vocal panels.
#include "panels/fx/key_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dsp/vocal/tune.h"
#include "engine/keys.h"

namespace vq {

namespace {

// Returns a pointer into the map, or null when the name is missing, so each caller picks its own
// default. The pointer is good only while that map entry exists.
const double* find(const ParamMap& params, std::string_view name) {
  const auto it = params.find(name);
  return it == params.end() ? nullptr : &it->second;
}

// The value is narrowed to float before the test. Exactly 0.5 reads as off, and so does NaN,
// because the comparison is then false.
bool on(double v) { return static_cast<float>(v) > 0.5f; }

}  // namespace

std::span<const std::string> note_name_options() {
  // The labels are built on the first call and stay for the life of the program, so the returned
  // span never dangles.
  static const std::array<std::string, 12> names = [] {
    std::array<std::string, 12> n;
    for (size_t p = 0; p < 12; ++p) n[p] = std::string(kNoteNames[p]);
    return n;
  }();
  return names;
}

int32_t param_int(double v, int32_t lo, int32_t hi) {
  const float f = static_cast<float>(v);
  // NaN has to leave first: it would pass both range tests below and reach the integer cast, which
  // is undefined for it.
  if (std::isnan(f)) return lo;
  const float r = std::round(f);
  // The bounds are tested while the value is still a float, so infinities and huge values never
  // reach the cast. With 0..3, 2.5 rounds to 3 and gives hi, and -0.4 gives lo.
  if (r <= static_cast<float>(lo)) return lo;
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(r);
}

KeyScale panel_key_scale(const ParamMap& params, std::string_view project_key,
                         std::string_view project_scale) {
  const double* key = find(params, "key");
  const double* scale = find(params, "scale");
  const double* follow = find(params, "follow_project");
  const uint32_t own_key = key ? static_cast<uint32_t>(param_int(*key, 0, 11)) : 0;
  const uint32_t own_scale = scale ? static_cast<uint32_t>(param_int(*scale, 0, 13)) : 0;
  // A missing follow_project counts as on; the device's own pair, 0 for whatever is missing, is
  // only the fallback.
  return followed_key_scale(!follow || on(*follow), project_key, project_scale, {own_key, own_scale});
}

KeyScale followed_key_scale(bool follow, std::string_view project_key, std::string_view project_scale,
                            KeyScale own) {
  if (!follow) return own;
  const auto pk = parse_note_name(project_key);
  if (!pk) return own;  // no song key: the device keeps its own key and scale
  // The scale text is looked at only once the key has been read, so a readable project scale
  // without a key changes nothing.
  const auto ps = parse_scale_name(project_scale);
  return {static_cast<uint32_t>(*pk), ps ? static_cast<uint32_t>(*ps) : 2u};
}

ScaleMask tune_scale_mask(const ParamMap& params, uint32_t key, uint32_t scale) {
  ScaleMask mask{};
  // The custom scale is handled before the table lookup. Its parameters belong to fixed pitch
  // classes, so key plays no part here.
  if (scale == kCustomScale) {
    for (size_t p = 0; p < 12; ++p) {
      const double* v = find(params, kNoteParams[p]);
      mask[p] = v ? static_cast<uint8_t>(param_int(*v, 0, 2)) : kNoteOn;
    }
    return mask;
  }
  const auto scales = tune_scales();
  // An index past the table leaves every note off, the zero state the mask starts in.
  if (scale >= scales.size()) return mask;
  // Intervals count up from the key and wrap at the octave: key 9 with interval 3 gives 12 % 12 =
  // 0, so C is on.
  for (const uint8_t i : scales[scale].intervals) mask[(key + i) % 12] = kNoteOn;
  return mask;
}

float panel_grid_offset(const ParamMap& params) {
  const auto value = [&params](std::string_view name, double fallback) {
    const double* v = find(params, name);
    return v && std::isfinite(*v) ? *v : fallback;
  };
  return tune_grid_offset(value("reference_hz", 440.0), value("detune", 0.0));
}

uint32_t tune_lookahead_samples(const ParamMap& params, float sample_rate) {
  const double* mode = find(params, "mode");
  // A missing mode counts as live and gives no look-ahead.
  if (!mode || !on(*mode)) return 0;
  const double* voice = find(params, "voice");
  const int32_t v = voice ? param_int(*voice, 0, 3) : 1;
  const float w = kTuneVoiceRanges[static_cast<size_t>(v)].lookahead_ms;
  const float samples = std::round(sample_rate * (w * 0.001f));
  // Written as a negated test so that NaN also gives 0, along with zero and negative results.
  if (!(samples > 0.0f)) return 0;
  // As a float this limit is 2^32, so everything the cast could not hold is caught here.
  return samples >= 4294967295.0f ? 4294967295u : static_cast<uint32_t>(samples);
}

size_t midi_note_name_into(int32_t note, char* out, size_t size) {
  // Widened to 64 bits so that n - pc cannot overflow near the lowest int32_t.
  const int64_t n = note;
  // The second modulo lifts negative remainders: -1 gives 11 (B), and the octave is (-1 - 11) / 12
  // - 1 = -2.
  const int64_t pc = ((n % 12) + 12) % 12;
  const int64_t octave = (n - pc) / 12 - 1;  // floor(n / 12) - 1
  const std::string_view name = kNoteNames[static_cast<size_t>(pc)];
  const int len = std::snprintf(out, size, "%.*s%lld", static_cast<int>(name.size()), name.data(),
                                static_cast<long long>(octave));
  // snprintf answers the length it wanted, so a cut text is reported as what fits before the
  // terminator.
  return len < 0 ? 0 : std::min(static_cast<size_t>(len), size > 0 ? size - 1 : 0);
}

std::string midi_note_name(int32_t note) {
  char text[24];
  const size_t n = midi_note_name_into(note, text, sizeof text);
  return std::string(text, n);
}

}  // namespace vq
