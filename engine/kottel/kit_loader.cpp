// The kit cache, the loader thread, the sample map and the decode workers.
// Index of sections:
// [SECTION] Cache             (cache entries, the PCM store, file and rate helpers, kits whose
//                              missed files came back, eviction)
// [SECTION] Loading           (a load's outcome, the loader thread, the decode workers, resamplers)
// [SECTION] Requests          (opening a kit, cache keys, starting and waiting for a load, cache status)
// [SECTION] Samples           (rate conversion, the sample map, decoding a kit's samples)
#include "engine/kottel/kit_loader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "engine/assets/audio_decode.h"
#include "engine/assets/resampler.h"
#include "engine/dsp/common/levels.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/util/paths.h"
#include "engine/util/siphash.h"
#include "engine/util/text.h"

namespace vq {

std::string kottel_sample_too_long(const std::filesystem::path& file) {
  return to_valid_utf8(file.filename().string()) +
         " is longer than 10 minutes, the most a kit's sample holds";
}

MissedFileStamp missed_file_stamp(const std::filesystem::path& file) {
  return {file_stamp(file), file_change_time(file)};
}

namespace fs = std::filesystem;

namespace {

// [SECTION] Cache

struct Loading {
  std::vector<std::weak_ptr<KitSlot>> waiters;
  std::string label;
  std::shared_ptr<std::atomic<float>> progress;
};
struct Loaded {
  std::shared_ptr<const LoadedKit> kit;
  uint64_t last_use = 0;
};
struct Failed {
  std::string message;
};
using Entry = std::variant<Loading, Loaded, Failed>;

struct Cache {
  std::mutex lock;
  std::condition_variable condition;
  std::unordered_map<uint64_t, Entry> map;
  uint64_t use_counter = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: loader threads may outlive every device
  return *c;
}

// Decoded files by path, rate, and the file's write time and size: a file replaced under its name (a
// kit saved again over its own folder) is decoded anew, not served as it was.
struct PcmStore {
  using Key = std::tuple<fs::path, uint64_t, FileStamp>;
  std::mutex lock;
  std::map<Key, std::weak_ptr<const Pcm>> map;
};

PcmStore& pcm_store() {
  static PcmStore* s = new PcmStore;
  return *s;
}

uint64_t rounded_rate(double rate) {
  if (!(rate > 0.0)) return 0;
  if (rate >= 1.8e19) return UINT64_MAX;
  return static_cast<uint64_t>(std::llround(rate));
}

bool is_muted(const std::vector<std::string>& muted, std::string_view mic) {
  return std::any_of(muted.begin(), muted.end(),
                     [&](const std::string& m) { return equals_ignoring_ascii_case(m, mic); });
}

fs::path resolve_file(const fs::path& folder, const std::string& file) {
  const fs::path p(file);
  return p.is_absolute() ? p : folder / p;
}

// The file a kit names, as the system finds it: one file by any spelling ("./a.wav", "x/../a.wav", a
// pack's "../shared" from two kits) is decoded and held once. A file that is not there keeps its text.
fs::path sample_file(const fs::path& folder, const std::string& file) {
  return file_identity(resolve_file(folder, file));
}

// Drops the cached kit of `key` when a file it could not read has changed on disk since, so that the
// next request loads it afresh. Only the files that kit missed are looked at, outside the cache lock.
void drop_if_unread_files_changed(Cache& c, uint64_t key) {
  std::shared_ptr<const LoadedKit> kit;  // let go of after the lock
  {
    std::lock_guard lock(c.lock);
    const auto it = c.map.find(key);
    if (it == c.map.end()) return;
    const auto* l = std::get_if<Loaded>(&it->second);
    if (!l || l->kit->unread.empty()) return;
    kit = l->kit;
  }
  const bool changed = std::any_of(kit->unread.begin(), kit->unread.end(),
                                   [](const auto& u) { return missed_file_stamp(u.first) != u.second; });
  if (!changed) return;
  std::lock_guard lock(c.lock);
  const auto it = c.map.find(key);
  if (it == c.map.end()) return;
  if (const auto* l = std::get_if<Loaded>(&it->second); l && l->kit == kit) c.map.erase(it);
}

// Removes the unheld kits past the two most recently used (failed entries first). Cache lock held.
void evict(Cache& c) {
  struct Candidate {
    uint64_t stamp;
    uint64_t key;
  };
  std::vector<Candidate> candidates;
  for (const auto& [key, entry] : c.map) {
    if (std::holds_alternative<Failed>(entry)) {
      candidates.push_back({0, key});
    } else if (const auto* l = std::get_if<Loaded>(&entry); l && l->kit.use_count() == 1) {
      candidates.push_back({l->last_use, key});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.stamp > b.stamp; });
  for (size_t i = 2; i < candidates.size(); ++i) c.map.erase(candidates[i].key);
}

struct Job {
  fs::path folder;
  std::vector<Assign> samples;
  std::vector<std::string> muted_mics;
  double sample_rate = 48000.0;
  std::shared_ptr<std::atomic<float>> progress;
  uint64_t key = 0;
};

// [SECTION] Loading

// Stores the outcome of a load, wakes the waiters and hands the kit to the slots still wanting it.
void finish_load(uint64_t key, std::variant<std::shared_ptr<const LoadedKit>, std::string> outcome) {
  Cache& c = cache();
  std::vector<std::weak_ptr<KitSlot>> waiters;
  {
    std::lock_guard lock(c.lock);
    if (auto it = c.map.find(key); it != c.map.end()) {
      if (auto* l = std::get_if<Loading>(&it->second)) waiters = std::move(l->waiters);
      c.map.erase(it);
    }
    const uint64_t s = ++c.use_counter;
    if (auto* kit = std::get_if<0>(&outcome)) {
      c.map.emplace(key, Loaded{*kit, s});
    } else {
      c.map.emplace(key, Failed{std::get<1>(outcome)});
      waiters.clear();
    }
  }
  // Outside the cache lock: a publication may let go of a kit the audio thread has moved past.
  if (auto* kit = std::get_if<0>(&outcome)) {
    for (const auto& w : waiters) {
      if (auto slot = w.lock(); slot && slot->wanted_key.load() == key) slot->kit.publish(*kit);
    }
  }
  c.condition.notify_all();
}

void kit_load_thread(const Job& job) {
  try {
    Result<Manifest> manifest = parse_kit_manifest(job.folder);
    if (!manifest) return finish_load(job.key, manifest.error());
    const Manifest mapped = kit_sample_map(*manifest, job.samples);
    auto kit = std::make_shared<const LoadedKit>(
        kit_decode_samples(job.key, job.folder, mapped, job.muted_mics, job.sample_rate, job.progress.get()));
    finish_load(job.key, std::shared_ptr<const LoadedKit>(std::move(kit)));
  } catch (const std::bad_alloc&) {
    // An escaping exception would end the host; the load fails with a sentence instead, a short one
    // (no allocation) when even that finds no room.
    try {
      finish_load(job.key, std::string("the kit could not be loaded: not enough memory"));
    } catch (const std::bad_alloc&) {
      finish_load(job.key, std::string("no memory"));
    }
  } catch (const std::exception& e) {
    finish_load(job.key, std::string("the kit could not be loaded: ") + e.what());
  } catch (...) {
    finish_load(job.key, std::string("the kit could not be loaded"));
  }
}

struct DecodeWork {
  std::atomic<size_t> next{0};
  std::vector<fs::path> files;
  double sample_rate = 48000.0;
  std::mutex results_lock;
  std::map<fs::path, std::variant<PcmPtr, std::string>> results;
  std::map<fs::path, MissedFileStamp> failed_stamps;  // taken before the failed read
  std::atomic<size_t> done{0};
  size_t total = 1;
  std::atomic<float>* progress = nullptr;
};

std::variant<PcmPtr, std::string> decode_one(const fs::path& path, double rate, MissedFileStamp& stamp) {
  stamp = missed_file_stamp(path);
  const PcmStore::Key store_key{path, rounded_rate(rate), stamp.written};
  PcmStore& store = pcm_store();
  {
    std::lock_guard lock(store.lock);
    if (auto it = store.map.find(store_key); it != store.map.end()) {
      if (auto live = it->second.lock()) return live;
    }
  }
  // A kit.json from a download may name a device or a FIFO: only regular files are opened.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return "cannot open " + to_valid_utf8(path.string()) + ": " +
           (ec ? ec.message() : std::string("not a regular file"));
  }
  Result<DecodedAudio> audio = audio_open_capped(path, kKottelLongestSampleSeconds);
  if (!audio) return audio.error() == kAudioTooLong ? kottel_sample_too_long(path) : audio.error();
  double file_rate = audio->sample_rate;
  std::vector<std::vector<float>> channels = std::move(audio->channels);
  if (file_rate > rate + 0.5) {
    channels = kit_resample(std::move(channels), file_rate, rate);
    file_rate = rate;
  }
  auto pcm = std::make_shared<const Pcm>(pcm_from_f32(channels, static_cast<float>(file_rate)));
  std::lock_guard lock(store.lock);
  std::erase_if(store.map, [](const auto& e) { return e.second.expired(); });
  store.map[store_key] = pcm;
  return PcmPtr(pcm);
}

void pcm_decode_worker(DecodeWork& work) {
  for (;;) {
    const size_t i = work.next.fetch_add(1);
    if (i >= work.files.size()) return;
    std::variant<PcmPtr, std::string> result;
    MissedFileStamp stamp{};
    try {
      result = decode_one(work.files[i], work.sample_rate, stamp);
    } catch (const std::exception& e) {
      result = "cannot decode: " + exception_sentence(e);
    } catch (...) {
      result = std::string("cannot decode");
    }
    try {
      std::lock_guard lock(work.results_lock);
      if (!std::holds_alternative<PcmPtr>(result)) work.failed_stamps[work.files[i]] = stamp;
      work.results[work.files[i]] = std::move(result);
    } catch (...) {
      // No room to keep the result: the file counts as failed (it has no entry).
    }
    const size_t done = work.done.fetch_add(1) + 1;
    if (work.progress) {
      work.progress->store(std::min(static_cast<float>(done) / static_cast<float>(work.total), 1.0f));
    }
  }
}

// The converters of the few rate pairs in use, kept: a kit converts every file at one pair, and a
// converter's table takes longer to build than a short hit takes to convert.
std::shared_ptr<const SincResampler> resampler_for(double from_rate, double to_rate) {
  static auto* lock = new std::mutex;
  static auto* kept = new std::map<std::pair<double, double>, std::shared_ptr<const SincResampler>>;
  std::lock_guard guard(*lock);
  const std::pair key{from_rate, to_rate};
  if (const auto it = kept->find(key); it != kept->end()) return it->second;
  if (kept->size() >= 8) kept->clear();
  auto made = std::make_shared<const SincResampler>(from_rate, to_rate);
  kept->emplace(key, made);
  return made;
}

// One sample value for the overview: the mean of two stored channels, else the one.
float overview_value(const Pcm& pcm, uint64_t frame) {
  if (frame >= pcm.frames) return 0.0f;
  const uint64_t block = frame / kPcmBlockFrames;
  float sum = 0.0f;
  for (uint64_t c = 0; c < pcm.channels; ++c) {
    sum += static_cast<float>(pcm.samples[c * pcm.frames + frame]) * pcm.scales[c * pcm.blocks + block];
  }
  return pcm.channels > 1 ? sum / static_cast<float>(pcm.channels) : sum;
}

}  // namespace

