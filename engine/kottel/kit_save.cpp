// The kit save: sample names, conversion or copy, the manifest and the move into place.
#include "engine/kottel/kit_save.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <system_error>

#include "engine/assets/audio_decode.h"
#include "engine/assets/flac_writer.h"
#include "engine/dsp/common/levels.h"
#include "engine/kottel/kit_build.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/pack_installer.h"
#include "engine/util/atomic_file.h"
#include "engine/util/folder_swap.h"
#include "engine/util/paths.h"
#include "engine/util/sha256.h"
#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

// Base letters of the Latin-1 letters U+00C0..U+00FF and of U+0100..U+017F; '.' marks the two signs
// among them, and the digits stand for two letters.
constexpr std::string_view kLatin1Letters =
    "aaaaaa5ceeeeiiiidnooooo.ouuuuy34aaaaaa5ceeeeiiiidnooooo.ouuuuy3y";
constexpr std::string_view kLatinExtendedLetters =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii11jjkkkllllllllllnnnnnnnnnoooooo22rrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatin1Letters.size() == 0x40 && kLatinExtendedLetters.size() == 0x80);

std::string_view latin_base(char32_t cp) {
  std::string_view one;
  if (cp >= 0xC0 && cp <= 0xFF) {
    one = kLatin1Letters.substr(cp - 0xC0, 1);
  } else if (cp >= 0x100 && cp <= 0x17F) {
    one = kLatinExtendedLetters.substr(cp - 0x100, 1);
  } else {
    return {};
  }
  switch (one[0]) {
    case '.':
      return {};
    case '1':
      return "ij";
    case '2':
      return "oe";
    case '3':
      return "th";
    case '4':
      return "ss";
    case '5':
      return "ae";
    default:
      return one;
  }
}

bool has_letter_or_digit(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    i += c.length;
    if (c.valid && is_unicode_alphanumeric(c.cp)) return true;
  }
  return false;
}

enum class Holder { Free, ThisKit, Other };

// Whether `folder` is free, holds the kit called `name`, or holds anything else (another kit, a kit
// whose kit.json cannot be read, a file): only the first two may be written.
Holder folder_holder(const fs::path& folder, const std::string& name, std::string& other_name) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (st.type() == fs::file_type::not_found) return Holder::Free;
  if (ec || !fs::is_directory(st)) return Holder::Other;
  const Result<Manifest> m = parse_kit_manifest(folder);
  if (m && m->name == name) return Holder::ThisKit;
  if (other_name.empty()) other_name = m ? m->name : folder.filename().string();
  return Holder::Other;
}

// How many folders of one name a save looks through (my-kit, my-kit-2, ... my-kit-99).
constexpr int kFoldersOfOneName = 99;
// A folder name has at most 255 bytes. A second kit of the name takes "-2" to "-99" after it, and a save
// again moves the old folder aside as ".replaced-{folder}-{pid}-{n}" (a pid of up to 7 digits, a count of
// the process's moves), whose name must hold it whole: a crash between the moves is mended from it.
constexpr size_t kLongestKitFolder = 220;

// The folder the kit called `name` goes into, or the sentence when every candidate holds another kit.
// Saves are serialised around this choice and the swap that follows it.
Result<fs::path> choose_kit_folder(const fs::path& user, const std::string& base, const std::string& name) {
  std::optional<fs::path> free;
  std::string other_name;
  // Earlier saves named a folder by the plain slug, one hyphen for each letter beyond ASCII (Café Kit:
  // caf-kit): a kit saved there is replaced where it is, or a second copy of it would appear.
  if (const std::string older = folder_slug(trim_white_space(name)); !older.empty() && older != base) {
    for (int n = 1; n <= kFoldersOfOneName; ++n) {
      const fs::path folder = user / (n == 1 ? older : older + "-" + std::to_string(n));
      std::string ignored;
      const Holder h = folder_holder(folder, name, ignored);
      if (h == Holder::ThisKit) return folder;
      if (h == Holder::Free) break;
    }
  }
  for (int n = 1; n <= kFoldersOfOneName; ++n) {
    const fs::path folder = user / (n == 1 ? base : base + "-" + std::to_string(n));
    const Holder h = folder_holder(folder, name, other_name);
    if (h == Holder::ThisKit) return folder;
    if (h == Holder::Free && !free) free = folder;
  }
  if (free) return *free;
  return fail("the kit \"" + to_valid_utf8(other_name) + "\" already has the folder " + base + " in " +
              to_valid_utf8(user.string()) + ", and " + base + "-2 to " + base + "-" +
              std::to_string(kFoldersOfOneName) + " hold other kits too: give the kit another name");
}

std::mutex& save_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

bool is_flac_name(const fs::path& p) {
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return lower_case(name.substr(dot + 1)) == "flac";
}

}  // namespace

