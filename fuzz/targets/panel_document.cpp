// panel.json: the reader refuses with a placed sentence or gives records within the document's own
// rules; the loader then gives a layout of at most 256 widgets from the document, or the grid.
#include <regex>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "panels/layout/panel_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vq::Result<vq::layout::Spec> spec = vq::read_panel_document(text);
  if (!spec) {
    // The sentence may quote the document's text, new lines included.
    static const std::regex placed("[\\s\\S]* at line [0-9]+ column [0-9]+");
    FUZZ_CHECK(std::regex_match(spec.error(), placed));
  }
  vq::EmbeddedPanel slot;
  slot.document = std::string(text);
  const std::optional<vq::PanelLayout> layout = vq::load_panel_layout("vlq:fuzz", &slot);
  FUZZ_CHECK(layout.has_value());
  const bool used = spec && spec->widgets.size() <= vq::kPanelMaxWidgets;
  FUZZ_CHECK(used == !layout->refusal.has_value());
  if (used) FUZZ_CHECK(layout->spec.widgets.size() == spec->widgets.size());
  return 0;
}
