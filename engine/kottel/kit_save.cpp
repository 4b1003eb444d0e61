// The kit save: sample names, conversion or copy, the manifest and the move into place.
#include "engine/kottel/kit_save.h"

#include <cmath>
#include <map>
#include <set>
#include <system_error>

#include "engine/assets/audio_decode.h"
#include "engine/assets/flac_writer.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/pack_installer.h"
#include "engine/util/atomic_file.h"
#include "engine/util/folder_swap.h"
#include "engine/util/paths.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Drops everything before 1 ms ahead of the first value above 0.003 in any channel.
void trim_leading_silence(std::vector<std::vector<float>>& channels) {
  size_t first = SIZE_MAX;
  for (const auto& ch : channels) {
    for (size_t i = 0; i < ch.size() && i < first; ++i) {
      if (std::fabs(ch[i]) > 0.003f) {
        first = i;
        break;
      }
    }
  }
  if (first == SIZE_MAX) return;
  const size_t start = first >= 48 ? first - 48 : 0;
  for (auto& ch : channels)
    ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(std::min(start, ch.size())));
}

bool is_flac_name(const fs::path& p) {
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return lower_case(name.substr(dot + 1)) == "flac";
}

}  // namespace

Result<fs::path> kit_save(const fs::path& kits, const KitState& state, const std::string& name,
                          const std::optional<std::string>& category) {
  const auto source_folder = kit_resolve(state);
  if (!source_folder) return fail("this Kottel has no kit to save");
  const Result<Manifest> source = parse_kit_manifest(*source_folder);
  if (!source) return fail(source.error());
  const Manifest mapped = kit_sample_map(*source, state.samples);
  const std::string slug = folder_slug(name);
  if (slug.empty()) return fail("give the kit a name");

  const fs::path user = kits / "user";
  const fs::path final_folder = user / slug;
  // A temporary folder of this save alone: two saves never write into the same one.
  const fs::path temp = hidden_sibling(user, ".saving-" + slug + "-");
  std::error_code ec;
  fs::create_directories(temp / "samples", ec);
  if (ec) return fail("cannot create " + to_valid_utf8(temp.string()) + ": " + ec.message());
  const auto failed = [&](std::string text) -> Result<fs::path> {
    std::error_code e2;
    fs::remove_all(temp, e2);
    return fail(std::move(text));
  };

  std::map<fs::path, std::string> converted;
  std::set<std::string> used;
  std::vector<PadDef> pads;
  for (const PadDef& src_pad : mapped.pads) {
    PadDef pad = src_pad;
    const std::string pad_slug = folder_slug(pad.name);
    for (size_t l = 0; l < pad.layers.size(); ++l) {
      for (size_t r = 0; r < pad.layers[l].rr.size(); ++r) {
        RrDef& rr = pad.layers[l].rr[r];
        std::map<std::string, std::string, std::less<>> files;
        for (const auto& [mic, file] : rr.files) {
          const fs::path src = fs::path(file).is_absolute() ? fs::path(file) : *source_folder / file;
          const fs::path key = src.lexically_normal();
          if (const auto it = converted.find(key); it != converted.end()) {
            files[mic] = it->second;
            continue;
          }
          const std::string base = "samples/" + std::to_string(pad.note) + "-" + pad_slug + "-v" +
                                   std::to_string(l + 1) + "-" + static_cast<char>('a' + r % 26) + "-" +
                                   folder_slug(mic);
          // More than 26 round robins, or two mics of one slug: a suffix keeps every file its own.
          std::string sample = base + ".flac";
          for (int n = 2; used.contains(sample); ++n) sample = base + "-" + std::to_string(n) + ".flac";
          used.insert(sample);
          const fs::path target = temp / sample;
          Result<DecodedAudio> audio = audio_open_capped(src, kKottelLongestSampleSeconds);
          if (!audio)
            return failed(audio.error() == kAudioTooLong ? kottel_sample_too_long(src) : audio.error());
          if (is_flac_name(src) && std::fabs(audio->sample_rate - 48000.0) < 0.5) {
            fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
            if (ec) return failed("cannot copy " + to_valid_utf8(src.string()) + ": " + ec.message());
          } else {
            std::vector<std::vector<float>> channels =
                audio_decode(std::move(audio->channels), audio->sample_rate, 48000.0);
            trim_leading_silence(channels);
            if (auto err = flac_write(target, channels, 48000)) return failed(*err);
          }
          converted[key] = sample;
          files[mic] = sample;
        }
        rr.files = std::move(files);
      }
    }
    pad.settings.clear();
    if (const auto it = state.pads.find(pad.note); it != state.pads.end()) pad.settings = it->second;
    pads.push_back(std::move(pad));
  }

  Manifest m;
  m.format = 1;
  m.id = slug;
  m.name = std::string(trim_white_space(name));
  m.category = category ? lower_case(*category) : source->category;
  m.tags = source->tags;
  m.about = source->about.empty() ? "Made from " + source->name
                                  : "Made from " + source->name + ". " + source->about;
  m.license = source->license;
  m.credit = source->credit;
  m.source = source->source;
  m.mics = mapped.mics;
  m.pads = std::move(pads);
  m.mixes = source->mixes;
  // The kit plays as the instance did: its own mic balance with the state's mic settings laid over it.
  m.mix = source->mix;
  for (const auto& [mic, values] : state.mics)
    for (const auto& [key, value] : values) m.mix[mic][key] = value;
  m.level_db = source->level_db;

  for (const char* licence : {"LICENSE.txt", "LICENSE", "LICENCE.txt"}) {
    const fs::path from = *source_folder / licence;
    std::error_code e2;
    if (fs::is_regular_file(fs::symlink_status(from, e2))) fs::copy_file(from, temp / licence, e2);
  }
  if (auto err = write_file_atomic(temp / "kit.json", kit_json_write(m))) return failed(*err);
  if (auto err = kit_folder_replace(temp, final_folder)) return failed(*err);
  return final_folder;
}

}  // namespace vq
