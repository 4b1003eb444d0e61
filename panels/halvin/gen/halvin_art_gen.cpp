// Writes the Halvin editor's built-in pictures: the product mark (512 x 512 PNG with alpha) and, per art
// set, an abstract hero banner (1280 x 426, progressive JPEG) and thumbnail (160 x 160, baseline JPEG),
// painted from the set's accent and shade. Run once; the outputs are committed beside it:
//   g++ -O2 -std=c++20 halvin_art_gen.cpp -o /tmp/halvin_art_gen -ljpeg -lstb && /tmp/halvin_art_gen ../art
// jpeglib.h needs FILE declared first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

Rgb hex(const char* text) {
  unsigned v = 0;
  std::sscanf(text + 1, "%x", &v);
  return {static_cast<double>((v >> 16) & 0xFF), static_cast<double>((v >> 8) & 0xFF),
          static_cast<double>(v & 0xFF)};
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A small integer hash, so the grain is the same on every run.
double grain(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0 - 0.5;
}

// The abstract picture: a shade-to-accent field lit from the right, with a few taut "strings" (soft
// lines converging toward a point) and a glow, so each set reads as its own instrument family.
std::vector<uint8_t> paint(int w, int h, Rgb accent, Rgb shade, int seed, int strings) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  const double gx = 0.72 * w, gy = 0.42 * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      Rgb c = mix(mix(shade, Rgb{0, 0, 0}, 0.55), shade, smooth(0.0, 0.9, u));
      const double dx = (x - gx) / w, dy = (y - gy) / h;
      const double glow = std::exp(-(dx * dx * 9.0 + dy * dy * 5.0));
      c = mix(c, accent, 0.75 * glow);
      for (int s = 0; s < strings; ++s) {
        const double base = (s + 1.0) / (strings + 1.0);
        const double line_y = base + (0.5 - base) * 0.55 * u + 0.015 * std::sin(u * 9.0 + seed + s);
        const double d = std::abs(v - line_y) * h;
        const double width = 0.9 + 0.35 * s;
        const double lit = std::exp(-d * d / (2.0 * width * width)) * (0.25 + 0.6 * smooth(0.2, 1.0, u));
        c = mix(c, mix(accent, Rgb{255, 240, 225}, 0.35), std::min(lit, 1.0) * 0.7);
      }
      const double vignette = 1.0 - 0.45 * std::pow(std::hypot(u - 0.6, (v - 0.5) * 1.2), 1.6);
      const double n = grain(x, y, seed) * 6.0;
      const size_t i = (static_cast<size_t>(y) * w + x) * 3;
      px[i] = static_cast<uint8_t>(std::clamp(c.r * vignette + n, 0.0, 255.0));
      px[i + 1] = static_cast<uint8_t>(std::clamp(c.g * vignette + n, 0.0, 255.0));
      px[i + 2] = static_cast<uint8_t>(std::clamp(c.b * vignette + n, 0.0, 255.0));
    }
  }
  return px;
}

bool write_jpeg(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, bool progressive) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 86, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * w * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// The mark: an orange ring around two upright bars joined by a bow, on transparency.
bool write_mark(const std::string& path) {
  const int n = 512;
  std::vector<uint8_t> px(static_cast<size_t>(n) * n * 4);
  const Rgb orange = hex("#FF6A13"), cream = hex("#F2ECE6");
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double cx = x + 0.5 - n / 2.0, cy = y + 0.5 - n / 2.0;
      const double r = std::hypot(cx, cy);
      const double ring = smooth(1.5, -1.5, std::abs(r - 226.0) - 14.0);
      const double bar_l = smooth(1.5, -1.5, std::max(std::abs(cx + 78.0) - 20.0, std::abs(cy) - 130.0));
      const double bar_r = smooth(1.5, -1.5, std::max(std::abs(cx - 78.0) - 20.0, std::abs(cy) - 130.0));
      const double bow_y = 14.0 * std::cos(cx / 80.0);
      const double bow = smooth(1.5, -1.5, std::max(std::abs(cy - bow_y) - 16.0, std::abs(cx) - 78.0));
      const double body = std::max({bar_l, bar_r, bow});
      const double a = std::max(ring, body);
      const Rgb c = body > ring ? cream : orange;
      const size_t i = (static_cast<size_t>(y) * n + x) * 4;
      px[i] = static_cast<uint8_t>(std::lround(c.r));
      px[i + 1] = static_cast<uint8_t>(std::lround(c.g));
      px[i + 2] = static_cast<uint8_t>(std::lround(c.b));
      px[i + 3] = static_cast<uint8_t>(std::lround(255.0 * a));
    }
  }
  return stbi_write_png(path.c_str(), n, n, 4, px.data(), n * 4) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  struct Set {
    const char* id;
    const char* accent;
    const char* shade;
    int strings;
  };
  const Set sets[] = {{"bass", "#5e8ab2", "#2f1114", 4},
                      {"guitar", "#ba7740", "#362014", 6},
                      {"piano", "#a77b50", "#2e2215", 9},
                      {"keys", "#ba7738", "#351a0c", 7},
                      {"generic", "#b6834d", "#302b27", 5}};
  int seed = 1;
  bool ok = write_mark(out + "/halvin-mark.png");
  for (const Set& s : sets) {
    const Rgb accent = hex(s.accent), shade = hex(s.shade);
    ok = write_jpeg(out + "/" + s.id + "-hero.jpg", 1280, 426,
                    paint(1280, 426, accent, shade, seed, s.strings), true) &&
         ok;
    ok = write_jpeg(out + "/" + s.id + "-thumb.jpg", 160, 160,
                    paint(160, 160, accent, shade, seed, s.strings), false) &&
         ok;
    ++seed;
  }
  if (!ok) std::fprintf(stderr, "halvin_art_gen: could not write every picture into %s\n", out.c_str());
  return ok ? 0 : 1;
}
