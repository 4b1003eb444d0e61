// The one table through which every Yorl modulation widget shows a source (display name, group, colour,
// starting depth), and the grouped source menu from which a knob's menu adds a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panels/yorl/yorl_knob.h"
#include "panels/yorl/yorl_paint.h"

namespace vq {

inline constexpr size_t kYorlSourceCount = 23;  // 0 none, 1..22 the sources

// One pending change of a connection to a knob's parameter: (source 0..22, depth; 0 removes it). A knob's
// list of them is its YorlModRequests.
using ModEdit = std::pair<size_t, double>;

struct YorlSourceGroup {
  std::string_view name;          // "ENVELOPES", "LFOS", "MACROS", "PLAYING"
  std::vector<uint64_t> sources;  // display order
};

// The mixed-case name of menus and lists ("Amp Env", "LFO 3"). Any thread; allocates.
std::string yorl_mod_source_name(uint64_t source);
// Opaque colour word of a source by index range (the main panels' yorl_source_colour). The identifiers
// (yorl_source_id), starting depths (yorl_default_amount) and the bipolar sources (yorl_source_bipolar)
// are the main panels'. Any thread.
inline uint32_t yorl_source_color(uint64_t source) { return yorl_source_colour(source); }
// The four groups in display order; source 0 is in none. Any thread; allocates.
const std::vector<YorlSourceGroup>& yorl_source_groups();

// A 10 px label line of a menu in `colour`. Editor thread, inside an open popup.
void yorl_menu_label(std::string_view text, uint32_t colour);

// The source menu, drawn into an open menu body: group labels, one button per source, the sources of
// `connections` disabled; a click appends (source, starting depth) to `edits` and closes the popup.
// Editor thread, inside an open popup.
void yorl_source_menu(std::span<const ModEdit> connections, std::vector<ModEdit>& edits);

}  // namespace vq
