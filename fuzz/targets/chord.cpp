// Chord symbols and chord qualities: a chord that reads must be written and read back as the same chord.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_chords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  (void)vq::parse_chord_quality(text);
  const vq::Result<vq::Chord> chord = vq::parse_chord_symbol(text);
  if (!chord) return 0;
  FUZZ_CHECK(vq::fuzz::well_formed(*chord));
  const vq::ChordTones tones = vq::chord_tones(*chord);
  FUZZ_CHECK(tones.count <= 8 && tones.root_pc < 12 && tones.bass_pc < 12);
  const std::string written = vq::chord_symbol(*chord);
  const vq::Result<vq::Chord> again = vq::parse_chord_symbol(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *chord);
  return 0;
}
