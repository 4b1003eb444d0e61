// Writes the Gravik rig view's 31 gear pictures: flat shapes and printed labels, each at the pixel size
// the stage layout is built around, as lossy WebP (with an alpha channel, except the stage backdrop and
// the two surface textures). Run by hand; the outputs are committed in panels/gravik/art/:
//   g++ -O2 -std=c++20 scripts/gear_art_gen.cpp -o /tmp/gear_art_gen -lwebp -lstb
//   /tmp/gear_art_gen panels/gravik/art
// The labels are set in DejaVu Sans Bold (fonts-dejavu-core); every run writes the same bytes.
//
// Index of sections:
// [SECTION] Drawing kit
// [SECTION] Parts shared by several pictures
// [SECTION] Amp heads
// [SECTION] Cabinets
// [SECTION] Knob caps (seen from above; the rig view rotates them and paints the pointer)
// [SECTION] Pedals
// [SECTION] Rack units
// [SECTION] Backdrop and surfaces (no alpha)
// [SECTION] Writing
#include <stb/stb_truetype.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// [SECTION] Drawing kit
struct Col {
  // Components are straight, not premultiplied, and nominally run from 0 to 1. Canvas::blend
  // multiplies by alpha when a colour is laid down, so don't multiply beforehand.
  float r, g, b, a = 1.0f;
};

// Takes 0xRRGGBB; alpha is a separate argument. For example hex(0x1f3552) gives r = 31/255, about
// 0.12, g = 53/255, about 0.21, and b = 82/255, about 0.32.
Col hex(uint32_t v, float a = 1.0f) {
  return {((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f, a};
}
// Interpolates alpha along with the colour. It does not clamp t, so a value outside 0..1 runs past
// the end colours; callers clamp t or keep it in range.
Col mix(Col x, Col y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
// Scales brightness and leaves alpha alone. Channels are capped at 1 one by one, so a pale colour
// can shift slightly in hue: 0xe6e2d6 at k = 1.15 has its red capped at 1 while blue only reaches
// about 0.96. Nothing is capped from below, so k must not be negative.
Col shade(Col c, float k) {
  return {std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), c.a};
}

// A small integer hash, so grain and noise are the same on every run.
float hash2(int x, int y, int seed) {
  // The arithmetic is done in uint32_t because unsigned overflow wraps by definition, which keeps
  // the result identical across runs and makes negative coordinates or seeds usable.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Keeps 16 bits and divides by 65535, so the result runs from 0 to 1 with both ends possible.
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
// Smooth value noise at a cell size.
float noise(float x, float y, float cell, int seed) {
  // Each lattice corner gets a fixed random value from hash2 and the point is blended between its
  // four corners. The cell size is in the same units as x and y, so a larger cell gives broader
  // blotches. std::floor, unlike a plain cast, keeps the fractions in 0..1 for negative
  // coordinates too.
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  float tx = fx - ix, ty = fy - iy;
  // The smoothstep curve flattens the slope at the cell borders, so no creases show along the
  // lattice. A fraction of 0.25 becomes 0.0625 * 2.5, about 0.16, while 0.5 stays 0.5.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  const float a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed), c = hash2(ix, iy + 1, seed),
              d = hash2(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Premultiplied float RGBA; shapes are signed distance functions covered with a one-pixel soft edge.
struct Canvas {
  int w, h;
  // Rows from the top, four floats per pixel. The zeros mean fully transparent, so whatever a
  // picture leaves unpainted stays see-through when saved with alpha.
  std::vector<float> px;
  Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0.0f) {}

  // Source-over compositing: the new colour covers what is there by its alpha times the coverage,
  // so the order of calls is the stacking order. Pixels off the canvas are dropped, which lets
  // shapes hang over the edge without checks in the callers.
  void blend(int x, int y, Col c, float cover) {
    if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0.0f) return;
    float* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    const float a = std::clamp(c.a * cover, 0.0f, 1.0f);
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }
  // Fills where sdf(x, y) < 0 inside the box, with the colour a function of the pixel centre.
  void fill(float x0, float y0, float x1, float y1, const std::function<float(float, float)>& sdf,
            const std::function<Col(float, float)>& colour) {
    // The range is one pixel wider than the box on each side, because the soft edge reaches half a
    // pixel beyond the shape, and it is then cut to the canvas. The box must contain the whole
    // shape: anything the distance function describes further out is never visited.
    const int a = std::max(0, static_cast<int>(std::floor(x0)) - 1),
              b = std::min(w, static_cast<int>(x1) + 2);
    const int c = std::max(0, static_cast<int>(std::floor(y0)) - 1),
              d = std::min(h, static_cast<int>(y1) + 2);
    for (int y = c; y < d; ++y)
      for (int x = a; x < b; ++x) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        // Turns distance into coverage: 0.5 on the outline itself, 1 from half a pixel inside, 0
        // from half a pixel outside. A distance of -0.2 gives 0.7. This relies on sdf being in
        // pixels; a function that grows faster or slower would give a harder or blurrier edge.
        const float cover = std::clamp(0.5f - sdf(fx, fy), 0.0f, 1.0f);
        if (cover > 0.0f) blend(x, y, colour(fx, fy), cover);
      }
  }
};

// Shrinks the box by r, measures the distance to that inner box and takes r off again, which
// rounds the corners. For a box from 0 to 10 both ways with r = 2, the point (12, 5) gives qx = 7
// - 3 = 4, and 4 - 2 = 2, its true distance from the right side. The second term supplies the
// negative depth inside. A radius of half the shorter side makes a capsule, as for the microphone
// body.
float sd_rrect(float x, float y, float x0, float y0, float x1, float y1, float r) {
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}
float sd_segment(float x, float y, float ax, float ay, float bx, float by) {
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  // Projects the point onto the segment, and the clamp stops it at the ends, which gives strokes
  // round caps. The small floor under the squared length avoids dividing by zero when both ends
  // coincide; the distance is then to that single point.
  const float t = std::clamp((px * dx + py * dy) / std::max(dx * dx + dy * dy, 1e-6f), 0.0f, 1.0f);
  return std::hypot(px - dx * t, py - dy * t);
}

void rrect(Canvas& c, float x0, float y0, float x1, float y1, float r, Col col) {
  c.fill(
      x0, y0, x1, y1, [=](float x, float y) { return sd_rrect(x, y, x0, y0, x1, y1, r); },
      [=](float, float) { return col; });
}
// A rounded rectangle lit from above: `top` at its top edge to `bottom` at its bottom edge.
void rrect_v(Canvas& c, float x0, float y0, float x1, float y1, float r, Col top, Col bottom) {
  // The blend position is clamped because fill also asks for colours at pixel centres just outside
  // the box. y0 and y1 must differ, as their difference is the divisor.
  c.fill(
      x0, y0, x1, y1, [=](float x, float y) { return sd_rrect(x, y, x0, y0, x1, y1, r); },
      [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); });
}
// Taking the absolute distance minus half the width turns the filled shape into a stroke centred
// on its outline. A width of 2 covers one pixel on each side, so the box passed to fill has to
// grow beyond the rectangle.
void rrect_line(Canvas& c, float x0, float y0, float x1, float y1, float r, float width, Col col) {
  c.fill(
      x0 - width, y0 - width, x1 + width, y1 + width,
      [=](float x, float y) { return std::fabs(sd_rrect(x, y, x0, y0, x1, y1, r)) - width / 2; },
      [=](float, float) { return col; });
}
void circle(Canvas& c, float cx, float cy, float r, Col col) {
  c.fill(
      cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
      [=](float, float) { return col; });
}
// r is the middle of the stroke, not its outer edge, so the ring reaches out to r + width / 2.
void ring(Canvas& c, float cx, float cy, float r, float width, Col col) {
  c.fill(
      cx - r - width, cy - r - width, cx + r + width, cy + r + width,
      [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; },
      [=](float, float) { return col; });
}
void line(Canvas& c, float ax, float ay, float bx, float by, float width, Col col) {
  c.fill(
      std::min(ax, bx) - width, std::min(ay, by) - width, std::max(ax, bx) + width, std::max(ay, by) + width,
      [=](float x, float y) { return sd_segment(x, y, ax, ay, bx, by) - width / 2; },
      [=](float, float) { return col; });
}
// A polyline through the points of f(t), t = 0..1.
void curve(Canvas& c, const std::function<std::pair<float, float>(float)>& f, int steps, float width,
           Col col) {
  // The curve is drawn as separate round-capped strokes between successive points, and their caps
  // close the joins. Neighbouring strokes overlap there, so a translucent colour gets denser at
  // the joins: two layers at 0.85 cover about 0.98. A jump in f between two samples comes out as
  // one steep stroke.
  auto prev = f(0.0f);
  for (int i = 1; i <= steps; ++i) {
    const auto next = f(static_cast<float>(i) / steps);
    line(c, prev.first, prev.second, next.first, next.second, width, col);
    prev = next;
  }
}

// Printed labels.
struct Font {
  // The font info points into this buffer instead of holding its own copy, so the bytes must stay
  // in place and unchanged while the font is in use. Pass a Font by reference, as the drawing
  // functions do; a copy's info would still point at the first object's buffer.
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
  bool ok = false;
  explicit Font(const char* path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves bytes empty. That test comes first so that stb_truetype
    // is never handed an empty buffer, and main checks ok before drawing.
    ok = !bytes.empty() && stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));
  }
};

