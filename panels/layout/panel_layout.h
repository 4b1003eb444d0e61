// The layout of a community row ("vlq:" ids): the panel document a community build carries in the
// process-wide EmbeddedPanel slot, else an automatic grid of one knob per parameter of its device.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panels/layout/panel_document.h"

namespace vq {

// Every picture a layout names: image name to the bytes of a PNG file.
using PanelImageBytes = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// A picture of the layout registered as a texture ("vlq-panel-<image name>").
struct PanelTexture {
  uint64_t texture = 0;  // the texture host's id, which the painter draws
  uint32_t width = 0;
  uint32_t height = 0;
  std::string name;
  uint64_t generation = 0;  // the texture host's context it was made in
};

struct PanelLayout {
  layout::Spec spec;
  PanelImageBytes image_bytes;  // the layout's own copy; empty for an automatic grid
  // Filled on first use of each name: a texture, or none for a picture that is missing or does not decode.
  std::map<std::string, std::optional<PanelTexture>, std::less<>> textures;
  // Why the slot's document was not used ("panel.json: ..."); none when it was, or when there was none.
  std::optional<std::string> refusal;
};

// What a community build puts in the slot.
struct EmbeddedPanel {
  std::optional<std::string> document;  // panel.json
  PanelImageBytes image_bytes;
};

// Documents with more widgets than this are refused.
inline constexpr size_t kPanelMaxWidgets = 256;

// Sets the process's slot; only the first call takes effect (true for it). Any thread; allocates once.
bool set_embedded_panel(EmbeddedPanel panel);
// The slot, or null while unset. Any thread; lock-free.
const EmbeddedPanel* embedded_panel();

// The row's layout: none unless the id begins with "vlq:"; else the slot's document when it reads and
// holds at most 256 widgets, otherwise the automatic grid. Never fails. Main thread; allocates; builds
// the layout afresh on each call.
std::optional<PanelLayout> load_panel_layout(std::string_view row_id);
// The same over a given slot (null: unset). Any thread; allocates.
std::optional<PanelLayout> load_panel_layout(std::string_view row_id, const EmbeddedPanel* slot);

// The automatic grid of a row: its device's display name ("Plugin" without a catalog row) over one knob
// per catalog parameter. Any thread; allocates.
PanelLayout auto_grid_layout(std::string_view row_id);
// The grid of a title and parameter names in catalog order. Any thread; allocates.
PanelLayout auto_grid_layout(std::string title, const std::vector<std::string_view>& names);
// A parameter name as the grid's knob caption: trailing "_db", then "_hz", then "_ms" removed, "_" as
// blanks. Any thread.
std::string auto_knob_text(std::string_view param);

}  // namespace vq
