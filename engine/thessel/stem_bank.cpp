// Turning decoded stems into the bank the device plays.
#include "engine/thessel/stem_bank.h"

#include <algorithm>
#include <cmath>

namespace vq {

// Turns float stems into equally long 16-bit channels and measures them. stem_bank_build takes the
// longest channel of the whole input as the common length, has stem_channel_i16 convert and pad to
// it, then computes peaks and levels from the converted samples. The conversion must come first:
// the peak loop indexes left and right with the same k and relies on both having that length.
std::vector<int16_t> stem_channel_i16(const StemAudio& stems, size_t s, size_t c, uint64_t length) {
  std::vector<int16_t> out(static_cast<size_t>(length), 0);
  if (s >= stems.size() || stems[s].empty()) return out;
  const std::vector<float>& src = stems[s].size() > c ? stems[s][c] : stems[s][0];
  const size_t n = std::min<size_t>(src.size(), out.size());
  for (size_t i = 0; i < n; ++i) {
    const float x = src[i];
    // Clamping lets NaN through, and converting NaN to an integer is undefined; the sample keeps
    // its initial 0.
    if (std::isnan(x)) continue;
    const float v = std::round(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
  return out;
}

std::shared_ptr<StemBank> stem_bank_build(const StemAudio& stems, double rate, uint64_t start) {
  auto bank = std::make_shared<StemBank>();
  uint64_t length = 0;
  for (const auto& stem : stems)
    for (const auto& ch : stem) length = std::max<uint64_t>(length, ch.size());
  for (size_t s = 0; s < kStemCount; ++s) bank->left[s] = stem_channel_i16(stems, s, 0, length);
  for (size_t s = 0; s < kStemCount; ++s) bank->right[s] = stem_channel_i16(stems, s, 1, length);

  const double per_bin = std::floor(rate / 100.0);
  // 44,100 Hz gives bins of 441 samples, 10 ms each. The lower bound of 1 keeps the division by
  // bin valid for a rate under 100 or NaN.
  const uint64_t bin = per_bin >= 1.0 ? static_cast<uint64_t>(std::min(per_bin, 1e18)) : 1;
  for (size_t s = 0; s < kStemCount; ++s) {
    const std::vector<int16_t>& l = bank->left[s];
    const std::vector<int16_t>& r = bank->right[s];
    std::vector<float>& peaks = bank->peaks[s];
    // Rounded up, so a short tail gets its own bin: 1,000 samples at 441 per bin make 3, the last
    // covering 882 to 999.
    peaks.resize(static_cast<size_t>((length + bin - 1) / bin));
    for (size_t j = 0; j < peaks.size(); ++j) {
      const size_t from = static_cast<size_t>(j * bin);
      const size_t to = static_cast<size_t>(std::min<uint64_t>((j + 1) * bin, length));
      int peak = 0;
      for (size_t k = from; k < to; ++k) peak = std::max({peak, std::abs(int{l[k]}), std::abs(int{r[k]})});
      peaks[j] = static_cast<float>(peak) / 32767.0f;
    }
    if (length > 0) {
      double sum = 0.0;
      for (int16_t v : l) sum += (v / 32767.0) * (v / 32767.0);
      for (int16_t v : r) sum += (v / 32767.0) * (v / 32767.0);
      bank->levels[s] = static_cast<float>(std::sqrt(sum / (2.0 * static_cast<double>(length))));
    }
  }
  bank->rate = rate;
  bank->start = start;
  bank->length = length;
  return bank;
}

}  // namespace vq
