// A loaded .clap file: dlopen, the clap_entry, its init with the file's path and the plug-in factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

class ClapLibrary {
 public:
  // Main thread; may allocate. Answers the library or a one-line error.
  static std::variant<std::unique_ptr<ClapLibrary>, std::string> load(const std::string& path);
  // Main thread: deinit, then dlclose.
  ~ClapLibrary();
  ClapLibrary(const ClapLibrary&) = delete;
  ClapLibrary& operator=(const ClapLibrary&) = delete;

  const std::string& path() const { return path_; }
  const clap_plugin_entry_t* entry() const { return entry_; }
  const clap_plugin_factory_t* factory() const { return factory_; }
  // The entry's get_factory, for the other factories.
  const void* get_factory(const char* id) const;

  uint32_t plugin_count() const;
  const clap_plugin_descriptor_t* descriptor(uint32_t index) const;
  std::vector<std::string> plugin_ids() const;
  // The factory's create_plugin, unchecked (null id allowed). Main thread.
  const clap_plugin_t* create_plugin(const clap_host_t* host, const char* id) const;

 private:
  ClapLibrary() = default;

  std::string path_;
  void* handle_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  const clap_plugin_factory_t* factory_ = nullptr;
};

// Text of a CLAP version, "1.2.10".
std::string clap_version_text(const clap_version_t& v);

}  // namespace vq
