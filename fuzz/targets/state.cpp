// The plug-in state through the host's state extension, as a DAW loads a project: the reader refuses or
// applies it, and what was applied must save and load back to the same document. The first byte picks
// the row, so every kind's device-state reader is reached.
#include "clap-plugins/src/state.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_host.h"

namespace {

const clap_plugin_t* g_plugin = nullptr;
const clap_plugin_state_t* g_state = nullptr;
// One instance per row, made on first use and kept, as a host keeps its tracks. The list is never freed,
// so that the instances stay reachable for the leak check at exit.
std::vector<const clap_plugin_t*>& g_plugins = *new std::vector<const clap_plugin_t*>;

void use_row(size_t row) {
  if (g_plugins[row] == nullptr) {
    g_plugins[row] = vq::instance_create(vq::fuzz::quiet_host(), row);
    FUZZ_CHECK(g_plugins[row] != nullptr && g_plugins[row]->init(g_plugins[row]));
  }
  g_plugin = g_plugins[row];
  g_state = static_cast<const clap_plugin_state_t*>(g_plugin->get_extension(g_plugin, CLAP_EXT_STATE));
  FUZZ_CHECK(g_state != nullptr);
}

bool load(std::string bytes) {
  vq::fuzz::StateStream b;
  b.bytes = std::move(bytes);
  return g_state->load(g_plugin, &b.in);
}

std::string save() {
  vq::fuzz::StateStream b;
  FUZZ_CHECK(g_state->save(g_plugin, &b.out));
  return b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vq::fuzz::use_private_plugin_folders("state");
  g_plugins.assign(vq::plugin_rows().size(), nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  use_row(data[0] % g_plugins.size());
  const std::string input(vq::fuzz::as_text(data + 1, size - 1));
  const auto parsed = vq::parse_saved(input);
  const bool loaded = load(input);
  if (!loaded && std::holds_alternative<std::string>(parsed)) {
    FUZZ_CHECK(std::get<std::string>(parsed).rfind("not a Velquor plug-in state: ", 0) == 0);
  }
  if (!loaded) return 0;
  FUZZ_CHECK(std::holds_alternative<vq::Saved>(parsed));
  const std::string first = save();
  FUZZ_CHECK(std::holds_alternative<vq::Saved>(vq::parse_saved(first)));
  FUZZ_CHECK(load(first));
  FUZZ_CHECK(save() == first);
  return 0;
}