enum class Anchor { Left, Centre, Right };

// Adds up the letter advances, with tracking between letters but not after the last, so three
// letters get two gaps. Kerning is not counted, unlike in text(), so use the result for sizing a
// plate with some padding, not for exact placement.
float text_width(const Font& f, const std::string& s, float size, float tracking = 0.0f) {
  const float scale = stbtt_ScaleForPixelHeight(&f.info, size);
  float width = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f.info, s[i], &adv, &lsb);
    width += adv * scale + (i + 1 < s.size() ? tracking : 0.0f);
  }
  return width;
}

// One line of ASCII text at a pixel height, its baseline's vertical centre of capitals at cy.
void text(Canvas& c, const Font& f, const std::string& s, float x, float cy, float size, Col col,
          Anchor anchor = Anchor::Centre, float tracking = 0.0f) {
  // The size covers the font's full height from ascent to descent, so capitals come out smaller
  // than it. The line is measured completely before anything is drawn, because centring and right
  // alignment need the total width to find the starting pen position.
  const float scale = stbtt_ScaleForPixelHeight(&f.info, size);
  float width = 0.0f;
  for (size_t i = 0; i < s.size(); ++i) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f.info, s[i], &adv, &lsb);
    // Kerning and tracking are added here just as in the drawing loop below. Change both together,
    // or centred and right-aligned labels will drift sideways.
    width +=
        adv * scale + (i + 1 < s.size() ? stbtt_GetCodepointKernAdvance(&f.info, s[i], s[i + 1]) * scale : 0);
    if (i + 1 < s.size()) width += tracking;
  }
  float pen = anchor == Anchor::Left ? x : anchor == Anchor::Centre ? x - width / 2 : x - width;
  int cap_x0, cap_y0, cap_x1, cap_y1;
  // The capital H stands for the cap height. Font units count upwards and canvas rows downwards,
  // so half the cap height is added to get the baseline: with capitals 12 pixels high and cy = 50
  // the baseline is at 56.
  stbtt_GetCodepointBox(&f.info, 'H', &cap_x0, &cap_y0, &cap_x1, &cap_y1);
  const float baseline = cy + cap_y1 * scale / 2;
  for (size_t i = 0; i < s.size(); ++i) {
    // The fraction of the pen position goes to the rasteriser and the whole part into ox, so
    // letter spacing is not rounded: a pen at 10.3 draws the glyph shifted by 0.3 from column 10.
    // The baseline is rounded to a whole row, so all letters of a line share the same vertical
    // alignment.
    const float sub = pen - std::floor(pen);
    int gw, gh, gx, gy;
    // Each char is passed as a code point of its own, which is why the text must be ASCII. A space
    // comes back with no pixels and a size of zero, so the loops below draw nothing and only the
    // pen moves on.
    unsigned char* bmp =
        stbtt_GetCodepointBitmapSubpixel(&f.info, scale, scale, sub, 0.0f, s[i], &gw, &gh, &gx, &gy);
    const int ox = static_cast<int>(std::floor(pen)) + gx, oy = static_cast<int>(std::lround(baseline)) + gy;
    for (int y = 0; y < gh; ++y)
      for (int xx = 0; xx < gw; ++xx) c.blend(ox + xx, oy + y, col, bmp[y * gw + xx] / 255.0f);
    // The bitmap is allocated by stb_truetype for each glyph and has to be released here once it
    // is blended.
    stbtt_FreeBitmap(bmp, nullptr);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f.info, s[i], &adv, &lsb);
    pen += adv * scale + tracking;
    if (i + 1 < s.size()) pen += stbtt_GetCodepointKernAdvance(&f.info, s[i], s[i + 1]) * scale;
  }
}

// [SECTION] Parts shared by several pictures

// A small control knob seen from the front, its pointer at `v` (0..1 of a 300-degree travel).
void small_knob(Canvas& c, float cx, float cy, float r, Col cap, Col pointer, float v) {
  // Painted from back to front: a translucent shadow shifted right and down, the cap, its dark
  // rim, then the pointer on top. All sizes scale with r, with minimum widths so thin strokes stay
  // visible on small knobs.
  circle(c, cx + r * 0.08f, cy + r * 0.14f, r * 1.04f, hex(0x000000, 0.45f));
  c.fill(
      cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
      [=](float x, float y) {
        // At the top centre of the cap t is 0, giving 1.35 times the cap colour; at the bottom
        // centre it is 1, giving 0.7 times. The x term tilts this gradient.
        const float t = std::clamp(((y - cy) - (x - cx) * 0.4f) / (2 * r) + 0.5f, 0.0f, 1.0f);
        return mix(shade(cap, 1.35f), shade(cap, 0.7f), t);
      });
  ring(c, cx, cy, r * 0.98f, std::max(1.0f, r * 0.08f), shade(cap, 0.55f));
  // v = 0.5 points straight up, 0 is 150 degrees to the left and 1 is 150 degrees to the right; v
  // = 0.35 gives -45 degrees. The angle is measured from the vertical, so x uses the sine and y
  // the negated cosine, as rows count downwards.
  const float a = (v * 300.0f - 150.0f) * kPi / 180.0f;
  line(c, cx + std::sin(a) * r * 0.25f, cy - std::cos(a) * r * 0.25f, cx + std::sin(a) * r * 0.85f,
       cy - std::cos(a) * r * 0.85f, std::max(1.5f, r * 0.16f), pointer);
}

