// Key and scale names as people and commands write them.
#pragma once

#include <optional>
#include <string_view>

namespace vq {

// Pitch class 0..11 of a note name ("C", "F#", "Bb", any case, surrounding white space ignored).
std::optional<int> parse_note_name(std::string_view text);
// The note number of a name and an octave, middle C "C4" being 60 ("F#3", "bb-1"; surrounding white space
// ignored); none for any other text. The octave is not limited: callers clamp the number.
std::optional<double> parse_note_text(std::string_view text);
// Scale index 0..13 ("major", "harmonic minor", "minor-pentatonic", ...).
std::optional<int> parse_scale_name(std::string_view text);

}  // namespace vq