// [SECTION] Requests

bool KitRequest::same_as(const KitRequest& o) const {
  return folder.lexically_normal() == o.folder.lexically_normal() && samples == o.samples &&
         muted_mics == o.muted_mics;
}

std::optional<KitRequest> kit_open(const KitState& state, double sample_rate) {
  const auto folder = kit_resolve(state);
  if (!folder) return std::nullopt;
  return kit_open(state, *folder, sample_rate);
}

std::optional<KitRequest> kit_open(const KitState& state, const fs::path& folder, double sample_rate) {
  auto manifest = read_kit_manifest(folder);
  if (!manifest) return std::nullopt;
  const ResolvedKit resolved = kit_build(state, **manifest);
  KitRequest r;
  r.folder = folder;
  for (const std::string& mic : (*manifest)->mics) {
    const auto it = resolved.mics.find(mic);
    const MicSettings base = it != resolved.mics.end() ? it->second : MicSettings{};
    if (mic_settings(state.mics, mic, base).mute > 0.5) r.muted_mics.push_back(mic);
  }
  r.samples = state.samples;
  r.sample_rate = sample_rate;
  return r;
}

uint64_t kit_cache_key(const KitRequest& r) {
  SipHash13 h;
  for (const fs::path& part : r.folder.lexically_normal()) {
    if (part.empty()) continue;
    h.write(part.native());
    h.write_u8(0);
  }
  h.write(assign_list_text(r.samples));
  h.write_u8(0xFF);
  h.write_u64(rounded_rate(r.sample_rate));
  std::vector<std::string> muted;
  for (const std::string& m : r.muted_mics) muted.push_back(lower_case(m));
  std::sort(muted.begin(), muted.end());
  h.write_u64(muted.size());
  for (const std::string& m : muted) {
    h.write(m);
    h.write_u8(0xFF);
  }
  std::error_code ec;
  const auto time = fs::last_write_time(r.folder / "kit.json", ec);
  if (ec) {
    h.write_u64(0);
  } else {
    h.write_u64(1);
    h.write_u64(static_cast<uint64_t>(time.time_since_epoch().count()));
  }
  const uint64_t key = h.finish();
  return key == 0 ? 1 : key;
}

