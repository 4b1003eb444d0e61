// The entry logic and the three factories (plug-in, VST3 information, AUv2 information), driven by the
// row that a library is built for; an empty deliverable row is the all-rows library.
#pragma once

#include <string_view>

#include "clap-api/clap_api.h"

namespace vq {

// The entry's init: selects the deliverable row (none for the all-rows library), builds the
// descriptors and pins the library. False when the row cannot be selected. Main thread.
bool entry_init(std::string_view deliverable_row);
// The entry's get_factory: selects the deliverable row first (so it works before init), then returns
// the factory named by `factory_id` or null. Any thread.
const void* entry_get_factory(std::string_view deliverable_row, const char* factory_id);

const clap_plugin_factory_t* plugin_factory();
const clap_plugin_factory_as_vst3_t* vst3_info_factory();
const clap_plugin_factory_as_auv2_t* auv2_info_factory();

}  // namespace vq
