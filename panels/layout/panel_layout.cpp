// The layout loader and the automatic knob grid.
#include "panels/layout/panel_layout.h"

#include <algorithm>
#include <atomic>

#include "engine/catalog.h"
#include "panels/layout/layout_style.h"

namespace vq {

namespace {

// Picks a row's layout: the embedded document when it can be used, otherwise a knob grid built
// from the catalog. The slot is published once through this atomic pointer, and loading copies
// from it, so layouts can be changed without touching what other readers see.
std::atomic<const EmbeddedPanel*> g_embedded{nullptr};

// Repeats, so "a_db_db" becomes "a". tail must not be empty: an empty one matches forever.
void strip_all(std::string& s, std::string_view tail) {
  while (s.size() >= tail.size() && std::string_view(s).substr(s.size() - tail.size()) == tail)
    s.resize(s.size() - tail.size());
}

}  // namespace

bool set_embedded_panel(EmbeddedPanel panel) {
  // Set once and never freed: readers hold the pointer without a lock for the life of the process.
  auto* fresh = new EmbeddedPanel(std::move(panel));
  const EmbeddedPanel* expected = nullptr;
  // The exchange succeeds only while the slot is null. Its release half pairs with the acquire
  // load in embedded_panel, so a reader sees a fully built object.
  if (g_embedded.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  // The losing object was not published, so no reader can hold it.
  delete fresh;
  return false;
}

const EmbeddedPanel* embedded_panel() { return g_embedded.load(std::memory_order_acquire); }

std::string auto_knob_text(std::string_view param) {
  std::string s(param);
  // One pass per suffix in this order: "gain_ms_db" becomes "gain", but "gain_db_ms" becomes "gain
  // db". Underscores are replaced afterwards because the suffixes contain them.
  strip_all(s, "_db");
  strip_all(s, "_hz");
  strip_all(s, "_ms");
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

PanelLayout auto_grid_layout(std::string_view row_id) {
  std::string title = "Plugin";
  std::vector<std::string_view> names;
  // A row without a device keeps the default title and gets a grid with just the heading.
  if (const DeviceSpec* device = builtin_spec(row_id)) {
    title = std::string(device->name);
    for (const ParamSpec& p : device->params) names.push_back(p.name);
  }
  return auto_grid_layout(std::move(title), names);
}

PanelLayout auto_grid_layout(std::string title, const std::vector<std::string_view>& names) {
  const size_t n = names.size();
  // 3 names give 3 columns, 6 give 4, 12 give 5 and 20 give 8.
  const size_t columns = n == 0 ? 1 : n <= 4 ? n : n <= 8 ? 4 : n <= 15 ? 5 : 8;
  // Rounds up, so 12 names in 5 columns take 3 rows; no names still take one.
  const size_t rows = std::max<size_t>(1, (n + columns - 1) / columns);

  PanelLayout out;
  layout::Spec& spec = out.spec;
  spec.widgets.reserve(1 + n);
  using namespace layout_style::grid;
  layout::Label heading;
  heading.text = std::move(title);
  heading.x = kHeadingX;
  heading.y = kHeadingY;
  heading.size = kHeadingSize;
  heading.color = kHeadingColour;
  spec.widgets.emplace_back(std::move(heading));
  for (size_t i = 0; i < n; ++i) {
    layout::Knob k;
    k.param = std::string(names[i]);
    // With 5 columns, knob 6 lands in column 1 of row 1, counting from 0.
    k.x = static_cast<float>(kColumnPitch * (i % columns) + kFirstX);
    k.y = static_cast<float>(kRowPitch * (i / columns) + kFirstY);
    k.size = kKnobSize;
    k.label = auto_knob_text(names[i]);
    spec.widgets.emplace_back(std::move(k));
  }
  spec.color = kCanvasColour;
  spec.size = {static_cast<float>(kColumnPitch * columns + kCanvasRoomX),
               static_cast<float>(kRowPitch * rows + kCanvasRoomY)};
  return out;
}

std::optional<PanelLayout> load_panel_layout(std::string_view row_id, const EmbeddedPanel* slot) {
  if (row_id.size() < 4 || row_id.substr(0, 4) != "vlq:") return std::nullopt;
  std::optional<std::string> refusal;
  if (slot && slot->document) {
    Result<layout::Spec> read = read_panel_document(*slot->document);
    if (!read) {
      // The reason is kept while control falls through to the grid.
      refusal = "panel.json: " + read.error();
    } else if (read->widgets.size() > kPanelMaxWidgets) {
      refusal = "panel.json: more than " + std::to_string(kPanelMaxWidgets) + " widgets";
    } else {
      PanelLayout out;
      out.spec = std::move(*read);
      // Copied, not moved, because the slot is shared and const.
      out.image_bytes = slot->image_bytes;
      return out;
    }
  }
  PanelLayout grid = auto_grid_layout(row_id);
  grid.refusal = std::move(refusal);
  return grid;
}

std::optional<PanelLayout> load_panel_layout(std::string_view row_id) {
  return load_panel_layout(row_id, embedded_panel());
}

}  // namespace vq