void kit_load_start(const std::optional<KitRequest>& request, float device_rate,
                    const std::shared_ptr<KitSlot>& slot, bool offline) {
  if (!request) {
    slot->wanted_key.store(0);
    slot->kit.publish(nullptr);
    return;
  }
  KitRequest r = *request;
  r.sample_rate = device_rate;
  const uint64_t key = kit_cache_key(r);
  slot->wanted_key.store(key);
  Cache& c = cache();
  drop_if_unread_files_changed(c, key);
  std::shared_ptr<std::atomic<float>> progress;
  {
    std::unique_lock lock(c.lock);
    const uint64_t stamp = ++c.use_counter;
    if (auto it = c.map.find(key); it != c.map.end()) {
      std::shared_ptr<const LoadedKit> kit;
      const bool waiting = std::holds_alternative<Loading>(it->second);
      if (auto* l = std::get_if<Loaded>(&it->second)) {
        l->last_use = stamp;
        kit = l->kit;
      } else if (auto* w = std::get_if<Loading>(&it->second)) {
        w->waiters.push_back(slot);
      }
      lock.unlock();
      // A failed entry empties the slot; a loading one leaves the previous kit playing meanwhile.
      if (!waiting) slot->kit.publish(std::move(kit));
      if (offline) kit_wait_ready(*slot);
      return;
    }
    if (!c.map.empty()) evict(c);
    progress = std::make_shared<std::atomic<float>>(0.0f);
    fs::path label_of = r.folder;
    if (!label_of.has_filename()) label_of = label_of.parent_path();
    c.map.emplace(key, Loading{{slot}, to_valid_utf8(label_of.filename().string()), progress});
  }
  Job job{r.folder, r.samples, r.muted_mics, r.sample_rate, progress, key};
  try {
    std::thread thread([job = std::move(job)] {
#ifdef __linux__
      pthread_setname_np(pthread_self(), "kottel-kit-load");
#endif
      kit_load_thread(job);
    });
    thread.detach();
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(c.lock);
      c.map.insert_or_assign(key, Failed{std::string("could not start the kit loader: ") + e.what()});
    }
    c.condition.notify_all();
    slot->kit.publish(nullptr);
  }
  if (offline) kit_wait_ready(*slot);
}