// A scale of dots around a knob.
void knob_scale(Canvas& c, float cx, float cy, float r, Col col) {
  // Eleven dots, 30 degrees apart, over the same travel as small_knob, so dot t marks the setting
  // v = t / 10. The first, middle and last are larger. If the travel changes, change it in both
  // functions.
  for (int t = 0; t <= 10; ++t) {
    const float a = (t / 10.0f * 300.0f - 150.0f) * kPi / 180.0f;
    circle(c, cx + std::sin(a) * r, cy - std::cos(a) * r, t % 5 == 0 ? 1.6f : 1.1f, col);
  }
}

// Grille cloth: a woven weave of fine diagonal threads over a base colour.
void grille(Canvas& c, float x0, float y0, float x1, float y1, float r, Col base, int seed) {
  c.fill(
      x0, y0, x1, y1, [=](float x, float y) { return sd_rrect(x, y, x0, y0, x1, y1, r); },
      [=](float x, float y) {
        // The product of two diagonal sine waves forms a small checker that repeats about every 7
        // pixels along x or y. With the noise added, brightness runs from 0.72 to 1.16 times the
        // base colour.
        const float u = std::sin((x + y) * 0.9f) * std::sin((x - y) * 0.9f);
        const float n = noise(x, y, 9.0f, seed) * 0.12f;
        return shade(base, 0.88f + 0.16f * u + n);
      });
}

// [SECTION] Amp heads

struct AmpLook {
  Col body;      // covering
  Col panel;     // control plate
  Col piping;    // thin trim line
  Col grille;    // cloth above the plate
  Col knob;      // knob caps
  Col printing;  // labels on the plate
  std::string name;
  // At most 7, because amp_head uses the knob number to index label lists of seven entries.
  int knobs;
  // Selects the label list only; the two differ in the third label, MIDS for bass and MIDDLE
  // otherwise.
  bool bass;
};

// Positions are mostly shares of the canvas size, so heads of different proportions use the same
// layout. Parts are painted from back to front, and moving a call changes what covers what.
void amp_head(Canvas& c, const Font& f, const AmpLook& k, int seed) {
  const float W = c.w, H = c.h;
  const float top = H * 0.12f;  // room for the handle
  // Handle.
  rrect(c, W * 0.38f, H * 0.015f, W * 0.62f, top + H * 0.05f, H * 0.05f, hex(0x17181a));
  // A lighter inner shape on the dark one just drawn gives the handle its thickness. The dark
  // shape runs H * 0.05 below the top of the body, and the body painted next covers that overlap,
  // so no gap shows between them.
  rrect(c, W * 0.40f, H * 0.035f, W * 0.60f, top - H * 0.005f, H * 0.03f, hex(0x2a2b2e));
  // Body with a pebbled covering.
  c.fill(
      0, top, W, H, [=](float x, float y) { return sd_rrect(x, y, 1, top, W - 1, H - 1, H * 0.05f); },
      [=](float x, float y) {
        // Two noise sizes are layered, fine pebbles and broader blotches, each with its own seed
        // so their patterns don't line up. Together they add 0 to 0.26.
        const float n = noise(x, y, 3.0f, seed) * 0.18f + noise(x, y, 11.0f, seed + 1) * 0.08f;
        const float light = 1.08f - 0.25f * (y - top) / (H - top);
        return shade(k.body, light * (0.9f + n));
      });
  const float inset = H * 0.055f;
  rrect_line(c, inset, top + inset, W - inset, H - inset, H * 0.03f, std::max(2.0f, H * 0.008f), k.piping);
  // Cloth above the plate, the plate below.
  const float split = top + (H - top) * 0.56f;
  grille(c, inset * 1.6f, top + inset * 1.6f, W - inset * 1.6f, split - inset * 0.4f, H * 0.02f, k.grille,
         seed + 2);
  // The name badge on the cloth.
  const float bw = std::min(W * 0.34f, 60.0f + k.name.size() * H * 0.075f), bh = (split - top) * 0.3f;
  // The badge width above grows with the name up to 34 % of the head. IRON on a head 400 high gets
  // 60 + 4 * 30 = 180 pixels; MONOLITH on one 350 high would get 270 and is held at about 245. The
  // letter size follows the badge height only, so check the fit when you add a longer name.
  const float bcx = W * 0.5f, bcy = top + (split - top) * 0.48f;
  rrect(c, bcx - bw / 2 + 2, bcy - bh / 2 + 3, bcx + bw / 2 + 2, bcy + bh / 2 + 3, bh * 0.25f,
        hex(0x000000, 0.35f));
  rrect_v(c, bcx - bw / 2, bcy - bh / 2, bcx + bw / 2, bcy + bh / 2, bh * 0.25f, shade(k.panel, 1.15f),
          shade(k.panel, 0.8f));
  rrect_line(c, bcx - bw / 2, bcy - bh / 2, bcx + bw / 2, bcy + bh / 2, bh * 0.25f, 1.5f,
             shade(k.panel, 0.55f));
  text(c, f, k.name, bcx, bcy, bh * 0.62f, k.printing, Anchor::Centre, bh * 0.06f);
  // Control plate.
  const float px0 = inset * 1.6f, px1 = W - inset * 1.6f, py0 = split + inset * 0.2f, py1 = H - inset * 1.6f;
  rrect_v(c, px0, py0, px1, py1, H * 0.015f, shade(k.panel, 1.1f), shade(k.panel, 0.85f));
  rrect_line(c, px0, py0, px1, py1, H * 0.015f, 1.2f, shade(k.panel, 0.6f));
  // The knob radius is limited by the plate height and by the head width, whichever is tighter. On
  // the 720 x 264 head the height decides, giving about 18 pixels; on the 701 x 400 head the width
  // decides, giving about 21.
  const float ph = py1 - py0, kr = std::min(ph * 0.24f, W * 0.03f), ky = py0 + ph * 0.42f;
  static const char* kGuitar[] = {"GAIN", "BASS", "MIDDLE", "TREBLE", "PRESENCE", "TIGHT", "MASTER"};
  static const char* kBass[] = {"GAIN", "BASS", "MIDS", "TREBLE", "PRESENCE", "TIGHT", "MASTER"};
  // Power lamp and switch at the right of the plate; knobs spread over the rest.
  const float knob_right = px1 - W * 0.14f;
  // Each knob sits in the middle of an equal slice of the space left of the power lamp, hence i +
  // 0.5. The pointer settings rise from 0.35 in steps of 0.07, so seven knobs end at 0.77, within
  // the 0..1 travel.
  for (int i = 0; i < k.knobs; ++i) {
    const float kx = px0 + (knob_right - px0) * (i + 0.5f) / k.knobs;
    knob_scale(c, kx, ky, kr * 1.35f, k.printing);
    small_knob(c, kx, ky, kr, k.knob, hex(0xf2f2f2), 0.35f + 0.07f * i);
    text(c, f, (k.bass ? kBass : kGuitar)[i], kx, py0 + ph * 0.84f, ph * 0.13f, k.printing);
  }
  const float lx = px1 - W * 0.09f;
  circle(c, lx, ky, kr * 0.75f, hex(0x1a1a1a));
  circle(c, lx, ky, kr * 0.55f, hex(0xd8402a));
  circle(c, lx - kr * 0.18f, ky - kr * 0.18f, kr * 0.18f, hex(0xffd0c0, 0.8f));
  text(c, f, "POWER", lx, py0 + ph * 0.84f, ph * 0.13f, k.printing);
  const float sx = px1 - W * 0.035f;
  rrect(c, sx - kr * 0.35f, ky - kr * 0.7f, sx + kr * 0.35f, ky + kr * 0.7f, kr * 0.2f, hex(0x202124));
  line(c, sx, ky, sx, ky - kr * 1.0f, kr * 0.28f, hex(0xc9ccd0));
  // Corner protectors.
  for (const float cx : {H * 0.06f, W - H * 0.06f})
    for (const float cy : {top + H * 0.06f, H - H * 0.06f})
      circle(c, cx, cy, H * 0.035f, hex(0x9ba1a8, 0.9f));
}

