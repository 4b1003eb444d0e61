// Built-in art, the picture reader and scaler, the art slots and their loader and font threads.
#include "panels/halvin/halvin_art.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/util/paths.h"
#include "engine/util/text.h"
#include "panels/draw/fonts.h"
#include "panels/halvin/halvin_art_data.h"

namespace vq {

namespace {

// Supplies the editor's pictures and serif font without holding up the caller. A request names a
// file or bytes in memory; a detached thread decodes it, shrinks it and stores the result in its
// slot under the slot's mutex. The texture is made later, when art_texture is called with a host,
// so the loader never touches the graphics context. The font takes a similar route but is
// published through an atomic flag instead of a mutex.
constexpr size_t kArtStackBytes = 2u << 20;

// Order matters: kFamilies refers to these entries by index, and the fallback in
// builtin_art_for_family is index 4.
constexpr BuiltinArt kSets[] = {
    {"bass", halvin_art_bass_hero, halvin_art_bass_thumb, "#5e8ab2", "#2f1114"},
    {"guitar", halvin_art_guitar_hero, halvin_art_guitar_thumb, "#ba7740", "#362014"},
    {"piano", halvin_art_piano_hero, halvin_art_piano_thumb, "#a77b50", "#2e2215"},
    {"keys", halvin_art_keys_hero, halvin_art_keys_thumb, "#ba7738", "#351a0c"},
    {"generic", halvin_art_generic_hero, halvin_art_generic_thumb, "#b6834d", "#302b27"},
};

struct FamilyWords {
  std::string_view word;
  size_t set;
};
// Words must be lower case and match the whole family name: "Electric Bass" finds set 0, while
// "bass guitar" matches nothing and gets the generic set.
constexpr FamilyWords kFamilies[] = {
    {"bass", 0},   {"upright bass", 0},    {"electric bass", 0},
    {"guitar", 1}, {"electric guitar", 1}, {"acoustic guitar", 1},
    {"piano", 2},  {"grand piano", 2},     {"upright piano", 2},
    {"keys", 3},   {"keyboard", 3},        {"organ", 3},
    {"epiano", 3}, {"electric piano", 3},
};

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  const std::optional<std::string> text = read_whole_file(path);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

// Weights of a triangle filter of half-width `support` (source pixels) around each output centre.
struct Taps {
  std::vector<uint32_t> first;  // per output: first source index
  std::vector<uint32_t> count;  // per output: number of taps
  std::vector<float> weights;   // per output: `count` weights from its offset
  // Where each output's run begins in `weights`; runs differ in length because they are cut at the
  // picture's edges.
  std::vector<uint32_t> offset;
};

// Both lengths must be above zero. For 4 source pixels to 2, scale and support are 2 and the first
// centre is 1.0, so pixels 0 to 3 weigh 0.75, 0.75, 0.25 and 0, then are divided by their sum of
// 1.75.
Taps triangle_taps(uint32_t src, uint32_t dst) {
  Taps t;
  const double scale = static_cast<double>(src) / dst;
  // When shrinking, the filter widens with the scale so that no source pixel is skipped; when
  // enlarging it stays at 1, which blends neighbouring pixels.
  const double support = std::max(scale, 1.0);
  t.first.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(centre - support));
    const auto hi = static_cast<int64_t>(std::ceil(centre + support));
    const uint32_t a = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, src - 1));
    const uint32_t b = static_cast<uint32_t>(std::clamp<int64_t>(hi, 0, src - 1));
    t.first[i] = a;
    t.offset[i] = static_cast<uint32_t>(t.weights.size());
    double sum = 0.0;
    const size_t start = t.weights.size();
    for (uint32_t j = a; j <= b; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs((j + 0.5) - centre) / support);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum <= 0.0) {
      // A centre between two taps with zero weight cannot happen for support >= 1; keep the nearest.
      std::fill(t.weights.begin() + static_cast<std::ptrdiff_t>(start), t.weights.end(), 0.0f);
      t.weights[start] = 1.0f;
      sum = 1.0;
    }
    // Weights that sum to 1 keep a flat colour unchanged, also at the edges where part of the
    // triangle was cut off.
    for (size_t k = start; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    t.count[i] = b - a + 1;
  }
  return t;
}

