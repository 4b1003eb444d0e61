// NAM captures (the open Neural Amp Modeler format): the playable WaveNet, LSTM and Linear models, the
// per-sample forward passes and the loader that checks a capture and builds its model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/gravik/nam_model.h"
#include "engine/gravik/rig.h"
#include "engine/util/result.h"

namespace vq::gravik {

// A loaded capture: the warmed-up model, its rest snapshot and the rate it runs at.
struct LoadedNam {
  NamModel model;
  std::unique_ptr<NamModel> rest;
  float sample_rate = 48000.0f;
};

// Any thread; allocates. The bytes of a weights text: trailing "=" dropped, the rest unpadded Base64.
std::optional<std::vector<uint8_t>> weights_bytes(std::string_view text);
// Any thread; no allocation. Little-endian f32 number i of `bytes`.
float weight_at(std::span<const uint8_t> bytes, size_t i);

// Main thread or a command's thread; allocates. The model, or the sentence that says why not.
Result<LoadedNam> load_nam_capture(const Capture& capture);

// The test a network must pass before it plays. Finite weights can still overflow inside it (a file of
// 1e30s), give zeros for any input, or play far beyond any gear's level: a short quiet tone, as from a
// guitar, must come out finite, not all zero and within kTestPeakLimit (+60 dBFS), whatever the kind.
inline constexpr size_t kTestToneSamples = 32 * kNamBlock;
inline constexpr float kTestPeakLimit = 1000.0f;
struct ToneAnswer {
  bool finite = true;  // when false, `sounds` and `peak` cover only the samples before the first fault
  bool sounds = false;
  float peak = 0.0f;
};
// Any thread; allocates. The tone at `sample_rate` (48 kHz when it gives none).
std::vector<float> test_tone(double sample_rate);
// Any thread; no allocation. What a network's output for the tone shows.
ToneAnswer tone_answer(std::span<const float> out);
// Any thread; no allocation. The sentence refusing a network that answered so, or null.
const char* tone_fault(const ToneAnswer& answer);

// What one network may cost, whatever its shape: samples of reach, floats of history, multiply-adds per
// sample and multiply-adds of its warm-up (which runs where the rig is built).
inline constexpr uint64_t kMaxReceptiveField = 1u << 18;
inline constexpr uint64_t kMaxHistoryFloats = 1u << 24;
inline constexpr uint64_t kMaxMacsPerSample = 1u << 21;
inline constexpr uint64_t kMaxWarmupMacs = 1ull << 31;

// The rates a capture may claim, in Hz; a file that claims none runs at 48 kHz.
inline constexpr double kNamRateMin = 8000.0;
inline constexpr double kNamRateMax = 768000.0;

// Largest .nam file read, in bytes.
inline constexpr uint64_t kNamFileLimit = 64ull << 20;
// Main thread or a command's thread; allocates and reads the file. The capture record of a .nam file
// (its weights not yet checked for playing: load_nam_capture does that).
Result<Capture> nam_file_read(const std::filesystem::path& path, const std::string& shown_name);
// The same over the file's bytes (the fuzz target's door).
Result<Capture> nam_capture_from_text(std::string_view text, const std::filesystem::path& path);

}  // namespace vq::gravik
