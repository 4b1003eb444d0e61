// The CLAP descriptors and the VST3 information records of every row, built once per process from the
// row table and the catalog; every text they point to stays alive until the process ends.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "clap-api/clap_api.h"

namespace vq {

// Owns NUL-terminated copies; growing or moving the list never moves a text's bytes.
using KeptTexts = std::vector<std::unique_ptr<char[]>>;

// A NUL-terminated copy of `text` owned by `owner` (empty when `text` holds a NUL). Any thread; allocates.
const char* keep_c_string(KeptTexts& owner, std::string_view text);

// The short description of an about text: up to and including the first full stop followed by a
// space, without surrounding white space. Any thread; no allocation.
std::string_view first_sentence(std::string_view about);

// One descriptor per row, in row order. Built on first use from any thread; never freed. Stops the
// process when a row has no catalog entry.
std::span<const clap_plugin_descriptor_t> descriptors();
// The descriptor of a row, or null for an index beyond the table. Any thread; no allocation after the build.
const clap_plugin_descriptor_t* row_descriptor(size_t row);
// One VST3 information record per row, in row order. Built on first use from any thread; never freed.
std::span<const clap_plugin_info_as_vst3_t> vst3_infos();

}  // namespace vq