// The head of a captured amp: a plain case with a screen that shows a waveform and the word CAPTURE.
void amp_capture(Canvas& c, const Font& f) {
  const float W = c.w, H = c.h, top = H * 0.1f;
  rrect(c, W * 0.4f, H * 0.01f, W * 0.6f, top + H * 0.05f, H * 0.05f, hex(0x1c1e21));
  rrect_v(c, 1, top, W - 1, H - 1, H * 0.07f, hex(0x3a4048), hex(0x22262b));
  rrect_line(c, H * 0.05f, top + H * 0.05f, W - H * 0.05f, H - H * 0.05f, H * 0.04f, 1.5f, hex(0x5a6370));
  const float sx0 = W * 0.06f, sx1 = W * 0.62f, sy0 = top + H * 0.16f, sy1 = H - H * 0.16f;
  rrect(c, sx0, sy0, sx1, sy1, H * 0.03f, hex(0x0c1416));
  const float mid = (sy0 + sy1) / 2, amp = (sy1 - sy0) * 0.32f;
  curve(
      c,
      [=](float t) {
        // Leaves 5 % of the screen free at each side, so the trace does not touch the screen's
        // border.
        const float x = sx0 + (sx1 - sx0) * (0.05f + 0.9f * t);
        // The first sine is zero at both ends, so the trace starts and finishes on the middle
        // line. The second factor stays between 0.2 and 1, so the swing never exceeds amp, which
        // is 32 % of the screen height.
        const float env = std::sin(t * kPi) * (0.6f + 0.4f * std::sin(t * 17.0f));
        return std::pair{x, mid - amp * env * std::sin(t * 46.0f)};
      },
      220, 2.2f, hex(0x9ce6ee));
  text(c, f, "CAPTURE", (sx0 + sx1) / 2, sy0 + (sy1 - sy0) * 0.16f, (sy1 - sy0) * 0.12f, hex(0x5f9ea4),
       Anchor::Centre, 2.0f);
  for (int i = 0; i < 3; ++i) {
    const float kx = W * 0.7f + i * W * 0.095f, ky = (sy0 + sy1) / 2;
    small_knob(c, kx, ky, (sy1 - sy0) * 0.2f, hex(0x2b2f34), hex(0x9ce6ee), 0.3f + 0.2f * i);
  }
}

// [SECTION] Cabinets

struct CabLook {
  // Both must be at least 1, as cabinet divides the cloth area by them.
  int cols, rows;
  // Keep it below 0.5, or neighbouring cones touch.
  float cone;  // cone radius as a share of the cell's smaller side
  Col body, cloth;
  std::string badge;
  // Affects the picture only through the margin below the cloth, which is narrower when this is
  // set.
  bool open_back;
};

void speaker(Canvas& c, float cx, float cy, float r, Col cloth) {
  // Seen through the cloth: a darker cone with its surround and dust cap.
  circle(c, cx, cy, r, shade(cloth, 0.7f));
  // The tones are fixed multiples of the cloth colour, so the speaker shows on light and dark
  // cloth alike. The disc beneath is opaque and hides the weave, and these rings and the cap only
  // show if they are painted after it.
  ring(c, cx, cy, r * 0.96f, std::max(1.5f, r * 0.06f), shade(cloth, 0.55f));
  ring(c, cx, cy, r * 0.8f, std::max(1.0f, r * 0.03f), shade(cloth, 0.82f));
  circle(c, cx, cy, r * 0.26f, shade(cloth, 0.6f));
  ring(c, cx, cy, r * 0.26f, std::max(1.0f, r * 0.03f), shade(cloth, 0.9f));
}

void cabinet(Canvas& c, const Font& f, const CabLook& k, int seed) {
  const float W = c.w, H = c.h, r = std::min(W, H) * 0.035f;
  c.fill(
      0, 0, W, H, [=](float x, float y) { return sd_rrect(x, y, 1, 1, W - 1, H - 1, r); },
      [=](float x, float y) {
        const float n = noise(x, y, 3.0f, seed) * 0.16f + noise(x, y, 13.0f, seed + 1) * 0.08f;
        return shade(k.body, (1.05f - 0.2f * y / H) * (0.9f + n));
      });
  const float b = std::min(W, H) * 0.065f;
  // The bottom margin is 1.4 times the others on a closed cabinet and equal to them on an open
  // one.
  const float gx0 = b, gy0 = b, gx1 = W - b, gy1 = H - b * (k.open_back ? 1.0f : 1.4f);
  grille(c, gx0, gy0, gx1, gy1, r * 0.5f, k.cloth, seed + 2);
  // The cloth is split into equal cells with a speaker centred in each. The cone takes its share
  // of the smaller cell side so it fits both ways: the 322 x 560 cabinet with 2 x 4 cells has
  // cells of about 140 x 127, so a share of 0.44 gives a radius of about 56.
  const float cw = (gx1 - gx0) / k.cols, ch = (gy1 - gy0) / k.rows;
  for (int i = 0; i < k.cols; ++i)
    for (int j = 0; j < k.rows; ++j)
      speaker(c, gx0 + cw * (i + 0.5f), gy0 + ch * (j + 0.5f), std::min(cw, ch) * k.cone, k.cloth);
  // Piping around the cloth, corners and the badge.
  rrect_line(c, gx0, gy0, gx1, gy1, r * 0.5f, std::max(2.0f, b * 0.12f), hex(0xd9d4c7, 0.85f));
  for (const float cx : {b * 0.5f, W - b * 0.5f})
    for (const float cy : {b * 0.5f, H - b * 0.5f}) circle(c, cx, cy, b * 0.36f, hex(0x9ba1a8, 0.9f));
  // At least 20 pixels, so the badge stays legible on low cabinets: one 358 high would otherwise
  // get about 18.
  const float bh = std::max(H * 0.05f, 20.0f);
  // The size and tracking passed here must match those of the text call below, or the plate won't
  // fit its label. The extra 1.2 * bh is the padding, and it also takes up the kerning that
  // text_width leaves out.
  const float bw = text_width(f, k.badge, bh * 0.62f, 1.0f) + bh * 1.2f;
  // Places the badge by its right edge, 0.4 * b inside the cloth, so a longer label grows to the
  // left.
  const float bx = gx1 - bw * 0.5f - b * 0.4f, by = gy1 - bh * 0.9f;
  rrect_v(c, bx - bw / 2, by - bh / 2, bx + bw / 2, by + bh / 2, bh * 0.3f, hex(0xe4e6e8), hex(0xa9adb2));
  text(c, f, k.badge, bx, by, bh * 0.62f, hex(0x202226), Anchor::Centre, 1.0f);
}

