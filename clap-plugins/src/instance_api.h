// How the factory reaches the plug-in instance.
#pragma once

#include <cstddef>

#include "clap-api/clap_api.h"

namespace vq {

// Builds a new instance of the row (the caller has checked the id and the row selection). Main thread.
const clap_plugin_t* instance_create(const clap_host_t* host, size_t row_index);

}  // namespace vq
