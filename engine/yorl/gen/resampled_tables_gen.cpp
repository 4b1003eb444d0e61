// Build-time generator of the embedded resampled-table document: 15 user-table records of 32 frames and
// 512 harmonics, each a morph between two spectrum recipe kinds whose numbers come from hash_unit of the
// table's number. Only spectrum kinds are used, so the output is plain single-precision arithmetic.
// Usage: yorl_resampled_gen OUT.cpp (writes a source file defining vq::yorl_resampled_document()).
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/util/base64.h"
#include "engine/util/json.h"
#include "engine/yorl/wavetable_generators.h"
#include "engine/yorl/wavetable_recipes.h"

namespace vq {
// The transforms' planner lock; this program plans on one thread.
std::mutex& fftw_planner_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace vq

namespace {

constexpr size_t kFrames = 32;
constexpr size_t kHarmonics = 512;
constexpr std::array<const char*, 15> kKeys = {
    "Gnash",     "Rivet_Gun", "Furnace",    "Scrap_Metal", "Piston",  "Anvil",   "Molar", "Chatterbox",
    "Hydraulic", "Coil",      "Laser_Grid", "Bonesaw",     "Grinder", "Clatter", "Maw"};
constexpr std::array<const char*, 8> kKinds = {"walk",     "band",  "metal", "comb",
                                               "additive", "morph", "vocal", "organ"};

// The n-th number of table `table`'s draw, in lo..hi.
float draw(size_t table, uint32_t n, float lo, float hi) {
  return lo + (hi - lo) * vq::hash_unit(static_cast<uint32_t>(table) * 977u + n * 131u + 5u);
}

vq::RecipeRow recipe_for(size_t table, uint32_t which) {
  const uint32_t base = which * 16;
  const auto kind = kKinds[static_cast<size_t>(draw(table, base, 0.0f, 7.999f))];
  auto d = [&](uint32_t n, float lo, float hi) { return draw(table, base + 1 + n, lo, hi); };
  auto whole = [&](uint32_t n, float lo, float hi) { return std::floor(d(n, lo, hi)); };
  std::array<float, 6> p{};
  const std::string_view k = kind;
  if (k == "walk") p = {whole(0, 0, 64), whole(1, 12, 120), d(2, 0.6f, 1.8f), d(3, 0.5f, 2.0f), 0, 0};
  if (k == "band") p = {d(0, 2, 40), d(1, 10, 300), d(2, 3, 40), whole(3, 0, 64), d(4, 0, 0.6f), 0};
  if (k == "metal") p = {whole(0, 0, 64), whole(1, 6, 60), d(2, 1, 12), d(3, 30, 600), d(4, 0.5f, 4), 0};
  if (k == "comb") p = {whole(0, 0, 8), d(1, 3, 40), d(2, 2, 30), d(3, 1, 8), 0, 0};
  if (k == "additive")
    p = {whole(0, 16, 200), d(1, 0.3f, 1.4f), whole(2, 0, 5), whole(3, 0, 6), whole(4, 0, 64), 0};
  if (k == "morph") p = {whole(0, 0, 8), whole(1, 0, 8), whole(2, 0, 4), d(3, 0.5f, 1.5f), 0, 0};
  if (k == "vocal") p = {whole(0, 0, 10), d(1, 60, 300), d(2, 4, 16), d(3, 0.3f, 1), d(4, 0, 1), 0};
  if (k == "organ") p = {whole(0, 0, 8), whole(1, 0, 8), d(2, 0, 0.6f), 0, 0, 0};
  return {"", "", "", kind, kFrames, p};
}

// Harmonics 1..512 of every frame as amplitude and phase pairs, amplitudes relative to the frame's loudest.
std::vector<uint8_t> table_bytes(size_t table) {
  const vq::RecipeRow a = recipe_for(table, 0);
  const vq::RecipeRow b = recipe_for(table, 1);
  constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
  std::vector<uint8_t> out;
  out.reserve(kFrames * kHarmonics * 4);
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  for (size_t f = 0; f < kFrames; ++f) {
    const float t = static_cast<float>(f) / static_cast<float>(kFrames - 1);
    vq::FrameSpectrum sa(vq::kSpectrumSize), sb(vq::kSpectrumSize);
    // Both kinds stay inside their sweeps, where none of them is down to a bare fundamental.
    const float u = 0.1f + 0.8f * t;
    vq::recipe_frame(a, false, u, sa);
    vq::recipe_frame(b, false, 1.0f - u, sb);
    std::vector<std::complex<float>> mix(kHarmonics + 1);
    float loudest = 0.0f;
    for (size_t k = 1; k <= kHarmonics; ++k) {
      mix[k] = sa[k] * (1.0f - t) + sb[k] * t;
      loudest = std::max(loudest, std::abs(mix[k]));
    }
    for (size_t k = 1; k <= kHarmonics; ++k) {
      // The record's harmonic sounds as a cos(k theta + phi), that is the entry (a cos phi, a sin phi).
      const float amp = loudest > 0.0f ? std::abs(mix[k]) / loudest : 0.0f;
      float phi = std::atan2(mix[k].imag(), mix[k].real());
      if (phi < 0.0f) phi += kTwoPi;
      put16(static_cast<uint32_t>(std::lround(std::min(amp, 1.0f) * 65535.0f)));
      put16(static_cast<uint32_t>(std::lround(phi / kTwoPi * 65536.0f)) & 0xFFFF);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.cpp\n", argv[0]);
    return 2;
  }
  vq::Json doc = vq::Json::object();
  for (size_t i = 0; i < kKeys.size(); ++i) {
    std::string name = kKeys[i];
    for (char& c : name) c = c == '_' ? ' ' : c;
    doc[kKeys[i]] = {{"name", name},
                     {"about", "resampled for the " + name + " preset"},
                     {"frames", kFrames},
                     {"harm", kHarmonics},
                     {"data", vq::base64_encode(table_bytes(i))}};
  }
  const std::string text = doc.dump();
  const std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << "// Generated by engine/yorl/gen/resampled_tables_gen.cpp at build time; do not edit.\n"
        << "#include \"engine/yorl/resampled_document.h\"\n\nnamespace vq {\nnamespace {\n"
        << "constexpr char kDocument[] =\n";
    for (size_t i = 0; i < text.size(); i += 4096)
      out << "    R\"yorl(" << text.substr(i, 4096) << ")yorl\"\n";
    out << "    ;\n}  // namespace\n\nstd::string_view yorl_resampled_document() {\n"
        << "  return {kDocument, sizeof kDocument - 1};\n}\n\n}  // namespace vq\n";
    if (!out) {
      std::fprintf(stderr, "could not write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "could not rename %s\n", tmp.c_str());
    return 1;
  }
  return 0;
}