// A cabinet heard on a record: a plain box with a microphone in front of one cone.
void cab_capture(Canvas& c, const Font& f) {
  const float W = c.w, H = c.h;
  CabLook k{2, 1, 0.4f, hex(0x2c3036), hex(0x3c4148), "CAPTURED", true};
  // The complete cabinet goes first because the microphone and the trace are laid over its cloth
  // and cones.
  cabinet(c, f, k, 41);
  // A microphone on its stand, and a faint trace of what it heard.
  const float mx = W * 0.3f, my = H * 0.5f;
  // The stand starts inside the area of the microphone body, which is painted next and covers the
  // stand's upper end.
  line(c, mx + W * 0.08f, my, mx + W * 0.16f, H * 0.96f, 4.0f, hex(0x15171a));
  rrect_v(c, mx - W * 0.02f, my - H * 0.06f, mx + W * 0.1f, my + H * 0.06f, H * 0.06f, hex(0xc8ccd2),
          hex(0x6d737b));
  ring(c, mx - W * 0.02f, my, H * 0.06f, 2.0f, hex(0x3a3f46));
  curve(
      c,
      [=](float t) {
        const float x = W * 0.55f + W * 0.36f * t;
        // A damped swing: the exponential falls from 1 to about 0.05 across the trace. Subtracting
        // it makes the first swing go up, since rows count downwards.
        return std::pair{x, H * 0.32f - H * 0.1f * std::sin(t * 28.0f) * std::exp(-3.0f * t)};
      },
      140, 2.0f, hex(0x9ce6ee, 0.85f));
}

// [SECTION] Knob caps (seen from above; the rig view rotates them and paints the pointer)

void knob_cap(Canvas& c, bool chrome) {
  // The radius comes from the width alone, so the canvas must be square. On 160 pixels R is 75.2,
  // which leaves about 5 pixels free all round for the soft edge.
  const float cx = c.w / 2.0f, cy = c.h / 2.0f, R = c.w * 0.47f;
  // Knurled skirt: 36 ridges round the rim.
  c.fill(
      0, 0, c.w, c.h,
      [=](float x, float y) {
        const float a = std::atan2(y - cy, x - cx);
        // The rim's radius varies between R and R - 1.6. The factor in the cosine must be a whole
        // number, so that the pattern meets itself where atan2 jumps from pi to -pi.
        return std::hypot(x - cx, y - cy) - (R - 1.6f * (0.5f + 0.5f * std::cos(a * 36.0f)));
      },
      [=](float x, float y) {
        const float a = std::atan2(y - cy, x - cx);
        // Repeats the angle formula of the outline, so light and dark follow the same 36 periods
        // as the rim; change the count in both places.
        const float ridge = 0.5f + 0.5f * std::cos(a * 36.0f);
        const Col base = chrome ? hex(0x8d949c) : hex(0x18191b);
        // The sine is -1 at the top of the picture, because rows count downwards, so the top is
        // lit more. Where ridge is 1, lit is 1.25 at the top and 0.85 at the bottom.
        const float lit = 0.75f + 0.5f * ridge * (0.6f - 0.4f * std::sin(a));
        return shade(base, lit);
      });
  // The top: a cone lit from the upper left (chrome shines in rings).
  const float top = R * 0.78f;
  c.fill(
      cx - top, cy - top, cx + top, cy + top,
      [=](float x, float y) { return std::hypot(x - cx, y - cy) - top; },
      [=](float x, float y) {
        const float dx = (x - cx) / top, dy = (y - cy) / top, d = std::hypot(dx, dy);
        // (0.6, 0.8) is a unit vector, so light runs from 1 at the upper-left rim through 0.5 in
        // the centre to 0 at the opposite rim.
        const float light = 0.5f - 0.5f * (dx * 0.6f + dy * 0.8f);
        if (chrome) {
          const float rings = 0.5f + 0.5f * std::cos(d * 30.0f);
          // A soft highlight that is strongest at (-0.35, -0.45) in units of the top's radius and
          // fades smoothly with distance. The black cap below uses a weaker one of the same form.
          const float spec = std::exp(-((dx + 0.35f) * (dx + 0.35f) + (dy + 0.45f) * (dy + 0.45f)) * 6.0f);
          return mix(mix(hex(0x6f767e), hex(0xe8ecef), light * 0.8f + 0.1f * rings), hex(0xffffff),
                     spec * 0.8f);
        }
        const float spec = std::exp(-((dx + 0.3f) * (dx + 0.3f) + (dy + 0.4f) * (dy + 0.4f)) * 5.0f);
        return mix(mix(hex(0x0c0c0d), hex(0x3a3b3e), light * 0.7f), hex(0x6a6c70), spec * 0.5f);
      });
  ring(c, cx, cy, top, 1.5f, chrome ? hex(0x4a4f55) : hex(0x050505));
  // A centre cap, so a turned knob reads as turned.
  circle(c, cx, cy, R * 0.18f, chrome ? hex(0xb9bfc5) : hex(0x222325));
  ring(c, cx, cy, R * 0.18f, 1.0f, chrome ? hex(0x6c727a) : hex(0x0a0a0a));
}

// [SECTION] Pedals

struct PedalLook {
  std::string name;
  Col body;
  Col printing;
  // The number of labels sets the number of knobs, their size and their layout in pedal(); the
  // layout is made for one to three.
  std::vector<std::string> knobs;
  std::function<float(float)> wave;  // the kind's emblem, t = 0..1 -> -1..1
};

