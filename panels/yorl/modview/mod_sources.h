// The one table through which every Yorl modulation widget shows a source (display name, group, colour,
// starting depth), and the grouped source menu from which a knob's menu adds a source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

inline constexpr size_t kYorlSourceCount = 23;  // 0 none, 1..22 the sources

// One pending change of a connection to a knob's parameter; depth 0 removes it.
struct ModEdit {
  uint64_t source = 0;  // 0..22
  double depth = 0.0;
};

struct YorlSourceGroup {
  std::string_view name;          // "ENVELOPES", "LFOS", "MACROS", "PLAYING"
  std::vector<uint64_t> sources;  // display order
};

// The engine's identifier of a source ("env1", "note_slide"); "none" past the table. Any thread.
std::string_view yorl_mod_source_id(uint64_t source);
// The mixed-case name of menus and lists ("Amp Env", "LFO 3"). Any thread; allocates.
std::string yorl_mod_source_name(uint64_t source);
// Opaque colour word of a source by index range. Any thread.
uint32_t yorl_source_color(uint64_t source);
// The depth a connection made without a user's depth starts at: 0.2 for the LFOs, else 0.3. Any thread.
double yorl_default_amount(uint64_t source);
// Sources whose value runs -1..1 (LFOs, key, pitch bend, random, chaos). Any thread.
bool yorl_source_bipolar(uint64_t source);
// The four groups in display order; source 0 is in none. Any thread; allocates.
std::vector<YorlSourceGroup> yorl_source_groups();

// The source menu, drawn into an open menu body: group labels, one button per source, the sources of
// `connections` disabled; a click appends (source, starting depth) to `edits` and closes the popup.
// Editor thread, inside an open popup.
void yorl_source_menu(std::span<const ModEdit> connections, std::vector<ModEdit>& edits);

}  // namespace vq
