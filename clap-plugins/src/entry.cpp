// The exported CLAP entry of one library; VELQUOR_DELIVERABLE_ROW names its row ("" for all rows).
#include "clap-api/clap_api.h"
#include "clap-plugins/src/factories.h"
#include "platform/x_errors_below.h"

#ifndef VELQUOR_DELIVERABLE_ROW
#error "VELQUOR_DELIVERABLE_ROW must name the library's row (empty for the all-rows library)"
#endif

namespace {

bool entry_init(const char*) { return vq::entry_init(VELQUOR_DELIVERABLE_ROW); }

// Process-wide tables stay in place: the library is pinned and a later init finds them again.
void entry_deinit() {}

const void* entry_get_factory(const char* factory_id) {
  return vq::entry_get_factory(VELQUOR_DELIVERABLE_ROW, factory_id);
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry = {kVelquorClapVersion, entry_init, entry_deinit, entry_get_factory};

// Found by name by the X error route of another library file in the same process.
extern "C" __attribute__((visibility("default"))) void* velquor_x_errors_below(void* handler) {
  return vq::x_errors_below(handler);
}
