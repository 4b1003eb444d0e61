// What the targets that drive whole plug-in instances share: a host that serves nothing, and the
// plug-in's folders inside a folder of this run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "clap-api/clap_api.h"
#include "fuzz/fuzz_check.h"

namespace vq::fuzz {

// A host that offers no extension and ignores every request. Lives for the process.
inline const clap_host_t* quiet_host() {
  static const clap_host_t host = [] {
    clap_host_t h{};
    h.clap_version = CLAP_VERSION;
    h.name = "fuzz host";
    h.vendor = "";
    h.url = "";
    h.version = "1";
    h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    h.request_restart = [](const clap_host_t*) {};
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t*) {};
    return h;
  }();
  return &host;
}

// Libraries, kits and settings in a folder of this run, removed at exit, and no download leaves the
// machine. Call once, before the first instance.
inline void use_private_plugin_folders(std::string_view target) {
  static const std::string base = private_dir(target).string();
  const std::filesystem::path dir = base;
  setenv("HOME", base.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("VELQUOR_KITS_DIR", (dir / "kits").c_str(), 1);
  setenv("VELQUOR_INSTRUMENTS_DIR", (dir / "instruments").c_str(), 1);
  setenv("VELQUOR_SETTINGS_DIR", (dir / "settings").c_str(), 1);
  for (const char* name : {"VELQUOR_NOLLA_DIR", "VELQUOR_WEXLS_DIR", "VELQUOR_THESSEL_DIR"})
    setenv(name, (dir / name).c_str(), 1);
  setenv("VELQUOR_PACKS_URL", ("file://" + (dir / "packs").string() + "/").c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(base); });
}

}  // namespace vq::fuzz
