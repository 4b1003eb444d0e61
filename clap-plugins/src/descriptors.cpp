// Descriptor and VST3 information tables; the shared vendor, URL and version texts are kept once.
#include "clap-plugins/src/descriptors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clap-plugins/src/rows.h"
#include "engine/catalog.h"
#include "engine/util/text.h"

namespace vq {
namespace {

// Builds two tables from the plug-in rows, each on its first use: the CLAP descriptors and the
// VST3 information. The records hold bare C pointers, so each table also owns the texts and
// feature arrays they point into, and neither is changed once built. Both follow the order of
// plugin_rows(), so one index names the same row in either.
struct DescriptorTable {
  std::vector<clap_plugin_descriptor_t> records;
  std::vector<std::unique_ptr<const char*[]>> feature_lists;
  KeptTexts texts;
};

struct Vst3Table {
  std::vector<clap_plugin_info_as_vst3_t> records;
  KeptTexts texts;
};

const char* kind_word(RowKind kind) {
  switch (kind) {
    case RowKind::Instrument:
      return "instrument";
    case RowKind::AudioEffect:
      return "audio-effect";
    case RowKind::NoteEffect:
      return "note-effect";
  }
  return "audio-effect";
}

const DescriptorTable& descriptor_table() {
  // Built under the language's once-only static initialisation and never freed, so descriptor
  // pointers given out stay valid until the process ends.
  static const DescriptorTable& table = *new DescriptorTable([] {
    DescriptorTable t;
    const char* vendor = keep_c_string(t.texts, kVendor);
    const char* url = keep_c_string(t.texts, kMakerUrl);
    const char* version = keep_c_string(t.texts, kVersion);
    const auto rows = plugin_rows();
    t.records.reserve(rows.size());
    for (const PluginRow& row : rows) {
      // Two extra places: the kind word in front and the null that ends the list. A row with three
      // features gets five.
      auto features = std::make_unique<const char*[]>(row.features.size() + 2);
      features[0] = keep_c_string(t.texts, kind_word(row.kind));
      for (size_t i = 0; i < row.features.size(); ++i)
        features[i + 1] = keep_c_string(t.texts, row.features[i]);
      features[row.features.size() + 1] = nullptr;

      const char* id = keep_c_string(t.texts, plugin_id(row));
      const DeviceSpec* spec = builtin_spec(row.id);
      if (spec == nullptr) {
        std::fprintf(stderr, "every plugin row names a built-in\n");
        std::fflush(stderr);
        std::abort();
      }
      clap_plugin_descriptor_t d{};
      d.clap_version = kVelquorClapVersion;
      d.id = id;
      d.name = keep_c_string(t.texts, spec->name);
      d.vendor = vendor;
      d.url = url;
      d.manual_url = url;
      d.support_url = url;
      d.version = version;
      d.description = keep_c_string(t.texts, first_sentence(spec->about));
      // The raw pointer is taken before ownership moves into the table. Moving the unique_ptr
      // leaves the array where it is, so the pointer still holds.
      d.features = features.get();
      t.feature_lists.push_back(std::move(features));
      t.records.push_back(d);
    }
    return t;
  }());
  return table;
}

}  // namespace

// Copies the text into its own heap block, which stays put as more texts are added, and returns a
// pointer that lives as long as `owner`. A text with a NUL inside is kept as an empty string
// instead of being cut short.
const char* keep_c_string(KeptTexts& owner, std::string_view text) {
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const size_t n = has_nul ? 0 : text.size();
  auto copy = std::make_unique<char[]>(n + 1);
  if (n > 0) std::memcpy(copy.get(), text.data(), n);
  copy[n] = '\0';
  owner.push_back(std::move(copy));
  return owner.back().get();
}

// Cuts after the first full stop followed by a space: "Soft delay. Two taps." gives "Soft delay.",
// while the stop in "2.5 seconds" does not count. Without such a stop the whole text is kept. The
// result is a view into `about`, not a copy.
std::string_view first_sentence(std::string_view about) {
  const size_t stop = about.find(". ");
  if (stop != std::string_view::npos) about = about.substr(0, stop + 1);
  return trim_white_space(about);
}

std::span<const clap_plugin_descriptor_t> descriptors() { return descriptor_table().records; }

// A row past the end gives null.
const clap_plugin_descriptor_t* row_descriptor(size_t row) {
  const auto all = descriptors();
  return row < all.size() ? &all[row] : nullptr;
}

std::span<const clap_plugin_info_as_vst3_t> vst3_infos() {
  static const Vst3Table table = [] {
    Vst3Table t;
    const char* vendor = keep_c_string(t.texts, kVendor);
    const auto rows = plugin_rows();
    t.records.reserve(rows.size());
    for (const PluginRow& row : rows)
      t.records.push_back({vendor, nullptr, keep_c_string(t.texts, row.vst3_category)});
    return t;
  }();
  return table.records;
}

}  // namespace vq