void pedal(Canvas& c, const Font& f, const PedalLook& k, int seed) {
  const float W = c.w, H = c.h, r = W * 0.08f;
  c.fill(
      0, 0, W, H, [=](float x, float y) { return sd_rrect(x, y, 1, 1, W - 1, H - 1, r); },
      [=](float x, float y) {
        const float n = noise(x, y, 2.0f, seed) * 0.06f;
        // Depth inside the outline as a share of 5 % of the width: 0 at the rim and 1 from that
        // depth inwards. The body therefore brightens from 0.72 to 1.04 towards the middle, which
        // reads as a rounded edge.
        const float edge = std::clamp(-sd_rrect(x, y, 1, 1, W - 1, H - 1, r) / (W * 0.05f), 0.0f, 1.0f);
        return shade(k.body, (0.72f + 0.32f * edge) * (1.04f - 0.12f * y / H) + n);
      });
  rrect_line(c, W * 0.05f, H * 0.03f, W * 0.95f, H * 0.97f, r * 0.7f, 1.2f, shade(k.body, 0.6f));
  // The lamp's bezel (the rig view lights the lamp itself at 8 % of the height).
  circle(c, W * 0.5f, H * 0.08f, W * 0.055f, hex(0x1a1a1a));
  ring(c, W * 0.5f, H * 0.08f, W * 0.055f, 1.5f, hex(0xb5b9be));
  // Knobs.
  const int n = static_cast<int>(k.knobs.size());
  const float kr = W * (n > 2 ? 0.1f : 0.12f);
  for (int i = 0; i < n; ++i) {
    // One knob is centred, and testing for it also avoids dividing by n - 1 = 0. Two sit at 22 %
    // and 78 % of the width; three sit at 22, 50 and 78 %, the middle one lower so that the knobs
    // and their labels have more room.
    const float kx = W * (n == 1 ? 0.5f : 0.22f + 0.56f * i / (n - 1)),
                ky = H * (n > 2 && i == 1 ? 0.25f : 0.2f);
    small_knob(c, kx, ky, kr, hex(0x1d1e20), hex(0xf0f0f0), 0.3f + 0.2f * i);
    text(c, f, k.knobs[i], kx, ky + kr + H * 0.028f, H * 0.024f, k.printing);
  }
  // Emblem and name.
  const float ex0 = W * 0.16f, ex1 = W * 0.84f, ey = H * 0.43f, ea = H * 0.045f;
  rrect(c, W * 0.1f, H * 0.35f, W * 0.9f, H * 0.51f, W * 0.04f, shade(k.body, 0.7f));
  // The plate above spans 8 % of the height on each side of the emblem's centre line and the wave
  // uses at most 4.5 %, so a wave within -1..1 stays on it. The 160 steps must also resolve the
  // fastest emblem: the tremolo's 20 cycles get 8 steps each.
  curve(
      c,
      [=](float t) {
        return std::pair{ex0 + (ex1 - ex0) * t, ey - ea * k.wave(t)};
      },
      160, 2.6f, k.printing);
  // Normally 5 % of the height, 19 pixels at 380, but shrunk for long names: on a width of 202
  // that starts at 14 letters, and OVERDRIVE with 9 keeps the full size. The minimum of 4 also
  // prevents a division by zero for an empty name.
  text(c, f, k.name, W * 0.5f, H * 0.575f, std::min(H * 0.05f, W * 1.3f / std::max<size_t>(k.name.size(), 4)),
       k.printing, Anchor::Centre, 1.0f);
  // Footswitch in the bottom third (the rig view toggles the pedal on clicks there).
  const float fx = W * 0.5f, fy = H * 0.82f, fr = W * 0.17f;
  rrect(c, W * 0.12f, H * 0.69f, W * 0.88f, H * 0.95f, W * 0.05f, shade(k.body, 0.8f));
  circle(c, fx, fy + 2, fr * 1.05f, hex(0x000000, 0.5f));
  c.fill(
      fx - fr, fy - fr, fx + fr, fy + fr, [=](float x, float y) { return std::hypot(x - fx, y - fy) - fr; },
      [=](float x, float y) {
        const float t = std::clamp((y - fy + fr) / (2 * fr), 0.0f, 1.0f);
        // Concentric rings about 7 pixels apart, like turned metal. They add at most 0.1 to the
        // top-to-bottom gradient, so the mix stays between 0 and 0.9.
        const float rings = 0.5f + 0.5f * std::cos(std::hypot(x - fx, y - fy) * 0.9f);
        return mix(hex(0xe1e4e8), hex(0x71777e), t * 0.8f + rings * 0.1f);
      });
  ring(c, fx, fy, fr, 1.5f, hex(0x464a50));
  circle(c, fx, fy, fr * 0.45f, hex(0xb7bcc2));
  // Jack sockets on the sides.
  for (const float x : {W * 0.0f + 2, W - 2.0f})
    rrect(c, x - 3, H * 0.16f, x + 3, H * 0.26f, 2, hex(0x2a2c30));
}

// [SECTION] Rack units

struct RackLook {
  std::string name;
  Col panel, printing, accent;
  // Selects both the controls and the screen trace. rack_unit tests for 1 and 0 and treats
  // anything else as 2.
  int kind;  // 0 echo, 1 graphic EQ, 2 hall
};

void rack_unit(Canvas& c, const Font& f, const RackLook& k, int seed) {
  const float W = c.w, H = c.h, ear = W * 0.045f;
  // Ears with their slots, then the face.
  for (const float x0 : {0.0f, W - ear}) {
    rrect_v(c, x0 + 1, 1, x0 + ear - 1, H - 1, 3, hex(0xaab0b7), hex(0x7b8189));
    for (const float y : {H * 0.25f, H * 0.75f})
      rrect(c, x0 + ear * 0.3f, y - 3, x0 + ear * 0.7f, y + 3, 3, hex(0x1a1c1f));
  }
  c.fill(
      ear - 2, 1, W - ear + 2, H - 1,
      [=](float x, float y) { return sd_rrect(x, y, ear - 2, 1, W - ear + 2, H - 1, 2); },
      [=](float x, float y) {
        // With y at pixel centres, y * 4 is a whole number, so each row lands exactly on its own
        // noise row and is unrelated to the next. Along x the noise changes over 20 pixels, which
        // gives horizontal brush marks.
        const float brushed = noise(x * 0.05f, y * 4.0f, 1.0f, seed) * 0.08f;
        return shade(k.panel, 1.05f - 0.2f * y / H + brushed);
      });
  rrect_line(c, ear + 3, 4, W - ear - 3, H - 4, 2, 1.0f, shade(k.panel, 0.55f));
  // The lamp's bezel at the left (the rig view lights it 12 points from the unit's left edge).
  const float lx = W * 0.05f;
  circle(c, lx, H * 0.5f, std::min(6.0f, H * 0.09f), hex(0x141414));
  // The size is capped at 22 pixels, which takes effect on the 95-pixel unit; the 70-pixel one
  // gets about 18. The name must end before 33 % of the width, where the controls begin.
  text(c, f, k.name, ear + W * 0.05f, H * 0.5f, std::min(H * 0.26f, 22.0f), k.printing, Anchor::Left, 1.5f);
  const float x0 = W * 0.33f, x1 = W - ear - W * 0.03f;
  if (k.kind == 1) {
    // Ten sliders, their caps on a smile.
    for (int i = 0; i < 10; ++i) {
      const float x = x0 + (x1 - x0) * (i + 0.5f) / 10.0f;
      rrect(c, x - 1.5f, H * 0.18f, x + 1.5f, H * 0.82f, 1.5f, hex(0x0d0e10));
      // v is largest in the middle and smallest at the ends, and y grows downwards. The outer caps
      // therefore sit high at 0.34 * H and the middle two low at 0.66 * H.
      const float v = 0.5f + 0.3f * std::cos((i - 4.5f) / 4.5f * kPi * 0.9f);
      const float y = H * (0.22f + 0.56f * v);
      rrect_v(c, x - 7, y - 4, x + 7, y + 4, 2, hex(0xe6e8eb), hex(0x9ca1a7));
      line(c, x - 5, y, x + 5, y, 1.0f, k.accent);
    }
  } else {
    // A small screen and three knobs.
    const float sx0 = x0, sx1 = x0 + (x1 - x0) * 0.34f;
    rrect(c, sx0, H * 0.22f, sx1, H * 0.78f, 3, hex(0x0b1113));
    curve(
        c,
        [=](float t) {
          const float x = sx0 + 6 + (sx1 - sx0 - 12) * t;
          float y;
          if (k.kind == 0) {  // repeats, each quieter
            // Splits the trace into four equal echoes and restarts the position within each one.
            // The peak is multiplied by 0.6 from echo to echo: 1, 0.6, 0.36, 0.22.
            const float ph = std::fmod(t * 4.0f, 1.0f);
            y = -std::exp(-ph * 9.0f) * std::pow(0.6f, std::floor(t * 4.0f));
          } else {  // a decaying tail
            // The absolute value keeps the tail on one side of the baseline, like the echoes.
            y = -std::exp(-t * 3.0f) * std::fabs(std::sin(t * 60.0f));
          }
          // y is between -1 and 0, so the trace rises from a baseline at 0.68 * H to 0.30 * H at
          // most, inside the screen, which spans 0.22 to 0.78.
          return std::pair{x, H * 0.68f + y * H * 0.38f};
        },
        200, 1.6f, k.accent);
    static const char* kEcho[] = {"TIME", "REPEATS", "MIX"};
    static const char* kHall[] = {"SIZE", "DECAY", "MIX"};
    for (int i = 0; i < 3; ++i) {
      // The three knobs share the space right of the screen, each in the middle of its third. The
      // radius is capped at 14 pixels so taller units don't get oversized knobs.
      const float kx = sx1 + (x1 - sx1) * (i + 0.5f) / 3.0f, ky = H * 0.42f, kr = std::min(H * 0.2f, 14.0f);
      small_knob(c, kx, ky, kr, hex(0x1f2124), hex(0xf0f0f0), 0.4f + 0.15f * i);
      text(c, f, (k.kind == 0 ? kEcho : kHall)[i], kx, H * 0.82f, std::min(H * 0.13f, 10.0f), k.printing);
    }
  }
}

