// The exported CLAP entry of one library; VELQUOR_DELIVERABLE_ROW names its row ("" for all rows).
#include "clap-plugins/src/clap_api.h"

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    {1, 2, 10}, [](const char*) { return false; }, [] {}, [](const char*) -> const void* { return nullptr; }};
