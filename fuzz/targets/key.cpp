// Keys, note names and scale words: a key that reads must be named and read back as the same key.
#include "engine/fenwyr/theory.h"
#include "engine/keys.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = vq::fuzz::as_text(data, size);
  if (const auto pc = vq::parse_note_name(text)) FUZZ_CHECK(*pc >= 0 && *pc < 12);
  if (const auto scale = vq::parse_scale_name(text)) FUZZ_CHECK(*scale >= 0 && *scale < 14);
  if (const auto scale = vq::parse_scale(text)) FUZZ_CHECK(*scale < vq::SCALES.size());
  // Text may follow the note, so length can be shorter than the text but never longer.
  if (const auto note = vq::parse_note_prefix(text)) FUZZ_CHECK(note->length <= text.size());
  (void)vq::arg_key(vq::Json{{"key", std::string(text)}});

  const vq::Result<vq::Key> key = vq::parse_key(text);
  if (!key) return 0;
  FUZZ_CHECK(key->scale < vq::SCALES.size());
  const std::string name = vq::key_name(*key);
  const vq::Result<vq::Key> again = vq::parse_key(name);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *key);
  // Every scale index is tried from the same key; only the resulting scale is checked, so the
  // tonic is free to move.
  for (int s = 0; s < static_cast<int>(vq::SCALES.size()); ++s) {
    const vq::Key moved = vq::relative_key_for_scale(s, *key);
    FUZZ_CHECK(moved.scale == static_cast<unsigned>(s));
  }
  // Steps of 17 give the eight notes 0, 17, 34 up to 119, and as 17 is 5 modulo 12, each falls on
  // a different pitch class.
  for (int midi = 0; midi < 128; midi += 17)
    (void)vq::note_name_with_octave(static_cast<uint8_t>(midi), key->tonic);
  return 0;
}