std::string kit_folder_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  if (!has_letter_or_digit(trimmed)) return {};
  std::string ascii;
  for (size_t i = 0; i < trimmed.size();) {
    const Utf8Char c = decode_utf8(trimmed, i);
    i += c.length;
    if (!c.valid) {
      ascii.push_back(' ');
    } else if (c.cp < 0x80) {
      ascii.push_back(static_cast<char>(c.cp));
    } else if (c.cp >= 0x300 && c.cp <= 0x36F) {
      // A combining accent of a decomposed letter ("U" followed by U+0308) belongs to its letter.
    } else if (const std::string_view base = latin_base(c.cp); !base.empty()) {
      ascii += base;
    } else {
      ascii.push_back(' ');
    }
  }
  std::string slug = folder_slug(ascii);
  if (!slug.empty()) return slug;
  const std::string digest =
      sha256_hex(std::span(reinterpret_cast<const uint8_t*>(trimmed.data()), trimmed.size()));
  return "kit-" + digest.substr(0, 8);
}

Result<fs::path> kit_save(const fs::path& kits, const KitState& state, const std::string& name,
                          const std::optional<std::string>& category) {
  const auto source_folder = kit_resolve(state);
  if (!source_folder) return fail("this Kottel has no kit to save");
  const Result<Manifest> source = parse_kit_manifest(*source_folder);
  if (!source) return fail(source.error());
  const Manifest mapped = kit_sample_map(*source, state.samples);
  const std::string slug = kit_folder_name(name);
  if (slug.empty()) return fail("give the kit a name");
  if (slug.size() > kLongestKitFolder)
    return fail("the kit's name is too long for a folder name: shorten it");
  const std::string display_name(trim_white_space(name));

  const fs::path user = kits / "user";
  // A temporary folder of this save alone: two saves never write into the same one. Only the slug's
  // start, or a long name's temporary folder would pass the limit its own folder keeps.
  const fs::path temp = hidden_sibling(user, ".saving-" + slug.substr(0, 64) + "-");
  std::error_code ec;
  fs::create_directories(temp / "samples", ec);
  if (ec) return fail("cannot create " + to_valid_utf8(temp.string()) + ": " + ec.message());
  const auto failed = [&](std::string text) -> Result<fs::path> {
    std::error_code e2;
    fs::remove_all(temp, e2);
    return fail(std::move(text));
  };

  // Every sample brought in, each file scaled by `scale`; `peak` the largest converted value. None, or
  // the sentence.
  std::vector<PadDef> pads;
  const auto bring_samples = [&](float scale, float& peak) -> std::optional<std::string> {
    std::map<fs::path, std::string> converted;
    std::set<std::string> used;
    pads.clear();
    for (const PadDef& src_pad : mapped.pads) {
      PadDef pad = src_pad;
      const std::string pad_slug = folder_slug(pad.name);
      for (size_t l = 0; l < pad.layers.size(); ++l) {
        for (size_t r = 0; r < pad.layers[l].rr.size(); ++r) {
          RrDef& rr = pad.layers[l].rr[r];
          std::map<std::string, std::string, std::less<>> files;
          for (const auto& [mic, file] : rr.files) {
            const fs::path src = fs::path(file).is_absolute() ? fs::path(file) : *source_folder / file;
            // One conversion per file: the same file by any path, never two files one text names alike.
            const fs::path key = file_identity(src);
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
            if (!audio) return audio.error() == kAudioTooLong ? kottel_sample_too_long(src) : audio.error();
            if (scale == 1.0f && is_flac_name(src) && std::fabs(audio->sample_rate - 48000.0) < 0.5) {
              fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
              if (ec) return "cannot copy " + to_valid_utf8(src.string()) + ": " + ec.message();
            } else {
              // Resampled as the player reads a file, frame for frame in time; a lead-in stays, since
              // trimming it per file would move one mic against the others.
              std::vector<std::vector<float>> channels =
                  kit_resample(std::move(audio->channels), audio->sample_rate, 48000.0);
              for (auto& ch : channels) {
                for (float& v : ch) {
                  v *= scale;
                  peak = std::max(peak, std::fabs(v));
                }
              }
              if (auto err = flac_write(target, channels, 48000)) return err;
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
    return std::nullopt;
  };
  float peak = 0.0f;
  if (auto err = bring_samples(1.0f, peak)) return failed(*err);
  // A converted file may peak above full scale (a resampled hit's overshoot, a float file), which its
  // integer samples cannot hold: every file is brought in again that much lower and the kit's level
  // raised to match, so nothing is clipped and the kit plays as loud.
  float kit_lift_db = 0.0f;
  if (peak > 1.0f) {
    kit_lift_db = gain_to_db_clamped(peak);
    float again = 0.0f;
    if (auto err = bring_samples(static_cast<float>(db_to_gain(-static_cast<double>(kit_lift_db))), again))
      return failed(*err);
  }

  Manifest m;
  m.format = 1;
  m.name = display_name;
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
  m.level_db = source->level_db + kit_lift_db;

  for (const char* licence : {"LICENSE.txt", "LICENSE", "LICENCE.txt"}) {
    const fs::path from = *source_folder / licence;
    std::error_code e2;
    if (fs::is_regular_file(fs::symlink_status(from, e2))) fs::copy_file(from, temp / licence, e2);
  }
  std::lock_guard lock(save_lock());
  const Result<fs::path> final_folder = choose_kit_folder(user, slug, display_name);
  if (!final_folder) return failed(final_folder.error());
  m.id = final_folder->filename().string();
  if (auto err = write_file_atomic(temp / "kit.json", kit_json_write(m))) return failed(*err);
  if (auto err = kit_folder_replace(temp, *final_folder)) return failed(*err);
  return *final_folder;
}

}  // namespace vq