void kit_wait_ready(KitSlot& slot) {
  const uint64_t key = slot.wanted_key.load();
  if (key == 0) return;
  Cache& c = cache();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  {
    std::unique_lock lock(c.lock);
    for (;;) {
      const auto it = c.map.find(key);
      if (it == c.map.end() || !std::holds_alternative<Loading>(it->second)) break;
      if (c.condition.wait_until(lock, deadline) == std::cv_status::timeout) return;
    }
  }
  KitCacheStatus status = kit_cache_status(key);
  if (status.state == KitCacheStatus::State::Loaded && slot.wanted_key.load() == key)
    slot.kit.publish(status.kit);
}

KitCacheStatus kit_cache_status(uint64_t key) {
  Cache& c = cache();
  std::lock_guard lock(c.lock);
  KitCacheStatus s;
  const auto it = c.map.find(key);
  if (it == c.map.end()) return s;
  if (const auto* l = std::get_if<Loading>(&it->second)) {
    s.state = KitCacheStatus::State::Loading;
    s.progress = l->progress->load();
  } else if (const auto* d = std::get_if<Loaded>(&it->second)) {
    s.state = KitCacheStatus::State::Loaded;
    s.kit = d->kit;
    s.progress = 1.0f;
  } else {
    s.state = KitCacheStatus::State::Failed;
    s.message = std::get<Failed>(it->second).message;
  }
  return s;
}

