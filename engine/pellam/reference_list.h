// The Pellam device state: the list of reference songs, each with the figures measured when it was added.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr int kPellamBands = 30;
inline constexpr size_t kPellamMaxReferences = 4;

// The 30 third-octave centres, 1000 * 2^((b - 16) / 3) Hz, as 32-bit floats.
extern const std::array<float, kPellamBands> kPellamBandHz;

// The measured figures of one song (levels in dB or LUFS, band lists in the band order above).
struct Profile {
  double duration_s = 0.0;
  double integrated_lufs = 0.0;
  double true_peak_dbtp = 0.0;
  double loudness_range_lu = 0.0;
  double short_term_max_lufs = 0.0;
  double crest_db = 0.0;               // sample peak against the RMS of both channels
  std::vector<float> band_hz;          // band centres, Hz
  std::vector<float> spectrum_db;      // loud passages against the K-weighted total
  std::vector<float> width_db;         // side against mid
  std::vector<float> correlation;      // -1..1
  double width_overall_db = 0.0;       // 150 Hz to 20 kHz
  double correlation_overall = 0.0;    // 20 Hz to 20 kHz
  double low_side_db = 0.0;            // 20 to 120 Hz
  double low_correlation = 0.0;        // 20 to 120 Hz
  std::vector<float> short_term_lufs;  // 3 s windows
  double short_term_hop_s = 0.0;
  double loud_share = 0.0;  // 0..1

  bool operator==(const Profile&) const = default;
};

struct RefEntry {
  std::string path;  // exactly as the add command was given it
  std::string name;
  std::optional<Profile> profile;

  bool operator==(const RefEntry&) const = default;
};

using RefList = std::vector<RefEntry>;

// Side against mid in dB (-60..20) of summed left power, right power and cross-power, and their
// correlation (-1..1; 1 without signal): the width and correlation figures of the meter and the songs.
// A correlation whose weaker channel holds less power than `floor` reads 1 as well. Any thread.
double side_over_mid_db(double ll, double rr, double lr);
double band_correlation(double ll, double rr, double lr, double floor = 0.0);

// Never fails: an absent text or anything that does not read as a reference list gives an empty list.
// Any thread; allocates.
RefList ref_list_parse(const std::optional<std::string>& text);
RefList ref_list_parse(std::string_view text);
inline RefList ref_list_parse(const std::string& text) { return ref_list_parse(std::string_view(text)); }
inline RefList ref_list_parse(const char* text) { return ref_list_parse(std::string_view(text)); }
// None when ref_list_parse reads `text` as a list, else why it would take the empty list instead.
std::optional<std::string> ref_list_fault(std::string_view text);

// Compact JSON {"refs":[...]}, or none for an empty list. A figure that is not finite is written as its
// default (0 for a number; -120 dB, -60 dB width or correlation 1 inside the band lists) so that the
// text always reads back. Any thread; allocates.
std::optional<std::string> ref_list_write(const RefList& list);

}  // namespace vq