// One pass of the separable filter along x (horizontal) or y, over 4 channels.
std::vector<uint8_t> filter_pass(const std::vector<uint8_t>& in, uint32_t w, uint32_t h, uint32_t out_len,
                                 bool horizontal) {
  const uint32_t src_len = horizontal ? w : h;
  const Taps t = triangle_taps(src_len, out_len);
  const uint32_t ow = horizontal ? out_len : w, oh = horizontal ? h : out_len;
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 4);
  for (uint32_t y = 0; y < oh; ++y) {
    for (uint32_t x = 0; x < ow; ++x) {
      // Taps depend only on the position along the filtered axis, so one table serves every row or
      // column.
      const uint32_t i = horizontal ? x : y;
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < t.count[i]; ++k) {
        const uint32_t s = t.first[i] + k;
        const float wgt = t.weights[t.offset[i] + k];
        // The source index replaces x in a horizontal pass and y in a vertical one; the stride is
        // the input width in both.
        const size_t at =
            horizontal ? (static_cast<size_t>(y) * w + s) * 4 : (static_cast<size_t>(s) * w + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += wgt * static_cast<float>(in[at + c]);
      }
      const size_t o = (static_cast<size_t>(y) * ow + x) * 4;
      for (int c = 0; c < 4; ++c)
        out[o + c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
  }
  return out;
}

// The texture fields are cleared together with the image, so a handle made for the previous
// picture is not returned for the new one.
void store_state(ArtSlot& slot, ArtSlot::State state, std::shared_ptr<const RgbaImage> image) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.state = state;
  slot.image = std::move(image);
  slot.texture = 0;
  slot.texture_generation = 0;
}

// Runs body(*work) on a detached thread that owns the work. Nobody can join it, so results must
// travel through something the work refers to, such as a slot. False means that no thread started
// and body will not run.
template <typename T>
bool start_detached(const char* name, std::unique_ptr<T> work, void (*body)(T&)) {
  struct Job {
    std::unique_ptr<T> work;
    void (*body)(T&);
    const char* name;
  };
  auto job = std::make_unique<Job>(Job{std::move(work), body, name});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kArtStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int err = pthread_create(
      &thread, &attr,
      [](void* raw) -> void* {
        // Taking ownership first frees the job and its work when the body returns.
        std::unique_ptr<Job> j(static_cast<Job*>(raw));
        // Linux allows 15 characters here; a longer name is refused and the thread keeps its old
        // one.
        pthread_setname_np(pthread_self(), j->name);
        j->body(*j->work);
        return nullptr;
      },
      job.get());
  pthread_attr_destroy(&attr);
  // On failure the unique_ptr still owns the job and frees it. On success release() only forgets
  // the pointer, which is fine even if the thread has already finished and deleted the job.
  if (err != 0) return false;
  (void)job.release();  // the thread owns it now
  return true;
}

}  // namespace

std::span<const BuiltinArt> builtin_art_sets() { return kSets; }

const BuiltinArt& builtin_art_for_family(std::string_view family) {
  const std::string lower = ascii_lower(family);
  for (const FamilyWords& f : kFamilies)
    if (f.word == lower) return kSets[f.set];
  return kSets[4];
}

std::string_view halvin_mark_png() { return halvin_art_mark(); }

// The first part identifies the picture: the given path, or a name such as "bundled:bass-thumb".
// In the source, a string means a file to read and a string_view means encoded bytes, which must
// outlive the load. An empty path counts as none.
std::pair<std::string, ArtSource> thumb_art_source(const std::optional<std::string>& thumb,
                                                   std::string_view family) {
  if (thumb && !thumb->empty()) return {*thumb, ArtSource(*thumb)};
  const BuiltinArt& set = builtin_art_for_family(family);
  return {"bundled:" + std::string(set.id) + "-thumb", ArtSource(set.thumb())};
}

std::optional<RgbaImage> art_decode(std::span<const uint8_t> bytes) {
  return image_decode(bytes, kArtMaxSide, kArtMaxSide, kArtMaxPixels);
}