std::vector<KitCacheUse> kit_cache_uses() {
  Cache& c = cache();
  std::lock_guard lock(c.lock);
  std::vector<KitCacheUse> out;
  for (const auto& [key, entry] : c.map) {
    if (const auto* l = std::get_if<Loaded>(&entry)) {
      out.push_back(
          {l->kit->manifest.name, l->kit->memory_bytes, static_cast<uint64_t>(l->kit.use_count() - 1)});
    } else if (const auto* w = std::get_if<Loading>(&entry)) {
      out.push_back({w->label + " (loading)", 0, 0});
    }
  }
  return out;
}

// [SECTION] Samples

std::vector<std::vector<float>> kit_resample(std::vector<std::vector<float>> channels, double from_rate,
                                             double to_rate) {
  const bool usable = from_rate >= 1.0 && to_rate >= 1.0 && from_rate < 1e9 && to_rate < 1e9;
  if (!usable || std::abs(from_rate - to_rate) < 0.5 || channels.empty())
    return audio_decode(std::move(channels), from_rate, to_rate);
  // The resampler reads output frame m at input frame (m + 1) * a / b - 1 (a / b = from / to in lowest
  // terms): a - 1 silent frames ahead of the input and the first b - 1 output frames dropped make that
  // m * a / b exactly, so nothing moves by the fraction of a frame either.
  const auto from = static_cast<uint64_t>(std::llround(from_rate));
  const auto to = static_cast<uint64_t>(std::llround(to_rate));
  const uint64_t g = std::gcd(from, to);
  const size_t lead = static_cast<size_t>(from / g - 1);
  const size_t drop = static_cast<size_t>(to / g - 1);
  const auto frames = static_cast<size_t>(resampled_length(channels[0].size(), from_rate, to_rate));
  for (auto& ch : channels) ch.insert(ch.begin(), lead, 0.0f);
  std::vector<std::vector<float>> out = resampler_for(from_rate, to_rate)->run(channels, drop + frames);
  for (auto& ch : out) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(drop));
  return out;
}

