// The instrument loader: collect the distinct sample files, decode them on up to four workers at the
// device rate, then assemble the playable records and lookup tables.
#include "engine/halvin/loader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <variant>

#include "engine/assets/audio_decode.h"
#include "engine/dsp/common/levels.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Builds in two phases. Worker threads take file indices from one atomic counter, decode each
// distinct file and store a DecodedFile under its resolved path in a map guarded by a mutex. Once
// all workers are joined, the calling thread walks the manifest again, looks the same paths up in
// that map and turns each sample into a take with device-rate positions. Takes, layers and zones
// with nothing to play are dropped, while articulations all stay. The selection and lookup tables
// come last because they hold positions in the finished articulation list.
struct DecodedFile {
  PcmPtr pcm;  // null: `error` holds why
  double file_rate = 0.0;
  std::string error;
};

// Collecting and assembling must both go through this function, since its result is the key that
// finds a decoded file again.
fs::path resolve_file(const fs::path& folder, const std::string& name) {
  const fs::path p{name};
  if (p.is_absolute()) return p;
  return folder / p;
}

// A word not listed here counts as sustain, so an articulation with an unknown kind can still be
// selected.
uint8_t kind_code(const std::string& w) {
  if (w == "oneshot") return kKindOneshot;
  if (w == "legato") return kKindLegato;
  if (w == "release") return kKindRelease;
  if (w == "noise") return kKindNoise;
  return kKindSustain;
}
uint8_t via_code(const std::optional<std::string>& w) {
  if (!w) return 3;
  if (*w == "hammer") return 0;
  if (*w == "pull") return 1;
  if (*w == "slide") return 2;
  return 3;
}
uint8_t on_code(const std::optional<std::string>& w) {
  if (!w) return 5;
  static const char* const kWords[] = {"shift", "slide", "release", "pedal_down", "pedal_up"};
  // The position in kWords is the code itself, so the order of the words must stay that of
  // LoadedArticulation::on.
  for (uint8_t i = 0; i < 5; ++i) {
    if (*w == kWords[i]) return i;
  }
  return 5;
}

unsigned worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which gives 4 here; 2 cores give
  // 2 workers and 16 give 4.
  return n == 0 ? 4u : std::min(n, 4u);
}

}  // namespace

// FNV-1a over the lower-cased bytes, closed with one extra 0xFF byte and a final mixing step.
// "Legato" and "legato" therefore hash alike.
uint64_t articulation_hash_of(std::string_view text) {
  const std::string lowered = lower_case(text);
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : lowered) {
    // Without the unsigned cast, a byte of 0x80 or more would be sign-extended where char is
    // signed, and the hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  h ^= 0xFF;
  h *= 0x100000001B3ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h == 0 ? 1 : h;
}

// With articulation 0 a sustain, 1 a legato for 0 and 2 a legato without for_index, asking for
// legato gives row 0 = {1, 2}, row 1 = {2} and row 2 = {2}.
std::vector<std::vector<size_t>> articulations_for_kind(const std::vector<LoadedArticulation>& arts,
                                                        uint8_t kind) {
  std::vector<std::vector<size_t>> out(arts.size());
  for (size_t i = 0; i < arts.size(); ++i) {
    for (size_t j = 0; j < arts.size(); ++j) {
      const LoadedArticulation& a = arts[j];
      if (a.kind == kind && !a.zones.empty() && (!a.for_index || *a.for_index == i)) out[i].push_back(j);
    }
  }
  return out;
}

