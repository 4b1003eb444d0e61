// The CLAP entry logic and its factories. In single-row mode (a row is selected) index 0 is the selected
// row and only it can be created; otherwise every row is listed in table order.
#include "clap-plugins/src/factories.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "clap-plugins/src/descriptors.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/param_table.h"
#include "clap-plugins/src/rows.h"
#include "engine/util/text.h"
#include "platform/module.h"

namespace vq {
namespace {

// The all-rows library never selects; a single-row library selects its row (a no-op once done).
bool select_deliverable(std::string_view deliverable_row) {
  if (deliverable_row.empty()) return true;
  // The view need not end in a null character, and select_plugin_row takes a C string, so the text
  // is copied first.
  const std::string id(deliverable_row);
  return select_plugin_row(id.c_str());
}

// Turns the host's index into a table row for the descriptor, VST3 and AUv2 queries, so that all
// three agree with get_plugin_count. With row 7 selected, index 0 gives 7 and index 1 gives
// nothing; with no selection, index 7 gives row 7 if the table is that long.
std::optional<size_t> row_for_index(uint32_t index) {
  if (const auto sel = selected_row()) {
    if (index == 0) return *sel;
    return std::nullopt;
  }
  if (index < plugin_rows().size()) return index;
  return std::nullopt;
}

uint32_t get_plugin_count(const clap_plugin_factory_t*) {
  if (selected_row()) return 1;
  return static_cast<uint32_t>(plugin_rows().size());
}

const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*, uint32_t index) {
  const auto row = row_for_index(index);
  return row ? row_descriptor(*row) : nullptr;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  if (host == nullptr || id == nullptr) return nullptr;
  const std::string_view text(id, std::strlen(id));
  // The id comes from the host as raw bytes; malformed text is refused before the lookup sees it.
  if (!is_valid_utf8(text)) return nullptr;
  const auto row = row_index_of_plugin_id(text);
  if (!row) return nullptr;
  const auto sel = selected_row();
  // The lookup covers the whole table, so an id that exists but is not the selected row's is
  // refused here.
  if (sel && *sel != *row) return nullptr;
  // The instance points into both tables; build them here, on the host's main thread.
  (void)descriptors();
  (void)param_tables();
  // The host owns the result and ends it through the plug-in's destroy, which deletes the
  // instance.
  return instance_create(host, *row);
}

const clap_plugin_info_as_vst3_t* get_vst3_info(const clap_plugin_factory_as_vst3_t*, uint32_t index) {
  const auto row = row_for_index(index);
  if (!row) return nullptr;
  const auto infos = vst3_infos();
  // Checked against the length of the infos themselves: a row beyond their end gives null.
  return *row < infos.size() ? &infos[*row] : nullptr;
}

// On false, `info` is left unwritten.
bool get_auv2_info(const clap_plugin_factory_as_auv2_t*, uint32_t index, clap_plugin_info_as_auv2_t* info) {
  const auto row = row_for_index(index);
  if (!row || info == nullptr) return false;
  const PluginRow& r = plugin_rows()[*row];
  // Stays for any row that is neither an instrument nor an audio effect, such as a note effect.
  const char* type = "aumi";
  if (r.kind == RowKind::Instrument)
    type = "aumu";
  else if (r.kind == RowKind::AudioEffect)
    type = is_au_music_effect(r) ? "aumf" : "aufx";
  std::memcpy(info->au_type, type, 4);
  info->au_type[4] = '\0';
  // Cleared first because the copy below may be short: a code of two characters leaves zeros after
  // it, and a longer one is cut to four.
  std::memset(info->au_subt, 0, sizeof info->au_subt);
  std::memcpy(info->au_subt, r.code.data(), std::min<size_t>(r.code.size(), 4));
  return true;
}

const clap_plugin_factory_t kPluginFactory = {get_plugin_count, get_plugin_descriptor, create_plugin};
const clap_plugin_factory_as_vst3_t kVst3Factory = {kVendor.data(), kMakerUrl.data(), nullptr, get_vst3_info};
const clap_plugin_factory_as_auv2_t kAuv2Factory = {"Vlqr", kVendor.data(), get_auv2_info};

}  // namespace

const clap_plugin_factory_t* plugin_factory() { return &kPluginFactory; }
const clap_plugin_factory_as_vst3_t* vst3_info_factory() { return &kVst3Factory; }
const clap_plugin_factory_as_auv2_t* auv2_info_factory() { return &kAuv2Factory; }

bool entry_init(std::string_view deliverable_row) {
  if (!select_deliverable(deliverable_row)) return false;
  (void)descriptors();
  // A library that could not be pinned fails the init, even with its row selected.
  return pin_module();
}

const void* entry_get_factory(std::string_view deliverable_row, const char* factory_id) {
  if (!select_deliverable(deliverable_row)) return nullptr;
  if (factory_id == nullptr) return nullptr;
  // Ids are compared by content, since the host passes its own copy of the string.
  if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) return &kPluginFactory;
  if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_INFO_VST3) == 0) return &kVst3Factory;
  if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_INFO_AUV2) == 0) return &kAuv2Factory;
  return nullptr;
}

}  // namespace vq
