// What a vocal panel reads of its pitch engine's key and scale: the key and scale it follows, the
// twelve note states the tune panel shows, the look-ahead of the mix mode, and note names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/device.h"

namespace vq {

// The sharp names by pitch class, C = 0.
inline constexpr std::array<std::string_view, 12> kNoteNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};
// The note names as choice labels (dropdowns). Any thread; built once.
std::span<const std::string> note_name_options();
// The custom-scale parameters by pitch class.
inline constexpr std::array<std::string_view, 12> kNoteParams = {"note_c",  "note_cs", "note_d",  "note_ds",
                                                                 "note_e",  "note_f",  "note_fs", "note_g",
                                                                 "note_gs", "note_a",  "note_as", "note_b"};

// 0 off (never a target), 1 on (a target), 2 bypass (left as sung).
using NoteState = uint8_t;
inline constexpr NoteState kNoteOff = 0, kNoteOn = 1, kNoteBypass = 2;
using ScaleMask = std::array<uint8_t, 12>;  // NoteState by pitch class

inline constexpr uint32_t kCustomScale = 13;

struct KeyScale {
  uint32_t key = 0;    // 0..11
  uint32_t scale = 0;  // 0..13
};

// The key and scale the device follows: the project's texts while "follow_project" is on (or missing)
// and the project key reads, an unreadable project scale then reading as chromatic; else its own, as
// the device does when it gets no song key. Any thread; no allocation.
KeyScale panel_key_scale(const ParamMap& params, std::string_view project_key,
                         std::string_view project_scale);
// The same rule over the device's own key and scale already read. Any thread; no allocation.
KeyScale followed_key_scale(bool follow, std::string_view project_key, std::string_view project_scale,
                            KeyScale own);
// The note states of a key and scale; the custom scale reads the note parameters (missing: on). Any thread.
ScaleMask tune_scale_mask(const ParamMap& params, uint32_t key, uint32_t scale);
// Semitones the device's note grid lies above the A = 440 one, from "reference_hz" and "detune" (missing
// or not finite: 440 Hz and 0 cents, as the device reads them). Any thread; no allocation.
float panel_grid_offset(const ParamMap& params);
// The look-ahead of the tune engine in samples: 0 in live mode, else the window of "voice". Any thread.
uint32_t tune_lookahead_samples(const ParamMap& params, float sample_rate);
// "C4" for 60, "B-2" for -1. Any thread; allocates.
std::string midi_note_name(int32_t note);
// The same into a caller's buffer (at least 8 bytes), answering its length. Any thread; no allocation.
size_t midi_note_name_into(int32_t note, char* out, size_t size);

// A parameter as an integer: narrowed to 32 bits, rounded half away from zero, clamped; NaN gives lo.
int32_t param_int(double v, int32_t lo, int32_t hi);

}  // namespace vq