// Only ever shrinks, and a max_width of 0 means no limit. A 1280 x 426 picture limited to 640
// becomes 640 x 213.
RgbaImage image_fit_width(RgbaImage image, uint32_t max_width) {
  if (max_width == 0 || image.width <= max_width || image.height == 0) return image;
  const double r = static_cast<double>(max_width) / image.width;
  // A very flat picture could round to no rows at all: 2000 x 1 limited to 100 gives 0.05, which
  // is raised to 1.
  const auto nh = static_cast<uint32_t>(std::max<long long>(std::llround(image.height * r), 1));
  // Narrowing first leaves the vertical pass fewer columns to work through.
  std::vector<uint8_t> across = filter_pass(image.pixels, image.width, image.height, max_width, true);
  RgbaImage out;
  out.pixels = filter_pass(across, max_width, image.height, nh, false);
  out.width = max_width;
  out.height = nh;
  return out;
}

// Every return leaves the slot either Failed or Ready. Reading, decoding and scaling happen before
// store_state takes the lock, so a concurrent art_texture call waits only for the brief store.
void art_load(ArtRequest request) {
  // Declared out here because `bytes` only points into it and is still needed for the decode.
  std::optional<std::vector<uint8_t>> owned;
  std::span<const uint8_t> bytes;
  if (const auto* path = std::get_if<std::string>(&request.source)) {
    owned = read_file(*path);
    if (owned) bytes = *owned;
  } else {
    const std::string_view b = std::get<std::string_view>(request.source);
    bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  }
  std::optional<RgbaImage> image;
  // A file that could not be read skips the decoder and ends as Failed.
  if (owned || std::holds_alternative<std::string_view>(request.source)) image = art_decode(bytes);
  if (!image) {
    store_state(*request.slot, ArtSlot::State::Failed, nullptr);
    return;
  }
  auto fitted = std::make_shared<const RgbaImage>(image_fit_width(std::move(*image), request.max_width));
  store_state(*request.slot, ArtSlot::State::Ready, std::move(fitted));
}

bool art_load_start(ArtRequest request) {
  // The unary plus turns the lambda into a plain function pointer, without which T could not be
  // deduced. If the thread does not start, the slot keeps the state it had.
  return start_detached(
      "sampler-art", std::make_unique<ArtRequest>(std::move(request)),
      +[](ArtRequest& r) { art_load(std::move(r)); });
}

// Textures belong to one generation of the host. When that number changes, the pixels kept in the
// slot are uploaded again without reloading the file, so the image must stay there after the first
// upload. The lock is held throughout, which keeps the loader from swapping the image during an
// upload.
std::optional<ArtTexture> art_texture(ArtSlot& slot, TextureHost* host) {
  if (!host) return std::nullopt;
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.state != ArtSlot::State::Ready || !slot.image) return std::nullopt;
  const uint64_t generation = host->generation();
  if (slot.texture_generation != generation) {
    // Uploaded at most once per context: a refusal is remembered as texture 0 for this generation.
    slot.texture = host->upload_rgba(slot.image->width, slot.image->height, slot.image->pixels.data());
    slot.texture_generation = generation;
  }
  if (slot.texture == 0) return std::nullopt;
  return ArtTexture{slot.texture, slot.image->width, slot.image->height};
}

// A missing, unreadable or empty font returns without setting `ready`, so a reader that waits for
// the flag sees no change.
void serif_font_load(FontAddition& addition) {
  const auto path = find_font_file(font_folders(), serif_font_candidates());
  if (!path) return;
  std::optional<std::vector<uint8_t>> bytes = read_file(path->string());
  if (!bytes || bytes->empty()) return;
  addition.bytes.assign(bytes->begin(), bytes->end());
  // The release store publishes the bytes: a reader that sees true through an acquire load also
  // sees them complete. They must not be written after this point.
  addition.ready.store(true, std::memory_order_release);
}

bool serif_font_load_start(std::shared_ptr<FontAddition> addition) {
  // The job holds its own shared_ptr, so the addition stays alive until the thread ends, even if
  // the caller drops its copy.
  return start_detached(
      "sampler-font", std::make_unique<std::shared_ptr<FontAddition>>(std::move(addition)),
      +[](std::shared_ptr<FontAddition>& a) { serif_font_load(*a); });
}

}  // namespace vq
