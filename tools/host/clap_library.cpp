// Loading a .clap file.
#include "tools/host/clap_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "engine/util/user_file.h"

namespace vq {

// Opens a plug-in file, checks its entry point and factory, then answers questions from that
// factory. load takes its steps in a fixed order, and a step that fails releases what was opened
// before it and answers a text. The finished object owns the dlopen handle, while entry_ and
// factory_ point into the loaded library. Plug-ins made through create_plugin run code from that
// library, so they must be destroyed before the ClapLibrary is.
std::string clap_version_text(const clap_version_t& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

std::variant<std::unique_ptr<ClapLibrary>, std::string> ClapLibrary::load(const std::string& path) {
  // dlopen would block on a pipe, and takes a name without a slash for a library to look for in the
  // system's folders, not for the file the user named here.
  const Result<int> fd = open_regular_for_reading(path, FileUse::open);
  if (!fd) return fd.error();
  ::close(*fd);
  // "synth.clap" becomes "./synth.clap", while "fx/synth.clap" stays as it is. init below is given
  // this same form.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call.
  void* handle = dlopen(file.c_str(), RTLD_LOCAL | RTLD_NOW);
  if (handle == nullptr) {
    const char* why = dlerror();
    return std::string("cannot load ") + path + ": " + (why != nullptr ? why : "unknown error");
  }
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
  if (entry == nullptr) {
    dlclose(handle);
    return path + " has no clap_entry";
  }
  if (!clap_version_is_compatible(entry->clap_version)) {
    dlclose(handle);
    return path + ": incompatible CLAP version " + clap_version_text(entry->clap_version);
  }
  if (entry->init == nullptr || entry->get_factory == nullptr || entry->deinit == nullptr) {
    dlclose(handle);
    return path + ": clap_entry lacks init, deinit or get_factory";
  }
  // deinit pairs with an init that succeeded, so this failure path goes straight to dlclose.
  if (!entry->init(file.c_str())) {
    dlclose(handle);
    return path + ": clap_entry init failed";
  }
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (factory == nullptr || factory->get_plugin_count == nullptr ||
      factory->get_plugin_descriptor == nullptr || factory->create_plugin == nullptr) {
    // init has succeeded by now, so deinit is due, and it must run while its code is still mapped.
    entry->deinit();
    dlclose(handle);
    return path + ": no usable plug-in factory";
  }
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<ClapLibrary> lib(new ClapLibrary());
  lib->path_ = path;
  lib->handle_ = handle;
  lib->entry_ = entry;
  lib->factory_ = factory;
  return lib;
}

ClapLibrary::~ClapLibrary() {
  if (entry_ != nullptr) entry_->deinit();
  if (handle_ != nullptr) dlclose(handle_);
}

const void* ClapLibrary::get_factory(const char* id) const { return entry_->get_factory(id); }

uint32_t ClapLibrary::plugin_count() const { return factory_->get_plugin_count(factory_); }

const clap_plugin_descriptor_t* ClapLibrary::descriptor(uint32_t index) const {
  return factory_->get_plugin_descriptor(factory_, index);
}

std::vector<std::string> ClapLibrary::plugin_ids() const {
  std::vector<std::string> ids;
  const uint32_t n = plugin_count();
  for (uint32_t i = 0; i < n; ++i) {
    const auto* d = descriptor(i);
    // A missing descriptor or id gives an empty string instead of being skipped, so position i in
    // the list stays the factory's index i.
    ids.emplace_back(d != nullptr && d->id != nullptr ? d->id : "");
  }
  return ids;
}

const clap_plugin_t* ClapLibrary::create_plugin(const clap_host_t* host, const char* id) const {
  return factory_->create_plugin(factory_, host, id);
}

}  // namespace vq
