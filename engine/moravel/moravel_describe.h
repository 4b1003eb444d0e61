// The Moravel patch in words: the description the patch command answers with, the parameters that
// differ from their defaults, and the factory presets that resemble a name nobody has.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/device.h"
#include "engine/moravel/moravel_presets.h"
#include "engine/util/json.h"

namespace vq {

enum class MoravelEnvelopeKind : uint8_t { Filter, Amp };

// Any thread; allocates. The patch described in short phrases (oscillators, mixer, filter, envelopes,
// modulation, LFOs, voicing, glide, output, arpeggiator, sequencer), with the level, the age, the preset
// name (null without one) and the changed parameters. Rows the map lacks read their defaults.
Json moravel_describe_patch(const ParamMap& params, const std::optional<std::string>& preset);

// Any thread; allocates. "A 1 ms D 320 ms S 0.25 R 220 ms, velocity 0.30" and so on.
std::string moravel_envelope_text(const ParamMap& params, MoravelEnvelopeKind which);

// Any thread; allocates. The table rows of the map whose value differs from the default by more than
// 1e-9 (never NaN, always an infinity), ordered by name.
ParamMap moravel_non_default_params(const ParamMap& params);

// Preset names resembling some words, produced one at a time in library order, at most `limit`.
class MoravelPresetSuggestions {
 public:
  // Keeps references to both spans: they must outlive the sequence.
  MoravelPresetSuggestions(std::span<const MoravelPreset> presets, std::span<const std::string> words,
                           size_t limit);
  // Any thread; allocates the name. The next preset whose lower-cased name or one of whose tags contains
  // a word of at least 3 bytes; none at the end.
  std::optional<std::string> next();

 private:
  std::span<const MoravelPreset> presets_;
  std::span<const std::string> words_;
  size_t limit_;
  size_t requested_ = 0;
  size_t position_ = 0;
};

MoravelPresetSuggestions moravel_preset_suggestions(std::span<const MoravelPreset> presets,
                                                    std::span<const std::string> words, size_t limit);

}  // namespace vq
