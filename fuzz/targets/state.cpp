// The plug-in state through the host's state extension, as a DAW loads a project: the reader refuses or
// applies it, and what was applied must save and load back to the same document. The first byte picks
// the row, so every kind's device-state reader is reached.
#include "clap-plugins/src/state.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clap-api/clap_api.h"
#include "clap-plugins/src/instance.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Buffer {
  std::string bytes;
  size_t pos = 0;
  clap_istream_t in{};
  clap_ostream_t out{};

  Buffer() {
    in.ctx = this;
    out.ctx = this;
    // Short reads and writes, as some hosts give them.
    in.read = [](const clap_istream_t* s, void* buf, uint64_t size) -> int64_t {
      auto* b = static_cast<Buffer*>(s->ctx);
      const size_t n = std::min<size_t>({static_cast<size_t>(size), b->bytes.size() - b->pos, 4093});
      std::memcpy(buf, b->bytes.data() + b->pos, n);
      b->pos += n;
      return static_cast<int64_t>(n);
    };
    out.write = [](const clap_ostream_t* s, const void* buf, uint64_t size) -> int64_t {
      auto* b = static_cast<Buffer*>(s->ctx);
      const size_t n = std::min<size_t>(static_cast<size_t>(size), 4093);
      b->bytes.append(static_cast<const char*>(buf), n);
      return static_cast<int64_t>(n);
    };
  }
};

clap_host_t g_host{};
const clap_plugin_t* g_plugin = nullptr;
const clap_plugin_state_t* g_state = nullptr;
// One instance per row, made on first use and kept, as a host keeps its tracks. The list is never freed,
// so that the instances stay reachable for the leak check at exit.
std::vector<const clap_plugin_t*>& g_plugins = *new std::vector<const clap_plugin_t*>;

void use_row(size_t row) {
  if (g_plugins[row] == nullptr) {
    g_plugins[row] = vq::instance_create(&g_host, row);
    FUZZ_CHECK(g_plugins[row] != nullptr && g_plugins[row]->init(g_plugins[row]));
  }
  g_plugin = g_plugins[row];
  g_state = static_cast<const clap_plugin_state_t*>(g_plugin->get_extension(g_plugin, CLAP_EXT_STATE));
  FUZZ_CHECK(g_state != nullptr);
}

bool load(std::string bytes) {
  Buffer b;
  b.bytes = std::move(bytes);
  return g_state->load(g_plugin, &b.in);
}

std::string save() {
  Buffer b;
  FUZZ_CHECK(g_state->save(g_plugin, &b.out));
  return b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host.clap_version = CLAP_VERSION;
  g_host.name = "fuzz host";
  g_host.vendor = "";
  g_host.url = "";
  g_host.version = "1";
  g_host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
  g_host.request_restart = [](const clap_host_t*) {};
  g_host.request_process = [](const clap_host_t*) {};
  g_host.request_callback = [](const clap_host_t*) {};
  // Libraries, kits and settings in a folder of this run, and no download leaves the machine.
  const std::string base = vq::fuzz::private_dir("state").string();
  const std::filesystem::path dir = base;
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("VELQUOR_KITS_DIR", (dir / "kits").c_str(), 1);
  setenv("VELQUOR_INSTRUMENTS_DIR", (dir / "instruments").c_str(), 1);
  setenv("VELQUOR_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  for (const char* name : {"VELQUOR_NOLLA_DIR", "VELQUOR_WEXLS_DIR", "VELQUOR_THESSEL_DIR"})
    setenv(name, (dir / name).c_str(), 1);
  setenv("VELQUOR_PACKS_URL", ("file://" + (dir / "packs").string() + "/").c_str(), 1);
  static std::string s_dir = base;
  std::atexit([] { std::filesystem::remove_all(s_dir); });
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