Manifest kit_sample_map(const Manifest& manifest, const std::vector<Assign>& samples) {
  Manifest m = manifest;
  for (const Assign& a : samples) {
    const std::string mic =
        (a.mic && std::find(m.mics.begin(), m.mics.end(), *a.mic) != m.mics.end()) ? *a.mic : m.mics.front();
    RrDef rr;
    rr.files[mic] = a.file;
    const fs::path file(a.file);
    std::string stem = file.has_filename() ? to_valid_utf8(file.stem().string()) : std::string();
    if (stem.empty()) stem = "Sample";
    auto pad = std::find_if(m.pads.begin(), m.pads.end(), [&](const PadDef& p) { return p.note == a.note; });
    if (pad == m.pads.end()) {
      PadDef fresh;
      fresh.note = a.note;
      fresh.name = a.name ? *a.name : stem;
      fresh.group = "perc";
      m.pads.push_back(std::move(fresh));
      std::stable_sort(m.pads.begin(), m.pads.end(),
                       [](const PadDef& x, const PadDef& y) { return x.note < y.note; });
      pad = std::find_if(m.pads.begin(), m.pads.end(), [&](const PadDef& p) { return p.note == a.note; });
    }
    if (a.name) pad->name = *a.name;
    const auto replace = [&] { pad->layers = {LayerDef{1, 127, {rr}}}; };
    if (a.mode == "rr" || a.mode == "layer") {
      const uint64_t i = a.layer ? *a.layer : (pad->layers.empty() ? 0 : pad->layers.size() - 1);
      if (i < pad->layers.size()) {
        if (a.mode == "rr") {
          pad->layers[i].rr.push_back(rr);
        } else {
          pad->layers[i].rr = {rr};
        }
      } else {
        replace();
      }
    } else if (a.mode == "add_layer") {
      auto bound = [](uint8_t v) -> uint8_t { return v == 0 ? 1 : (v > 127 ? 127 : v); };
      uint8_t lo = 100, hi = 127;
      if (a.vel) {
        lo = bound(a.vel->first);
        hi = bound(a.vel->second);
        if (hi < lo) std::swap(lo, hi);
      }
      std::vector<LayerDef> layers;
      for (const LayerDef& l : pad->layers) {
        if (!(lo <= l.vel_hi && l.vel_lo <= hi)) {
          layers.push_back(l);
          continue;
        }
        if (l.vel_lo < lo) layers.push_back(LayerDef{l.vel_lo, static_cast<uint8_t>(lo - 1), l.rr});
        if (hi < l.vel_hi) layers.push_back(LayerDef{static_cast<uint8_t>(hi + 1), l.vel_hi, l.rr});
      }
      layers.push_back(LayerDef{lo, hi, {rr}});
      std::stable_sort(layers.begin(), layers.end(),
                       [](const LayerDef& x, const LayerDef& y) { return x.vel_lo < y.vel_lo; });
      pad->layers = std::move(layers);
    } else {
      replace();
      if (!a.name) pad->name = stem;
    }
  }
  kit_manifest_normalize(m);
  return m;
}

