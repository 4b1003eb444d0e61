// Strict base64: the canonical encoding of the bytes is the only text that decodes.
#include "engine/util/base64.h"

#include <array>

namespace vq {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet at compile time: the index is a character's byte, the entry its 6-bit value,
// or -1 outside the alphabet. "=" stays at -1 too, so the decoder refuses misplaced padding with
// the same test as any foreign character.
constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr std::array<int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::span<const uint8_t> bytes) {
  std::string out;
  // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes fill the group from the top and the rest stays zero, so 0x4D alone
    // becomes "TQ==".
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded. In "TQ=A" the final character is not "=", so pad is 0 and
    // the "=" at position 2 fails the table lookup.
    const size_t pad = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
      const auto c = static_cast<uint8_t>(text[i + j]);
      if (j >= 4 - pad) continue;  // a padding position, checked above
      const int8_t d = kValues[c];
      if (d < 0) return std::nullopt;
      v |= static_cast<uint32_t>(d) << (18 - 6 * j);
    }
    // Canonical padding: the bits the padding drops must be zero.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    // "TR==" never gets here: R is 17, which leaves 0x1000 in the low 16 bits, while "TQ==" leaves
    // none.
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::string base64_encode_unpadded(std::span<const uint8_t> bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::optional<std::vector<uint8_t>> base64_decode_unpadded(std::string_view text) {
  // One character over a whole group carries 6 bits, too few for a byte. "=" has to be refused
  // here because the padded decoder below would accept it.
  if (text.size() % 4 == 1 || text.find('=') != std::string_view::npos) return std::nullopt;
  // The canonical padding restores the one form the strict decoder takes, leftover-bit check included.
  std::string padded(text);
  while (padded.size() % 4 != 0) padded += '=';
  return base64_decode(padded);
}

}  // namespace vq
