// The stem splitter's model file: reading, checking against the network it must feed, finding and
// downloading it, and the process-wide cache.
#include "engine/thessel/stem_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

#include "engine/net/download.h"
#include "engine/util/json.h"
#include "engine/util/paths.h"
#include "engine/util/sha256.h"
#include "engine/util/text.h"
#include "engine/util/user_file.h"
#include "platform/folders.h"
#include "platform/module.h"

namespace vq {

namespace {

constexpr std::string_view kMagic = "KTSPLIT1";
constexpr std::string_view kBadConfig = "model config does not match this build";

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

bool nonneg_int(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

uint64_t as_u64(const Json& v) {
  return v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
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

std::optional<std::string> check_network(const StemModel& m) {
  const size_t levels = m.ch.size();
  uint64_t fprod = 1, tprod = 1;
  for (uint32_t c : m.ch) {
    if (c < 4 || c > kStemMaxChannels) return std::string(kBadConfig);
  }
  for (auto [f, t] : m.down) {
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
std::shared_ptr<const StemModel> g_cache;

struct Sink {
  const StemModelProgress* progress;
};

void on_download(void* context, uint64_t received, uint64_t total) {
  const auto* sink = static_cast<const Sink*>(context);
  if (total == 0 || sink->progress == nullptr || !*sink->progress) return;
  (*sink->progress)("downloading the stem splitter",
                    static_cast<double>(received) / static_cast<double>(total));
}

// The models folder's copy when its digest is ours, else a fresh download stored there.
Result<std::vector<uint8_t>> models_folder_bytes(const StemModelProgress& progress) {
  const std::filesystem::path dir = stem_models_dir();
  const std::filesystem::path file = dir / std::string(kStemModelFile);
  if (auto bytes = read_file(file); bytes && sha256_hex(*bytes) == stem_model_digest()) return bytes;
  const std::string url = packs_url() + "models/" + std::string(kStemModelFile);
  Sink sink{&progress};
  auto got = fetch_url(url, &sink, on_download);
  if (!got) return fail("could not download the stem splitter (" + got.error() + ")");
  if (sha256_hex(*got) != stem_model_digest()) {
    return fail("the downloaded stem splitter did not match its checksum; try again");
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot keep the stem splitter: " + file_fault(file, ec.value(), FileUse::write));
  const std::filesystem::path part = dir / "thessel-1.part";
  if (auto wec = write_file_bytes(part, std::span<const uint8_t>(*got))) {
    std::filesystem::remove(part, ec);
    return fail("cannot keep the stem splitter: " + file_fault(file, wec.value(), FileUse::write));
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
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

std::string_view stem_model_digest() {
  return "b1191360e365c7462c9316c17fceb46c40a0a016efa055114e4faf2cefe46208";
}

Result<std::shared_ptr<const StemModel>> parse_stem_model(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return fail("not a Kottel splitter model");
  }
  const uint64_t h = static_cast<uint64_t>(bytes[8]) | static_cast<uint64_t>(bytes[9]) << 8 |
                     static_cast<uint64_t>(bytes[10]) << 16 | static_cast<uint64_t>(bytes[11]) << 24;
  if (bytes.size() - 12 < h) return fail("truncated model header");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + 12), h);
  Json head;
  try {
    head = Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return fail(json_refusal(e, text));
  }
  if (!head.is_object() || !head.contains("tensors") || !head["tensors"].is_array()) {
    return fail("model header has no tensors");
  }
  const std::span<const uint8_t> data = bytes.subspan(12 + h);
  const uint64_t values = data.size() / 2;
  auto model = std::make_shared<StemModel>();
  uint64_t claimed = 0;
  for (const Json& t : head["tensors"]) {
    std::string name;
    std::vector<uint64_t> shape;
    uint64_t offset = 0;
    if (t.is_object()) {
      if (auto it = t.find("name"); it != t.end() && it->is_string()) name = it->get<std::string>();
      if (auto it = t.find("shape"); it != t.end() && it->is_array()) {
        for (const Json& s : *it) {
          if (nonneg_int(s)) shape.push_back(as_u64(s));
        }
      }
      if (auto it = t.find("offset"); it != t.end() && nonneg_int(*it)) offset = as_u64(*it);
    }
    uint64_t count = 1;
    bool overflow = false;
    for (uint64_t s : shape) {
      if (s != 0 && count > UINT64_MAX / s) overflow = true;
      count *= s;
    }
    if (count == 0) count = 1;
    // Each tensor must lie inside the data, and all of them together may not claim more values than the
    // data holds: overlapping tensors would otherwise widen a small file into any amount of memory.
    if (overflow || offset > values || count > values - offset || count > values - claimed) {
      return fail("truncated model data");
    }
    claimed += count;
    Tensor tensor;
    tensor.shape = std::move(shape);
    tensor.data.resize(count);
    const uint8_t* p = data.data() + 2 * offset;
    for (uint64_t i = 0; i < count; ++i) {
      tensor.data[i] = half_to_float(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
    }
    model->tensors.insert_or_assign(std::move(name), std::move(tensor));
  }
  static const Json kEmpty = Json::object();
  const Json& config = head.contains("config") ? head["config"] : kEmpty;
  const Json* ch = config.is_object() && config.contains("ch") ? &config["ch"] : nullptr;
  if (ch == nullptr || !ch->is_array()) return fail("model config has no channels");
  const Json* down = config.contains("down") ? &config["down"] : nullptr;
  if (down == nullptr || !down->is_array()) return fail("model config has no strides");
  bool wide = false;
  for (const Json& c : *ch) {
    if (!nonneg_int(c)) continue;
    const uint64_t v = as_u64(c);
    wide = wide || v > UINT32_MAX;
    model->ch.push_back(static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)));
  }
  auto stride = [&wide](const Json& pair, size_t i) -> uint32_t {
    if (!pair.is_array() || i >= pair.size() || !nonneg_int(pair[i])) return 1;
    const uint64_t v = as_u64(pair[i]);
    wide = wide || v > UINT32_MAX;
    return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
  };
  for (const Json& d : *down) model->down.emplace_back(stride(d, 0), stride(d, 1));
  if (auto it = config.find("mid_dil"); it != config.end() && it->is_array()) {
    for (const Json& d : *it) {
      if (!nonneg_int(d)) continue;
      const uint64_t v = as_u64(d);
      wide = wide || v > UINT32_MAX;
      model->mid_dil.push_back(static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)));
    }
  }
  const auto exact = [&config](const char* key, uint64_t want) {
    auto it = config.find(key);
    return it != config.end() && it->is_number_integer() && nonneg_int(*it) && as_u64(*it) == want;
  };
  if (!exact("bins", kStemBins) || !exact("classes", kStemClasses) ||
      model->down.size() + 1 != model->ch.size()) {
    return fail(std::string(kBadConfig));
  }
  for (const char* name : {"inp.weight", "out.weight"}) {
    if (model->tensor(name) == nullptr) return fail("model is missing " + std::string(name));
  }
  if (wide) return fail(std::string(kBadConfig));
  if (auto e = check_network(*model)) return fail(*e);
  return std::shared_ptr<const StemModel>(std::move(model));
}

std::optional<std::filesystem::path> library_model_path() {
  const auto lib = module_path();
  if (!lib || !lib->has_parent_path()) return std::nullopt;
  const std::filesystem::path folder = lib->parent_path();
  std::vector<std::filesystem::path> candidates;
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

Result<std::shared_ptr<const StemModel>> load_stem_model(const StemModelProgress& progress) {
  Result<std::vector<uint8_t>> bytes = fail("");
  const char* env = std::getenv("VELQUOR_THESSEL_MODEL");
  if (env != nullptr && is_valid_utf8(env)) {
    bytes = read_named(std::filesystem::path(env));
  } else if (auto beside = library_model_path()) {
    bytes = read_named(*beside);
  } else {
    bytes = models_folder_bytes(progress);
  }
  if (!bytes) return fail(bytes.error());
  return parse_stem_model(*bytes);
}

Result<std::shared_ptr<const StemModel>> get_stem_model(const StemModelProgress& progress) {
  {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache) return g_cache;
  }
  // The lock is never held while loading; two first callers both load and the later one stays.
  auto model = load_stem_model(progress);
  if (!model) return model;
  std::lock_guard lock(g_cache_mutex);
  g_cache = *model;
  return g_cache;
}

}  // namespace vq