// [SECTION] Backdrop and surfaces (no alpha)

void stage_backdrop(Canvas& c) {
  const float W = c.w, H = c.h, floor_y = H * 0.78f;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      Col col;
      if (fy < floor_y) {
        // A curtain: folds across, darker towards the top.
        const float fold = 0.5f + 0.5f * std::sin(fx * 0.045f + std::sin(fx * 0.011f) * 2.0f);
        // The folds vary the brightness between 0.55 and 0.9, and the height factor takes it from
        // 0.6 at the top to full at the floor line.
        col = shade(hex(0x2a2024), (0.55f + 0.35f * fold) * (0.6f + 0.4f * fy / floor_y));
      } else {
        // Boards running towards the back.
        const float v = (fy - floor_y) / (H - floor_y);
        const float seam = std::fabs(std::fmod(fx + (fx - W / 2) * v * 0.6f, 120.0f)) < 2.0f ? 0.75f : 1.0f;
        col =
            shade(hex(0x3a2e25), (0.55f + 0.45f * v) * seam * (0.92f + 0.16f * noise(fx, fy * 6, 30.0f, 7)));
      }
      // Two spotlights from above.
      for (const float sx : {W * 0.3f, W * 0.66f}) {
        const float dx = (fx - sx) / (W * 0.2f), dy = (fy - H * 0.45f) / (H * 0.8f);
        // Each light is a smooth oval glow, much taller than it is wide, that pulls the colour at
        // most 35 % towards a warm tone. It comes before the dark edge line so that the line stays
        // visible inside the light.
        col = mix(col, hex(0x7a6a5e), 0.35f * std::exp(-(dx * dx + dy * dy) * 1.6f));
      }
      // The edge between wall and floor.
      if (std::fabs(fy - floor_y) < 2.0f) col = shade(col, 0.5f);
      // Alpha and coverage are both 1 here, so each pixel is simply replaced and the canvas ends
      // up opaque, as saving without alpha requires.
      c.blend(x, y, col, 1.0f);
    }
}

void aluminium(Canvas& c) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // The y arguments are whole numbers, so each pixel row takes its own unrelated noise row,
      // while along x the noise is stretched over 50 and 10 pixels. That difference makes the
      // horizontal streaks.
      const float streak =
          noise(x * 0.02f, y * 1.0f, 1.0f, 11) * 0.5f + noise(x * 0.1f, y * 3.0f, 1.0f, 12) * 0.3f;
      // About half a sine wave across the width, skewed by y, so the sheen is brightest along a
      // slanted band near the middle.
      const float sheen = 0.1f * std::sin((x + y * 0.3f) / c.w * kPi);
      c.blend(x, y, shade(hex(0xa8adb3), 0.82f + 0.2f * streak + sheen), 1.0f);
    }
}

void tolex(Canvas& c) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Three grain sizes whose weights add up to 1, so pebble stays within 0..1 and the
      // brightness within 0.7..1.25.
      const float pebble =
          noise(x, y, 2.5f, 21) * 0.55f + noise(x, y, 6.0f, 22) * 0.35f + noise(x, y, 18.0f, 23) * 0.1f;
      c.blend(x, y, shade(hex(0x2a2826), 0.7f + 0.55f * pebble), 1.0f);
    }
}

// [SECTION] Writing

