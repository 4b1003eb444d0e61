// The chord-sets text: any text either fails with its sentence or gives sets whose rows read in any key.
#include "engine/fenwyr/chord_sets.h"

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  (void)vq::find_chord_set(text);
  const vq::Result<std::vector<vq::ChordSet>> library = vq::sets_library(text);
  if (!library) {
    const std::string& e = library.error();
    // Searching backwards from position 0 can match only at the very start, so each rfind is a
    // prefix test, and an error must open with one of these two forms.
    FUZZ_CHECK(e.rfind("sets.txt line ", 0) == 0 || e.rfind("set '", 0) == 0);
    return 0;
  }
  for (const vq::ChordSet& s : *library) {
    FUZZ_CHECK(s.main.size() == 7 && s.colour.size() == 5 && (s.rich.empty() || s.rich.size() == 7));
    FUZZ_CHECK(s.style != nullptr);
    const vq::SetChords own = vq::set_chords_in_key(s, std::nullopt);
    // The set itself may leave rich empty, but the chords built from it must still hold seven
    // there, so set_chords_in_key has to fill a missing row.
    FUZZ_CHECK(own.main.size() == 7 && own.rich.size() == 7 && own.colour.size() == 5);
    const vq::SetChords in_e = vq::set_chords_in_key(s, vq::Key{1, {2, -1}});
    FUZZ_CHECK(in_e.rich.size() == 7);
    (void)vq::chord_set_matches(s, std::string(text.substr(0, 8)), std::string(text));
  }
  return 0;
}