LoadedInstrument instrument_build(const fs::path& folder, const InstrumentManifest& manifest,
                                  double device_rate, uint64_t key, LoadProgress& progress) {
  std::vector<std::string> used;
  // LoadedSample::pcm has two slots, so only the first two outputs are decoded; the position in
  // `used` is the slot number.
  for (size_t i = 0; i < manifest.outputs.size() && i < 2; ++i) used.push_back(manifest.outputs[i]);

  // Distinct files in first-seen order; the set keeps the check quick for many thousands.
  std::vector<fs::path> files;
  std::set<fs::path> seen;
  for (const Articulation& a : manifest.articulations) {
    for (const Zone& z : a.zones) {
      for (const Layer& l : z.layers) {
        for (const Sample& s : l.rr) {
          for (const std::string& out : used) {
            auto it = s.files.find(out);
            if (it == s.files.end()) continue;
            const fs::path p = resolve_file(folder, it->second);
            if (seen.insert(p).second) files.push_back(p);
          }
        }
      }
    }
  }
  // The floor of 1 keeps the divisor above zero. Without files no worker gets as far as the
  // division and the progress stays untouched.
  const float total = static_cast<float>(std::max<size_t>(files.size(), 1));

  std::map<fs::path, DecodedFile> results;
  std::mutex results_lock;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  const auto worker = [&] {
    while (true) {
      // Each index is handed out once, so no two workers decode the same file. With 5 files and 4
      // workers the counter ends at 9, as each worker draws one index past the end before it
      // returns.
      const size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      DecodedFile d;
      // An exception that leaves a thread's function ends the process, so decode failures are
      // turned into a result without pcm.
      try {
        auto decoded = audio_open_capped(files[i], kHalvinLongestSampleSeconds);
        if (!decoded && decoded.error() == kAudioTooLong) {
          d.error = to_valid_utf8(files[i].filename().string()) + " " + std::string(kHalvinSampleTooLong);
        } else if (decoded) {
          // The file's own rate is kept because the manifest's offset, end and loop frames are
          // scaled from it during assembly.
          d.file_rate = decoded->sample_rate;
          auto channels = audio_decode(std::move(decoded->channels), decoded->sample_rate, device_rate);
          d.pcm = std::make_shared<const Pcm>(pcm_from_f32(channels, static_cast<float>(device_rate)));
        } else {
          d.error = decoded.error();
        }
      } catch (const std::bad_alloc&) {
        d.pcm.reset();
        d.error = std::string(kAudioNoMemory);
      } catch (const std::exception& e) {
        d.error = e.what();
      }
      try {
        std::lock_guard lock(results_lock);
        results[files[i]] = std::move(d);
      } catch (const std::bad_alloc&) {
        // No room to keep the result: the file counts as failed (it has no entry).
      }
      // Counted for failed files too, or the progress would stop short of 1. With 8 files, the
      // third to finish stores 3/8 = 0.375.
      const size_t n = done.fetch_add(1) + 1;
      progress.value.store(std::min(static_cast<float>(n) / total, 1.0f));
    }
  };
  {
    std::vector<std::thread> workers;
    const unsigned w = worker_count();
    for (unsigned i = 0; i < w; ++i) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // the threads already started share the rest
      }
    }
    if (workers.empty()) worker();  // no thread could be started: decode here
    // After the joins no other thread touches `results`, so the assembly reads it without the
    // lock.
    for (std::thread& t : workers) t.join();
  }

  LoadedInstrument inst;
  inst.folder = folder;
  inst.manifest = manifest;
  inst.load_key = key;
  inst.output_count = std::max<size_t>(used.size(), 1);
  const float level_factor = db_to_gain_pow(std::clamp(manifest.level_db, -48.0f, 48.0f));
  // Not reset per zone or articulation; only a layer that keeps at least one take uses up a
  // number.
  uint16_t rr_next = 0;
  // Takes may share one Pcm; this set makes its memory count once.
  std::set<const Pcm*> counted;

  for (const Articulation& a : manifest.articulations) {
    LoadedArticulation la;
    la.id = a.id;
    la.name = a.name.empty() ? a.id : a.name;
    la.kind = kind_code(a.kind);
    la.via = via_code(a.via);
    la.on = on_code(a.on);
    la.stacked = a.mode == "stack";
    la.keyswitch = a.keyswitch;
    la.id_hash = articulation_hash_of(la.id);
    la.name_hash = articulation_hash_of(la.name);
    if (a.for_id) {
      // The first articulation with the named id wins. Its manifest position is also its index in
      // inst.articulations.
      for (size_t j = 0; j < manifest.articulations.size(); ++j) {
        if (manifest.articulations[j].id == *a.for_id) {
          la.for_index = j;
          break;
        }
      }
    }
    for (const Zone& z : a.zones) {
      LoadedZone lz;
      for (const Layer& l : z.layers) {
        LoadedLayer ll;
        for (const Sample& s : l.rr) {
          LoadedSample ls;
          double file_rate = device_rate;
          for (size_t k = 0; k < used.size(); ++k) {
            auto it = s.files.find(used[k]);
            if (it == s.files.end()) continue;
            auto found = results.find(resolve_file(folder, it->second));
            // A file that failed leaves only its own slot empty; the take lives on if the other
            // output was decoded.
            if (found == results.end() || !found->second.pcm) continue;
            const PcmPtr& pcm = found->second.pcm;
            if (counted.insert(pcm.get()).second) inst.memory_bytes += pcm_memory_bytes(*pcm);
            ls.pcm[k] = pcm;
            file_rate = found->second.file_rate;
          }
          double n = 0.0;
          for (const PcmPtr& p : ls.pcm) {
            if (p) n = std::max(n, static_cast<double>(p->frames));
          }
          // Converts file frames to device frames: a 44100 Hz file on a 48000 Hz device gives
          // about 1.088, so frame 44100 becomes 48000.
          const double r = file_rate > 0.0 ? device_rate / file_rate : 1.0;
          ls.end_frame = n;
          if (s.end) ls.end_frame = std::min(n, static_cast<double>(*s.end) * r);
          ls.start_frame = 0.0;
          if (s.offset)
            ls.start_frame = std::max(0.0, std::min(static_cast<double>(*s.offset) * r, ls.end_frame - 1.0));
          // An offset at or past the end was clamped to end_frame - 1, which fails this strict
          // test and drops the take. With no decoded output the end is 0 and the take goes too.
          if (!(ls.end_frame > 0.0 && ls.start_frame < ls.end_frame - 1.0)) continue;
          if (!ls.pcm[0] && !ls.pcm[1]) continue;
          if (s.loop_frames) {
            ls.loop_start = static_cast<double>((*s.loop_frames)[0]) * r;
            ls.loop_end = std::min(static_cast<double>((*s.loop_frames)[1]) * r, ls.end_frame - 1.0);
            // A loop shorter than 64 device frames, or one whose end lies before its start, leaves
            // the take unlooped.
            ls.looped = ls.loop_end - ls.loop_start >= 64.0;
          }
          const int take_root = s.root ? *s.root : z.root;
          // The first factor moves the take from its own root to the zone's: zone root 60 and take
          // root 62 give 2^(-2/12), about 0.891. Positive tune_cents lower the ratio: 100 gives
          // about 0.944.
          ls.pitch_ratio =
              std::pow(2.0, (static_cast<double>(z.root) - take_root) / 12.0) *
              std::pow(2.0, -std::clamp(static_cast<double>(s.tune_cents), -100.0, 100.0) / 1200.0);
          ls.take_gain = db_to_gain_pow(s.gain_db) * level_factor;
          ll.takes.push_back(std::move(ls));
        }
        if (ll.takes.empty()) continue;
        ll.rr_slot = rr_next++;
        ll.vel_lo = l.vel[0];
        ll.vel_hi = l.vel[1];
        lz.layers.push_back(std::move(ll));
      }
      if (lz.layers.empty()) continue;
      // The manifest's value has 8 bits, so 0xFFFF cannot collide with a real one.
      lz.from = z.from ? *z.from : 0xFFFF;
      lz.root = z.root;
      lz.lo_key = z.keys ? (*z.keys)[0] : z.root;
      lz.hi_key = z.keys ? (*z.keys)[1] : z.root;
      lz.string = z.position ? z.position->string : 0xFF;
      lz.fret = z.position ? z.position->fret : 0;
      la.zones.push_back(std::move(lz));
    }
    // Added even without zones: for_index and the tables below rely on the manifest's positions.
    inst.articulations.push_back(std::move(la));
  }

  for (size_t i = 0; i < inst.articulations.size(); ++i) {
    const LoadedArticulation& a = inst.articulations[i];
    // Selectable: a sustain or oneshot articulation that is not stacked and has zones.
    if (a.kind <= kKindOneshot && !a.stacked && !a.zones.empty()) inst.playable.push_back(i);
  }
  inst.legato_for = articulations_for_kind(inst.articulations, kKindLegato);
  inst.release_for = articulations_for_kind(inst.articulations, kKindRelease);
  inst.noise_for = articulations_for_kind(inst.articulations, kKindNoise);
  inst.keyswitch_table.fill(0xFFFF);
  // When two playable articulations share a keyswitch, the later one takes the slot. The remainder
  // keeps the index inside the table: 130 lands in slot 2.
  for (size_t i : inst.playable) {
    const LoadedArticulation& a = inst.articulations[i];
    if (a.keyswitch) inst.keyswitch_table[*a.keyswitch % 128] = static_cast<uint16_t>(i);
  }
  if (manifest.profile == "fretted" && manifest.fretted) {
    // open_notes has 8 entries, so strings beyond the eighth are left out.
    inst.string_count = std::min<size_t>(manifest.fretted->strings.size(), 8);
    for (size_t i = 0; i < inst.string_count; ++i) inst.open_notes[i] = manifest.fretted->strings[i].open;
    inst.frets = manifest.fretted->frets;
  }
  return inst;
}

}  // namespace vq