LoadedKit kit_decode_samples(uint64_t key, const fs::path& folder, const Manifest& manifest,
                             const std::vector<std::string>& muted, double sample_rate,
                             std::atomic<float>* progress) {
  const auto started = std::chrono::steady_clock::now();
  // Gains a hand-edited kit.json may hold are held to +-48 dB, or a hit could come out infinite.
  const auto held_gain = [](float v) {
    return static_cast<float>(db_to_gain(std::clamp(static_cast<double>(v), -48.0, 48.0)));
  };
  const float kit_gain = held_gain(manifest.level_db);
  DecodeWork work;
  work.sample_rate = sample_rate;
  work.progress = progress;
  {
    std::set<fs::path> listed;
    for (const PadDef& pad : manifest.pads) {
      for (const LayerDef& layer : pad.layers) {
        for (const RrDef& rr : layer.rr) {
          for (const auto& [mic, file] : rr.files) {
            if (is_muted(muted, mic)) continue;
            const fs::path path = sample_file(folder, file);
            if (listed.insert(path).second) work.files.push_back(path);
          }
        }
      }
    }
  }
  work.total = std::max<size_t>(work.files.size(), 1);
  const unsigned reported = std::thread::hardware_concurrency();
  const unsigned count = reported == 0 ? 4 : std::min(reported, 6u);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < count; ++i) {
    try {
      workers.emplace_back([&work] { pcm_decode_worker(work); });
    } catch (const std::exception&) {
      break;  // fewer workers; with none the files are decoded below on this thread
    }
  }
  if (workers.empty()) pcm_decode_worker(work);
  for (std::thread& t : workers) t.join();

  LoadedKit kit;
  kit.note_to_pad.fill(kNoPad);
  std::set<const Pcm*> counted;
  for (const PadDef& pad : manifest.pads) {
    LoadedPad lp;
    lp.choke = pad.choke;
    lp.name = pad.name;
    lp.group = pad.group;
    lp.note = pad.note;
    for (const LayerDef& layer : pad.layers) {
      LoadedKitLayer ll;
      ll.vel_lo = layer.vel_lo;
      ll.vel_hi = layer.vel_hi;
      for (const RrDef& rr : layer.rr) {
        LoadedRoundRobin lr;
        bool wants_sound = false;
        for (const std::string& mic : manifest.mics) {
          PcmPtr pcm;
          if (!is_muted(muted, mic)) {
            if (const auto f = rr.files.find(mic); f != rr.files.end()) {
              wants_sound = true;
              const fs::path path = sample_file(folder, f->second);
              const auto r = work.results.find(path);
              if (r != work.results.end() && std::holds_alternative<PcmPtr>(r->second)) {
                pcm = std::get<PcmPtr>(r->second);
                if (counted.insert(pcm.get()).second) kit.memory_bytes += pcm_memory_bytes(*pcm);
              } else {
                kit.errors.push_back(f->second + ": " +
                                     (r != work.results.end() ? std::get<std::string>(r->second)
                                                              : std::string("not decoded")));
              }
            }
          }
          lr.mic_samples.push_back(std::move(pcm));
        }
        double q = 0.0;
        for (const PcmPtr& p : lr.mic_samples) {
          if (!p || p->sample_rate <= 0.0f) continue;
          lr.duration_s = std::max(lr.duration_s, static_cast<double>(p->frames) / p->sample_rate);
          q = std::max(q, static_cast<double>(p->sample_rate));
        }
        // Files for an unmuted mic that all failed: nothing to play.
        if (lr.duration_s == 0.0 && wants_sound) continue;
        const size_t n =
            std::clamp<size_t>(static_cast<size_t>(std::floor(lr.duration_s * 1000.0)), 16, 1024);
        lr.overview.assign(n, {0.0f, 0.0f});
        for (size_t i = 0; q > 0.0 && i < n; ++i) {
          const auto from = static_cast<uint64_t>(std::floor(static_cast<double>(i) / n * lr.duration_s * q));
          const auto to =
              std::max(static_cast<uint64_t>(std::floor(static_cast<double>(i + 1) / n * lr.duration_s * q)),
                       from + 1);
          float lo = 0.0f, hi = 0.0f;
          for (uint64_t s = from; s < to; ++s) {
            float v = 0.0f;
            for (const PcmPtr& p : lr.mic_samples) {
              if (p)
                v += overview_value(
                    *p, static_cast<uint64_t>(std::floor(p->sample_rate * static_cast<double>(s) / q)));
            }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
          lr.overview[i] = {lo, hi};
        }
        for (const auto& [lo, hi] : lr.overview) lr.peak = std::max({lr.peak, hi, -lo});
        lr.gain = held_gain(rr.gain_db) * kit_gain;
        kit.memory_bytes += 8 * n;
        ll.round_robins.push_back(std::move(lr));
      }
      if (!ll.round_robins.empty()) lp.layers.push_back(std::move(ll));
    }
    if (lp.layers.empty()) continue;
    kit.note_to_pad[lp.note] = static_cast<uint16_t>(kit.pads.size());
    kit.pads.push_back(std::move(lp));
  }
  for (const std::string& mic : manifest.mics) kit.mic_hashes.push_back(mic_id(mic));
  for (const fs::path& file : work.files) {
    const auto r = work.results.find(file);
    if (r != work.results.end() && std::holds_alternative<PcmPtr>(r->second)) continue;
    const auto s = work.failed_stamps.find(file);
    kit.unread.emplace_back(file, s != work.failed_stamps.end() ? s->second : MissedFileStamp{});
  }
  kit.key = key;
  kit.folder = folder;
  kit.sample_rate = static_cast<float>(sample_rate);
  kit.manifest = manifest;
  kit.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return kit;
}

}  // namespace vq
