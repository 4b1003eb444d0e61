// The stem splitter's model file: reading, checking against the network it must feed, finding and
// downloading it, and the process-wide cache.
#include "engine/thessel/stem_model.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/net/download.h"
#include "engine/util/paths.h"
#include "engine/util/record_reader.h"
#include "engine/util/sha256.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"
#include "platform/folders.h"
#include "platform/module.h"

namespace vq {

namespace {

// Gets the stem splitter's weights into memory and refuses a file that does not fit the network.
// get_stem_model answers from the cache or calls load_stem_model, which picks one source: the file
// named by the environment, one beside the library, or the models folder with a download behind
// it. The bytes go to parse_stem_model, which reads the JSON head into a Head, expands the
// half-precision tensors to floats and runs check_network last. Failures travel back as sentences
// in a Result, and only a model that passed the checks reaches the cache, whose mutex guards the
// pointer and not the loading.
constexpr std::string_view kMagic = "KTSPLIT1";
constexpr std::string_view kBadConfig = "model config does not match this build";

// Widens an IEEE half to a float by moving its fields: the mantissa goes up 13 bits and the
// exponent is rebiased from 15 to 127, hence the 112. 0x3C00 has exponent 15, which becomes 127,
// so the result is 1.0.
float half_to_float(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1fu;
  uint32_t mant = h & 0x3ffu;
  uint32_t bits = 0;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {
      // Subnormal: shift the mantissa up until its leading one reaches the implicit bit.
      int e = -1;
      // For the smallest subnormal, mantissa 1, ten shifts are needed and e ends at 9; the
      // exponent field is then 103, which stands for 2^-24.
      do {
        ++e;
        mant <<= 1;
      } while ((mant & 0x400u) == 0);
      bits = sign | static_cast<uint32_t>(112 - e) << 23 | (mant & 0x3ffu) << 13;
    }
  } else if (exp == 31) {
    bits = sign | 0x7f800000u | mant << 13;
  } else {
    bits = sign | (exp + 112) << 23 | mant << 13;
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

using In = RecordReader;

// A non-negative integer, or none for any other value (skipped): the head's lists keep only those.
std::optional<uint64_t> nonneg_int(In& in) {
  const char c = in.peek();
  if (c != '-' && (c < '0' || c > '9')) {
    in.skip_strict();
    return std::nullopt;
  }
  const std::string_view t = in.number_token();
  // A fraction or exponent disqualifies the number whatever it works out to: 2.0 and 1e3 both read
  // as none. Minus zero, below, still counts as 0.
  if (t.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  if (t[0] == '-')
    return t.find_first_not_of('0', 1) == std::string_view::npos ? std::optional<uint64_t>(0) : std::nullopt;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;  // past 2^64: not an integer
  return v;
}

// Unfit elements are dropped, not replaced, so later ones move up: [8, "x", 3] gives 8 and 3.
std::vector<uint64_t> nonneg_ints(In& in) {
  std::vector<uint64_t> out;
  in.sequence([&] {
    if (const auto v = nonneg_int(in)) out.push_back(*v);
  });
  return out;
}

// A list when the value is one, else none (the value skipped).
template <typename F>
bool if_list(In& in, F&& read) {
  if (in.peek() != '[') {
    in.skip_strict();
    return false;
  }
  read();
  return true;
}

struct TensorEntry {
  std::string name;
  std::vector<uint64_t> shape;
  // Counted in 16-bit values from the end of the head, not in bytes.
  uint64_t offset = 0;
};

// The head as written, before any check: a key given twice keeps its last value, and a value of the
// wrong kind reads as not given.
struct Head {
  bool has_tensors = false;
  std::vector<TensorEntry> tensors;
  // Set when the value was a list, even an empty one, so parse_stem_model can tell a list that was
  // not given from one that does not fit.
  bool has_ch = false, has_down = false;
  std::vector<uint64_t> ch, mid_dil;
  std::vector<std::pair<uint32_t, uint32_t>> down;
  bool wide = false;  // a channel, stride or dilation past 32 bits
  std::optional<uint64_t> bins, classes;
};

// Clamps instead of truncating, so 2^32 + 4 cannot pass as 4, and records the clamp in `wide`,
// which stays set through later calls.
uint32_t narrow(uint64_t v, bool& wide) {
  wide = wide || v > UINT32_MAX;
  return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
}

TensorEntry tensor_entry(In& in) {
  TensorEntry t;
  if (in.peek() != '{') {
    in.skip_strict();
    return t;
  }
  in.string_map([&](std::string key) {
    if (key == "name") {
      t.name.clear();
      if (in.peek() == '"')
        t.name = in.utf8_string();
      else
        in.skip_strict();
    } else if (key == "shape") {
      if (!if_list(in, [&] { t.shape = nonneg_ints(in); })) t.shape.clear();
    } else if (key == "offset") {
      t.offset = nonneg_int(in).value_or(0);
    } else {
      in.skip_strict();
    }
  });
  return t;
}

// One stride pair: each of the first two places a non-negative integer, else 1.
std::pair<uint64_t, uint64_t> stride_pair(In& in) {
  std::pair<uint64_t, uint64_t> out{1, 1};
  if_list(in, [&] {
    size_t i = 0;
    in.sequence([&] {
      const std::optional<uint64_t> v = nonneg_int(in);
      // The position counts unfit elements too, unlike nonneg_ints: ["x", 4] gives 1 and 4, and
      // [2] gives 2 and 1. Elements past the second are read and ignored.
      if (i == 0) out.first = v.value_or(1);
      if (i == 1) out.second = v.value_or(1);
      ++i;
    });
  });
  return out;
}

void read_config(In& in, Head& h) {
  // A second "config" replaces the first as a whole, so nothing of the earlier one may remain, its
  // flags included.
  h.has_ch = h.has_down = false;
  h.ch.clear();
  h.down.clear();
  h.mid_dil.clear();
  h.bins.reset();
  h.classes.reset();
  h.wide = false;
  if (in.peek() != '{') {
    in.skip_strict();
    return;
  }
  std::vector<std::pair<uint64_t, uint64_t>> down;
  in.string_map([&](std::string key) {
    if (key == "ch") {
      h.ch.clear();
      h.has_ch = if_list(in, [&] { h.ch = nonneg_ints(in); });
    } else if (key == "down") {
      down.clear();
      h.has_down = if_list(in, [&] { in.sequence([&] { down.push_back(stride_pair(in)); }); });
    } else if (key == "mid_dil") {
      h.mid_dil.clear();
      if_list(in, [&] { h.mid_dil = nonneg_ints(in); });
    } else if (key == "bins") {
      h.bins = nonneg_int(in);
    } else if (key == "classes") {
      h.classes = nonneg_int(in);
    } else {
      in.skip_strict();
    }
  });
  // Narrowed after the whole map is read, so an oversized stride in a "down" list that a later one
  // replaced does not set `wide`.
  for (const auto& [a, b] : down) h.down.emplace_back(narrow(a, h.wide), narrow(b, h.wide));
}

// The head's text read into a Head, or why it is no JSON.
Result<Head> read_head(std::string_view text) {
  Head h;
  // The helpers called here catch nothing themselves: a RecordError from any depth arrives at the
  // handler below, and the half-filled Head is dropped.
  try {
    In in(text);
    if (in.peek() == '{') {
      in.string_map([&](std::string key) {
        if (key == "tensors") {
          h.tensors.clear();
          h.has_tensors = if_list(in, [&] { in.sequence([&] { h.tensors.push_back(tensor_entry(in)); }); });
        } else if (key == "config") {
          read_config(in, h);
        } else {
          in.skip_strict();
        }
      });
    } else {
      in.skip_strict();
    }
    in.end_of_document();
  } catch (const RecordError& e) {
    return fail(e.message);
  }
  return h;
}

std::string shape_text(const std::vector<uint64_t>& shape) {
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

// The loaded model against the network its config describes: every weight the forward pass reads must be
// there with the shape the activations need, so a worker never meets a missing or short weight.
class ShapeCheck {
 public:
  explicit ShapeCheck(const StemModel& m) : m_(m) {}

  std::optional<std::string> layer(const std::string& name, std::vector<uint64_t> weight, uint64_t bias,
                                   bool trailing_ones = false) {
    if (auto e = one(name + ".weight", weight, trailing_ones)) return e;
    return one(name + ".bias", {bias}, false);
  }

  std::optional<std::string> block(const std::string& name, uint64_t c) {
    for (const char* conv : {".c1", ".c2"}) {
      if (auto e = layer(name + conv, {c, c, 3, 3}, c)) return e;
    }
    for (const char* norm : {".n1", ".n2"}) {
      if (auto e = layer(name + norm, {c}, c)) return e;
    }
    return std::nullopt;
  }

  // The out layer may carry more planes than there are classes; they are never read.
  std::optional<std::string> out(uint64_t c0) {
    const Tensor* w = m_.tensor("out.weight");
    const Tensor* b = m_.tensor("out.bias");
    if (b == nullptr) return "model is missing out.bias";
    // The pointer is used without a null check because parse_stem_model has made sure of
    // out.weight before check_network runs.
    if (w->shape.empty() || w->shape[0] < kStemClasses) return wrong("out.weight", w->shape);
    const uint64_t k = w->shape[0];
    if (auto e = one("out.weight", {k, c0}, true)) return e;
    return one("out.bias", {k}, false);
  }

 private:
  std::optional<std::string> one(const std::string& name, const std::vector<uint64_t>& want,
                                 bool trailing_ones) {
    const Tensor* t = m_.tensor(name);
    if (t == nullptr) return "model is missing " + name;
    std::vector<uint64_t> have = t->shape;
    // A layer wanted as [c, n] may be stored as [c, n, 1, 1]. Just the surplus dimensions are
    // removed, so a wanted dimension that happens to be 1 stays.
    if (trailing_ones) {
      while (have.size() > want.size() && have.back() == 1) have.pop_back();
    }
    if (have != want) return wrong(name, t->shape);
    return std::nullopt;
  }

  static std::string wrong(const std::string& name, const std::vector<uint64_t>& shape) {
    return "model tensor " + name + " has the wrong shape " + shape_text(shape);
  }

  const StemModel& m_;
};

// Relies on parse_stem_model having checked that there is one stride pair fewer than channels:
// that makes m.ch[0] exist and m.down[i] valid for each level but the last. The config's numbers
// are checked before the tensors, and the first mismatch is the one reported.
std::optional<std::string> check_network(const StemModel& m) {
  const size_t levels = m.ch.size();
  uint64_t fprod = 1, tprod = 1;
  for (uint32_t c : m.ch) {
    if (c < 4 || c > kStemMaxChannels) return std::string(kBadConfig);
  }
  for (auto [f, t] : m.down) {
    // A zero stride would make the product zero and the remainder after the loop a division by
    // zero.
    if (f == 0 || t == 0) return std::string(kBadConfig);
    fprod *= f;
    tprod *= t;
    if (fprod > kStemBins || tprod > kStemChunkColumns) return std::string(kBadConfig);
  }
  // Every level's map must halve (or more) exactly, so each upsampled map meets its skip's size.
  if (kStemBins % fprod != 0 || kStemChunkColumns % tprod != 0) return std::string(kBadConfig);
  for (uint32_t d : m.mid_dil) {
    if (d == 0) return std::string(kBadConfig);
  }
  ShapeCheck check(m);
  const uint64_t c0 = m.ch[0];
  if (auto e = check.layer("inp", {c0, 2, 3, 3}, c0)) return e;
  for (size_t i = 0; i < levels; ++i) {
    const uint64_t c = m.ch[i];
    if (auto e = check.block("enc." + std::to_string(i), c)) return e;
    // The deepest level has an encoder block but no level below to connect to. With channels 16
    // and 32, down.0 turns 16 into 32, up.0 turns 32 into 16, and fuse.0 takes 32 back to 16.
    if (i + 1 < levels) {
      const std::string s = std::to_string(i);
      const uint64_t next = m.ch[i + 1];
      if (auto e = check.layer("down." + s, {next, c, m.down[i].first, m.down[i].second}, next)) return e;
      if (auto e = check.layer("up." + s, {c, next}, c, true)) return e;
      if (auto e = check.layer("fuse." + s, {c, 2 * c}, c, true)) return e;
      if (auto e = check.block("dec." + s, c)) return e;
    }
  }
  for (size_t j = 0; j < m.mid_dil.size(); ++j) {
    if (auto e = check.block("mid." + std::to_string(j), m.ch.back())) return e;
  }
  return check.out(c0);
}

// The whole file, or the sentence of why not; a model is far below 2 GiB.
Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  Result<std::string> text = read_user_file(path, std::uint64_t{2} << 30);
  if (!text) return fail(text.error());
  return std::vector<uint8_t>(text->begin(), text->end());
}

Result<std::vector<uint8_t>> read_named(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail("cannot load the stem splitter: " + bytes.error());
  return bytes;
}

std::mutex g_cache_mutex;
// Holds one reference until the process ends. The model is const, so callers can share it without
// the lock.
std::shared_ptr<const StemModel> g_cache;

struct Sink {
  const StemModelProgress* progress;
};

void on_download(void* context, uint64_t received, uint64_t total) {
  const auto* sink = static_cast<const Sink*>(context);
  // Without a known total there is no fraction to report. The last test covers an empty
  // std::function, whose call would throw.
  if (total == 0 || sink->progress == nullptr || !*sink->progress) return;
  (*sink->progress)("downloading the stem splitter",
                    static_cast<double>(received) / static_cast<double>(total));
}

// The models folder's copy when its digest is ours, else a fresh download stored there.
Result<std::vector<uint8_t>> models_folder_bytes(const StemModelProgress& progress,
                                                 const std::atomic<bool>* cancel) {
  const std::filesystem::path dir = stem_models_dir();
  const std::filesystem::path file = dir / std::string(kStemModelFile);
  // A missing, unreadable or differing copy is not an error: it falls through to the download, and
  // the rename further down replaces it.
  if (auto bytes = read_file(file); bytes && sha256_hex(*bytes) == stem_model_digest()) return bytes;
  const std::string url = packs_url() + "models/" + std::string(kStemModelFile);
  Sink sink{&progress};
  FetchLimits limits;
  // The one file this build accepts is pinned by its digest: a body far past its size is not it.
  limits.max_body_bytes = kStemModelMaxBytes;
  limits.stop = cancel;
  auto got = fetch_url(url, &sink, on_download, limits);
  if (!got) return fail("could not download the stem splitter (" + got.error() + ")");
  // Checked before the disk is touched, so a download that differs never takes the place of a file
  // in the models folder.
  if (sha256_hex(*got) != stem_model_digest()) {
    return fail("the downloaded stem splitter did not match its checksum; try again");
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot keep the stem splitter: " + file_fault(file, ec.value(), FileUse::write));
  // The writer's own temporary: two hosts fetching the model at once never write into one file.
  remove_dead_partials(file);
  const std::filesystem::path part = partial_name(file);
  if (auto wec = write_file_bytes(part, std::span<const uint8_t>(*got))) {
    std::filesystem::remove(part, ec);
    return fail("cannot keep the stem splitter: " + file_fault(file, wec.value(), FileUse::write));
  }
  // The final name is given once the bytes are complete, so a load running meanwhile does not meet
  // a half-written model.
  std::filesystem::rename(part, file, ec);
  if (ec) {
    // The sentence is built first because the remove below reuses ec and would overwrite the
    // reason.
    const std::string why = file_fault(file, ec.value(), FileUse::write);
    std::filesystem::remove(part, ec);
    return fail("cannot keep the stem splitter: " + why);
  }
  return got;
}

}  // namespace

const Tensor* StemModel::tensor(std::string_view name) const {
  auto it = tensors.find(name);
  return it == tensors.end() ? nullptr : &it->second;
}

// Compared as text with sha256_hex. A new digest here makes an older copy in the models folder
// mismatch, so it is downloaded again.
std::string_view stem_model_digest() {
  return "b1191360e365c7462c9316c17fceb46c40a0a016efa055114e4faf2cefe46208";
}

// The layout is 8 bytes of magic, a 4-byte little-endian head length, the JSON head, then the
// half-precision values. Length bytes 16, 1, 0, 0 mean a head of 272 bytes, so the values start at
// byte 284.
Result<std::shared_ptr<const StemModel>> parse_stem_model(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return fail("not a Kottel splitter model");
  }
  const uint64_t h = static_cast<uint64_t>(bytes[8]) | static_cast<uint64_t>(bytes[9]) << 8 |
                     static_cast<uint64_t>(bytes[10]) << 16 | static_cast<uint64_t>(bytes[11]) << 24;
  if (bytes.size() - 12 < h) return fail("truncated model header");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 12), h);
  Result<Head> read = read_head(text);
  if (!read) return fail(read.error());
  Head& head = *read;
  if (!head.has_tensors) return fail("model header has no tensors");
  const std::span<const uint8_t> data = bytes.subspan(12 + h);
  const uint64_t values = data.size() / 2;
  auto model = std::make_shared<StemModel>();
  uint64_t claimed = 0;
  for (TensorEntry& t : head.tensors) {
    uint64_t count = 1;
    bool overflow = false;
    for (uint64_t s : t.shape) {
      // Dividing tests the product before it can wrap. The flag is needed because a wrapped count
      // may look small enough to pass.
      if (s != 0 && count > UINT64_MAX / s) overflow = true;
      count *= s;
    }
    if (count == 0) count = 1;
    // Each tensor must lie inside the data, and all of them together may not claim more values than the
    // data holds: overlapping tensors would otherwise widen a small file into any amount of memory.
    if (overflow || t.offset > values || count > values - t.offset || count > values - claimed) {
      return fail("truncated model data");
    }
    // The check above keeps claimed at or below values, so values - claimed cannot wrap. With 100
    // values and 60 claimed, a tensor of 50 is refused even if its own range fits.
    claimed += count;
    Tensor tensor;
    tensor.shape = std::move(t.shape);
    tensor.data.resize(count);
    const uint8_t* p = data.data() + 2 * t.offset;
    for (uint64_t i = 0; i < count; ++i) {
      tensor.data[i] = half_to_float(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
    }
    // Of two tensors with one name the later wins, though both have counted towards claimed.
    model->tensors.insert_or_assign(std::move(t.name), std::move(tensor));
  }
  if (!head.has_ch) return fail("model config has no channels");
  if (!head.has_down) return fail("model config has no strides");
  bool wide = head.wide;
  for (uint64_t v : head.ch) model->ch.push_back(narrow(v, wide));
  model->down = std::move(head.down);
  for (uint64_t v : head.mid_dil) model->mid_dil.push_back(narrow(v, wide));
  // An absent bins or classes compares unequal and is refused as well. The size test also rules
  // out an empty channel list, since down.size() + 1 is at least 1.
  if (head.bins != kStemBins || head.classes != kStemClasses || model->down.size() + 1 != model->ch.size()) {
    return fail(std::string(kBadConfig));
  }
  for (const char* name : {"inp.weight", "out.weight"}) {
    if (model->tensor(name) == nullptr) return fail("model is missing " + std::string(name));
  }
  // Needed because check_network sees clamped values: a dilation cut to 2^32 - 1 would pass its
  // test for zero.
  if (wide) return fail(std::string(kBadConfig));
  if (auto e = check_network(*model)) return fail(*e);
  return std::shared_ptr<const StemModel>(std::move(model));
}

std::optional<std::filesystem::path> library_model_path() {
  const auto lib = module_path();
  if (!lib || !lib->has_parent_path()) return std::nullopt;
  const std::filesystem::path folder = lib->parent_path();
  std::vector<std::filesystem::path> candidates;
  // At the root the parent is the folder itself, so there is no sibling Resources to try. A
  // library in Contents/MacOS looks in Contents/Resources first and then in its own folder.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    candidates.push_back(folder.parent_path() / "Resources" / std::string(kStemModelFile));
  }
  candidates.push_back(folder / std::string(kStemModelFile));
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return std::nullopt;
}

std::filesystem::path stem_models_dir() {
  std::filesystem::path base;
  if (auto roaming = roaming_data_dir()) {
    base = *roaming;
  } else {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  return base / "Velquor" / "models";
}

Result<std::shared_ptr<const StemModel>> load_stem_model(const StemModelProgress& progress,
                                                         const std::atomic<bool>* cancel) {
  Result<std::vector<uint8_t>> bytes = fail("");
  const char* env = std::getenv("VELQUOR_THESSEL_MODEL");
  // The first source that applies is final: when the file it names cannot be read, the load fails
  // and does not go on to the next source.
  if (env != nullptr && is_valid_utf8(env)) {
    bytes = read_named(std::filesystem::path(env));
  } else if (auto beside = library_model_path()) {
    bytes = read_named(*beside);
  } else {
    bytes = models_folder_bytes(progress, cancel);
  }
  if (!bytes) return fail(bytes.error());
  return parse_stem_model(*bytes);
}

Result<std::shared_ptr<const StemModel>> get_stem_model(const StemModelProgress& progress,
                                                        const std::atomic<bool>* cancel) {
  {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache) return g_cache;
  }
  // The lock is never held while loading; two first callers both load and the later one stays.
  auto model = load_stem_model(progress, cancel);
  // Failures are not cached, so the next call tries again.
  if (!model) return model;
  std::lock_guard lock(g_cache_mutex);
  g_cache = *model;
  return g_cache;
}

}  // namespace vq
