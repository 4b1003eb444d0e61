// Finding a Yorl factory preset from a loose text: another letter case, no blanks, a part of the name,
// a few words, or a name the preset had before; otherwise a sentence that helps choose.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/result.h"
#include "engine/yorl/factory_presets.h"

namespace vq {

// Any thread; allocates. The presets of `library` that match every word (already folded), best first:
// per word 4 points for the name, 3 for the category or a tag, 1 for the description; equal sums keep
// library order. No words: every preset in library order.
std::vector<const FactoryPreset*> yorl_preset_search(std::span<const FactoryPreset> library,
                                                     std::span<const std::string> words);

// Any thread; allocates. The one preset `text` names (old names mapped first), or a sentence. An empty
// library finds nothing.
Result<const FactoryPreset*> yorl_preset_find(std::span<const FactoryPreset> library, std::string_view text);

// The same over the built-in library.
std::vector<const FactoryPreset*> yorl_preset_search(std::span<const std::string> words);
Result<const FactoryPreset*> yorl_preset_find(std::string_view text);

}  // namespace vq
