// Roman numerals in a key: the first byte picks the key's tonic and scale, the rest is the numeral.
// A chord read is written as a chord symbol and must read back as the same chord, when its notes fit a
// chord symbol (numerals sum their accidentals without limit; a written note takes two at most).
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_chords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const vq::SpelledNote tonic{static_cast<uint8_t>(pick % 7), static_cast<int8_t>((pick / 7) % 3 - 1)};
  const vq::Key key{static_cast<unsigned>((pick / 21) % vq::SCALES.size()), tonic};
  const std::string_view text = vq::fuzz::as_text(data + 1, size - 1);

  if (const auto head = vq::parse_roman_head(text)) {
    FUZZ_CHECK(head->degree >= 1 && head->degree <= 7);
    FUZZ_CHECK(head->rest.size() <= text.size());
  }
  if (const vq::Result<vq::Chord> any = vq::parse_chord_any(text, key))
    FUZZ_CHECK(vq::fuzz::well_formed(*any));
  const vq::Result<vq::Chord> chord = vq::parse_roman_chord(text, tonic);
  if (!chord) return 0;
  FUZZ_CHECK(vq::fuzz::well_formed(*chord));
  const vq::ChordTones tones = vq::chord_tones(*chord);
  FUZZ_CHECK(tones.count <= 8 && tones.root_pc == chord->root.pitch_class());
  const auto spellable = [](const vq::SpelledNote& n) { return n.alteration >= -2 && n.alteration <= 2; };
  if (!spellable(chord->root) || (chord->bass && !spellable(*chord->bass))) return 0;
  const vq::Result<vq::Chord> again = vq::parse_chord_symbol(vq::chord_symbol(*chord));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->root == chord->root && again->bass == chord->bass && again->degrees == chord->degrees);
  return 0;
}