bool write_webp(const Canvas& c, const std::string& path, bool alpha, float quality) {
  std::vector<uint8_t> rgba(static_cast<size_t>(c.w) * c.h * 4);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const float a = c.px[i * 4 + 3];
    for (int k = 0; k < 3; ++k) {
      // WebP expects straight colour, so the premultiplied channels are divided by alpha again:
      // 0.25 at alpha 0.5 is stored as 0.5, which is 128. Fully transparent pixels are written as
      // black, which avoids dividing by zero.
      const float v = a > 0.0f ? c.px[i * 4 + k] / a : 0.0f;
      rgba[i * 4 + k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
  }
  // The encoder allocates the output and returns its size, with 0 meaning failure. The buffer
  // belongs to this function until WebPFree below.
  uint8_t* out = nullptr;
  size_t size = 0;
  if (alpha) {
    size = WebPEncodeRGBA(rgba.data(), c.w, c.h, c.w * 4, quality, &out);
  } else {
    // The RGB encoder takes three bytes per pixel, so the alpha byte is dropped and the rows are
    // packed again with a stride of w * 3. Nothing is blended onto a background, so this is meant
    // for opaque canvases.
    std::vector<uint8_t> rgb(static_cast<size_t>(c.w) * c.h * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i)
      for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = rgba[i * 4 + k];
    size = WebPEncodeRGB(rgb.data(), c.w, c.h, c.w * 3, quality, &out);
  }
  // Returns before the file is opened, so a failed encode leaves an earlier picture with this name
  // untouched.
  if (size == 0) return false;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  WebPFree(out);
  // Prints only the file name. If the path has no slash, find_last_of returns npos and adding 1
  // wraps to 0, so the whole path is printed.
  std::printf("%-22s %4d x %-4d %7zu bytes\n", path.substr(path.find_last_of('/') + 1).c_str(), c.w, c.h,
              size);
  // False if the file could not be opened, for example because the output folder does not exist;
  // nothing here creates it.
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  // The exit code is 2 for wrong usage, and 1 for a missing font or a picture that could not be
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: gear_art_gen <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Font font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  // Tested before the first picture, so a missing font leaves the output folder as it was.
  if (!font.ok) {
    std::fprintf(stderr, "gear_art_gen: cannot read DejaVuSans-Bold.ttf\n");
    return 1;
  }
  bool ok = true;
  const auto save = [&](const char* id, const Canvas& c, bool alpha = true) {
    // write_webp stands before ok in the condition so that it still runs after an earlier failure:
    // the remaining pictures get written, while ok stays false once any of them has failed.
    ok = write_webp(c, dir + "/" + id + ".webp", alpha, alpha ? 82.0f : 78.0f) && ok;
  };
  const auto paint = [&](const char* id, int w, int h, const std::function<void(Canvas&)>& draw,
                         bool alpha = true) {
    // Each picture starts on a fresh transparent canvas. draw runs to completion before paint
    // returns, so the lambdas below may capture their loop variables by reference.
    Canvas c(w, h);
    draw(c);
    save(id, c, alpha);
  };

  struct Head {
    const char* id;
    int w, h;
    AmpLook look;
  };
  // clang-format off
  const Head heads[] = {
      // id, size; covering, plate, trim, cloth, knobs, printing, name, knob count, bass
      {"amp_bass_clean", 720, 318, {hex(0x1f3552), hex(0xc4cbd3), hex(0x9fb6cf), hex(0x24344a), hex(0x2a2d31), hex(0x17233a), "DEEP BLUE", 7, true}},
      {"amp_bass_driven", 720, 331, {hex(0x3a2a1c), hex(0x1e1f21), hex(0xb0824e), hex(0x2c2119), hex(0xb0824e), hex(0xd9b27c), "ANVIL", 7, true}},
      {"amp_bass_grit", 701, 400, {hex(0x45494f), hex(0x23262a), hex(0x8a9199), hex(0x33373c), hex(0x55595f), hex(0xd7dce2), "IRON", 7, true}},
      {"amp_clean", 720, 264, {hex(0x9fc7bd), hex(0xe6e2d6), hex(0xf1efe8), hex(0x5a6d6a), hex(0xeeeeee), hex(0x2a3a37), "GLASS", 7, false}},
      {"amp_crunch", 720, 313, {hex(0x5a1c1f), hex(0x2e2f33), hex(0xc8b68f), hex(0x3a2426), hex(0xd0cfcb), hex(0xe0d2b0), "BRIT", 7, false}},
      {"amp_edge", 720, 315, {hex(0xb9822e), hex(0xf0e6cc), hex(0x6b4a1e), hex(0x5d4630), hex(0x3a2e22), hex(0x4a3418), "HONEY", 7, false}},
      {"amp_fuzzamp", 720, 384, {hex(0xa8471c), hex(0x1b1b1d), hex(0xe9a25a), hex(0x40261a), hex(0xe9a25a), hex(0xf3c48e), "FURNACE", 7, false}},
      {"amp_high_gain", 720, 350, {hex(0x141517), hex(0x3b4a5c), hex(0x5f7a96), hex(0x1d2126), hex(0x9aa8b8), hex(0xdfe8f2), "MONOLITH", 7, false}},
  };
  // clang-format on

  for (int i = 0; i < 8; ++i)
    paint(heads[i].id, heads[i].w, heads[i].h, [&](Canvas& c) { amp_head(c, font, heads[i].look, 100 + i); });
  paint("amp_cap", 720, 247, [&](Canvas& c) { amp_capture(c, font); });

  // The rows below are filled in by position, so the order of these members and of those in
  // CabLook has to match the tables.
  struct Cab {
    const char* id;
    int w, h;
    CabLook look;
  };
  const Cab cabs[] = {
      {"cab_b410", 429, 560, {2, 2, 0.42f, hex(0x1e2430), hex(0x3a3f47), "BASS 4x10", false}},
      {"cab_b810", 322, 560, {2, 4, 0.44f, hex(0x1e2430), hex(0x3a3f47), "BASS 8x10", false}},
      {"cab_c112", 560, 542, {1, 1, 0.4f, hex(0x2b2622), hex(0x8d8068), "1x12 OPEN", true}},
      {"cab_c212", 560, 358, {2, 1, 0.4f, hex(0x2b2622), hex(0x8d8068), "2x12 OPEN", true}},
      {"cab_c412", 560, 550, {2, 2, 0.42f, hex(0x201d1c), hex(0x5b544b), "4x12 CLOSED", false}},
  };
  // The count is written by hand and must equal the number of rows in cabs. The seed follows the
  // position, so inserting a row changes the grain of the cabinets after it; append new ones to
  // keep the existing pictures unchanged.
  for (int i = 0; i < 5; ++i)
    paint(cabs[i].id, cabs[i].w, cabs[i].h, [&](Canvas& c) { cabinet(c, font, cabs[i].look, 200 + i); });
  paint("cab_ccap", 560, 338, [&](Canvas& c) { cab_capture(c, font); });
  for (const bool chrome : {false, true})
    paint(chrome ? "knob_chrome" : "knob_black", 160, 160, [&](Canvas& c) { knob_cap(c, chrome); });

  struct Ped {
    const char* id;
    int w;
    PedalLook look;
  };
  // Each wave here is a plain function of t that captures nothing, so the table depends on no
  // outside state.
  const Ped pedals[] = {
      {"pedal_chorus",
       197,
       {"CHORUS",
        hex(0x3f8fa6),
        hex(0xf2fbff),
        {"RATE", "DEPTH"},
        [](float t) { return 0.6f * std::sin(t * 4 * kPi) + 0.4f * std::sin(t * 4 * kPi + 1.2f); }}},
      {"pedal_comp",
       211,
       {"SQUEEZE",
        hex(0x2f5d8f),
        hex(0xeef4ff),
        {"SUSTAIN", "ATTACK", "LEVEL"},
        [](float t) { return std::tanh(3.0f * std::sin(t * 4 * kPi)) * 0.6f; }}},
      {"pedal_drive",
       202,
       {"OVERDRIVE",
        hex(0x4c8a3a),
        hex(0xf3ffe9),
        {"DRIVE", "TONE", "LEVEL"},
        [](float t) { return std::tanh(2.2f * std::sin(t * 4 * kPi)); }}},
      {"pedal_flanger",
       201,
       {"FLANGER",
        hex(0x6b5a9e),
        hex(0xf6f1ff),
        {"RATE", "DEPTH", "FEEDBACK"},
        [](float t) { return std::sin(t * t * 14 * kPi) * (1.0f - 0.4f * t); }}},
      {"pedal_fuzz",
       202,
       {"FUZZ",
        hex(0xc2502c),
        hex(0xfff1e8),
        {"FUZZ", "LEVEL"},
        [](float t) { return std::sin(t * 4 * kPi) >= 0 ? 0.9f : -0.9f; }}},
      {"pedal_gate",
       195,
       {"GATE",
        hex(0x3b3f45),
        hex(0xe9edf2),
        {"THRESHOLD", "RELEASE"},
        [](float t) { return t > 0.3f && t < 0.7f ? std::sin(t * 30 * kPi) : 0.0f; }}},
      {"pedal_phaser",
       188,
       {"PHASER",
        hex(0xd08a22),
        hex(0x2b1a05),
        {"RATE", "DEPTH"},
        [](float t) { return 0.8f * std::sin(t * 2 * kPi) * std::sin(t * 9 * kPi); }}},
      {"pedal_trem",
       198,
       {"TREMOLO",
        hex(0x8a2f4e),
        hex(0xfff0f5),
        {"RATE", "DEPTH"},
        [](float t) { return std::sin(t * 40 * kPi) * (0.55f + 0.45f * std::sin(t * 4 * kPi)); }}},
  };
  // As with the cabinets, the count must match the table and the position sets the grain seed.
  // Pedals share a height of 380 and differ only in width.
  for (int i = 0; i < 8; ++i)
    paint(pedals[i].id, pedals[i].w, 380, [&](Canvas& c) { pedal(c, font, pedals[i].look, 300 + i); });

  struct Rack {
    const char* id;
    int h;
    RackLook look;
  };
  const Rack racks[] = {
      {"rack_delay", 70, {"ECHO", hex(0x2a2d31), hex(0xd7dde3), hex(0x9ce6ee), 0}},
      {"rack_eq", 77, {"GRAPHIC EQ", hex(0x30343a), hex(0xe3e7ec), hex(0xf0a640), 1}},
      {"rack_reverb", 95, {"HALL", hex(0x262a30), hex(0xd7dde3), hex(0xb8a0f0), 2}},
  };
  // Rack units share a width of 640; the height comes from the table. The count and the seeds
  // follow the same rule as above.
  for (int i = 0; i < 3; ++i)
    paint(racks[i].id, 640, racks[i].h, [&](Canvas& c) { rack_unit(c, font, racks[i].look, 400 + i); });

  // The backdrop and the surfaces are opaque.
  paint("stage", 1600, 678, stage_backdrop, false);
  paint("tex_alu", 800, 446, aluminium, false);
  paint("tex_tolex", 800, 446, tolex, false);
  // Reports failure if even one picture could not be saved, although the others have been written
  // by then.
  return ok ? 0 : 1;
}
