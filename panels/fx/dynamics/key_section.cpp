// The sidechain key section.
#include "panels/fx/dynamics/key_section.h"

#include <algorithm>

#include "panels/fx/dynamics/history.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"

namespace vq {

namespace {
constexpr const char* kHostCaption = "FROM THE HOST'S SIDECHAIN INPUT";
constexpr float kTightest = 24.0f;  // a toggle narrower than this has no room for its label: left out
}  // namespace

KeySectionPlace key_section(PanelContext& ctx, const ProjectInfo* project, ImVec2 min, ImVec2 max,
                            const std::optional<SidechainSource>& sidechain_source, bool with_key_controls) {
  (void)project;
  KeySectionPlace place;
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& fonts = ctx.fonts;
  const float cy = (min.y + max.y) * 0.5f;
  const ImVec4 key = paint_caption(p, fonts, ImVec2(min.x + 2.0f, cy), 0, "KEY",
                                   sidechain_source ? dyn::kKey : dyn::kCaption);
  const float k = key.z;
  place.key_right = k;

  float e = std::min(max.x, k + 282.0f);
  if (with_key_controls) {
    ImVec2 range_min(max.x - 58.0f, min.y);
    param_field(ctx, range_min, ImVec2(max.x - 2.0f, max.y), "range_db", "", UnitKind::Db);
    const float r = paint_caption(p, fonts, ImVec2(max.x - 63.0f, cy), 2, "RANGE", dyn::kCaption).x;
    (void)param_toggle(ctx, ImVec2(r - 60.0f, min.y), ImVec2(r - 10.0f, max.y), "key_listen", "Listen",
                       dyn::kKey);
    ImVec2 hpf_min(r - 122.0f, min.y);
    param_field(ctx, hpf_min, ImVec2(r - 68.0f, max.y), "key_hpf_hz", "", UnitKind::Hz);
    e = paint_caption(p, fonts, ImVec2(r - 127.0f, cy), 2, "HPF", dyn::kCaption).x - 10.0f;
  }

  // Read before the toggle draws, so that a click shows from the next frame on.
  const bool external = param_value(ctx.store, "sc_external") > 0.5;
  const float right = std::min(k + 158.0f, e);
  if (right - (k + 8.0f) < kTightest) return place;
  place.external_min = ImVec2(k + 8.0f, min.y);
  place.external_max = ImVec2(right, max.y);
  (void)param_toggle(ctx, place.external_min, place.external_max, "sc_external", "External sidechain",
                     dyn::kKey);
  // The note stops where the controls on the right begin (or at the row's end without them).
  const float limit = with_key_controls ? e + 10.0f : max.x;
  if (external && right + 10.0f + caption_width(fonts, kHostCaption) <= limit) {
    paint_caption(p, fonts, ImVec2(right + 10.0f, cy), 0, kHostCaption, dyn::kCaption);
    place.host_caption = true;
  }
  return place;
}

}  // namespace vq
