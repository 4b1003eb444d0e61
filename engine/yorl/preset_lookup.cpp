// Yorl preset lookup in three passes: the folded name exactly, a part of one name, then a word search.
// Nothing is cached: a lookup folds each name at most three times, over a few hundred presets.
#include "engine/yorl/preset_lookup.h"

#include <algorithm>

#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "engine/yorl/presets_alias.h"

namespace vq {
namespace {

// The first two limits cap how many names a sentence lists; the third drops words too short to
// tell presets apart, measured in bytes after folding.
constexpr size_t kMaxSeveral = 10;
constexpr size_t kMaxClosest = 8;
constexpr size_t kMinWord = 3;

// Names past the limit are left out without a mark, so a list of ten may stand for more.
std::string names_of(const std::vector<const FactoryPreset*>& presets, size_t most) {
  std::string out;
  for (size_t i = 0; i < presets.size() && i < most; ++i) {
    if (i > 0) out += ", ";
    out += presets[i]->name;
  }
  return out;
}

std::vector<std::string> folded_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split_white_space(text)) {
    // The length is tested on the folded word, so "a big pad" leaves "big" and "pad".
    std::string w = fold_name(piece);
    if (w.size() >= kMinWord) out.push_back(std::move(w));
  }
  return out;
}

// The best place wins and places do not add up: a word in both name and description earns 4, not
// 5. Tags must equal the whole word, while name, category and description may merely contain it.
int points(const FactoryPreset& p, const std::string& word) {
  if (fold_name(p.name).find(word) != std::string::npos) return 4;
  if (fold_name(p.category).find(word) != std::string::npos) return 3;
  for (std::string_view tag : p.tags)
    if (fold_name(tag) == word) return 3;
  if (lower_case(p.description).find(word) != std::string::npos) return 1;
  return 0;
}

}  // namespace

// A preset stays only if every word scores, so one miss drops it whatever the others earned. Two
// words found in the name and in a tag give 4 + 3 = 7. The result points into `library`, which
// must outlive it.
std::vector<const FactoryPreset*> yorl_preset_search(std::span<const FactoryPreset> library,
                                                     std::span<const std::string> words) {
  std::vector<std::pair<int, const FactoryPreset*>> scored;
  for (const FactoryPreset& p : library) {
    int sum = 0;
    bool every = true;
    for (const std::string& w : words) {
      const int n = points(p, w);
      if (n == 0) {
        every = false;
        break;
      }
      sum += n;
    }
    if (every) scored.emplace_back(sum, &p);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const FactoryPreset*> out;
  out.reserve(scored.size());
  for (const auto& [sum, p] : scored) out.push_back(p);
  return out;
}

Result<const FactoryPreset*> yorl_preset_find(std::span<const FactoryPreset> library, std::string_view text) {
  const std::string a = yorl_preset_alias(text);
  const std::string f = fold_name(a);
  // The exact pass comes first so that a preset whose name is also part of longer names can still
  // be chosen.
  for (const FactoryPreset& p : library)
    if (fold_name(p.name) == f) return &p;
  // An empty folded text is part of every name, so it skips this pass.
  if (!f.empty()) {
    std::vector<const FactoryPreset*> part;
    for (const FactoryPreset& p : library)
      if (fold_name(p.name).find(f) != std::string::npos) part.push_back(&p);
    if (part.size() == 1) return part[0];
    if (part.size() >= 2) return fail("'" + a + "' matches several presets: " + names_of(part, kMaxSeveral));
  }
  const std::string none = "no preset named '" + a + "'. synth_presets lists them by category";
  // Split from the text before folding, since the folded form need not keep the blanks that
  // separate words.
  const std::vector<std::string> words = folded_words(a);
  // Without words the search would return the whole library, so this must fail first.
  if (words.empty()) return fail(none);
  const std::vector<const FactoryPreset*> r = yorl_preset_search(library, words);
  if (r.empty()) return fail(none);
  // A single hit is accepted even if its words matched only the description.
  if (r.size() == 1) return r[0];
  return fail("no preset named '" + a + "'. Closest: " + names_of(r, kMaxClosest));
}

std::vector<const FactoryPreset*> yorl_preset_search(std::span<const std::string> words) {
  return yorl_preset_search(yorl_preset_library(), words);
}

Result<const FactoryPreset*> yorl_preset_find(std::string_view text) {
  return yorl_preset_find(yorl_preset_library(), text);
}

}  // namespace vq
