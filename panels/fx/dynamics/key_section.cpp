// The sidechain key section.
#include "panels/fx/dynamics/key_section.h"

#include <algorithm>

#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/dynamics/history.h"
#include "panels/param/access.h"
#include "panels/theme/colour.h"
#include "panels/widgets/controls.h"

namespace vq {

namespace {
// The same text is measured with caption_width and then painted, so the fit test and the drawing
// agree.
constexpr const char* kHostCaption = "FROM THE HOST'S SIDECHAIN INPUT";
using namespace dynamics_style::key_section;  // the row's figures
}  // namespace

// Fills the row from both ends: the KEY caption from the left, the optional controls from the
// right, then the external toggle and its note in what is left between them.
KeySectionPlace key_section(PanelContext& ctx, const ProjectInfo* project, ImVec2 min, ImVec2 max,
                            const std::optional<SidechainSource>& sidechain_source, bool with_key_controls) {
  (void)project;
  KeySectionPlace place;
  Painter p(ImGui::GetWindowDrawList());
  const EditorFonts& fonts = ctx.fonts;
  const float cy = (min.y + max.y) * 0.5f;
  // The caption takes the key colour once a sidechain source is set. Its z is the right edge that
  // everything on the left is placed from.
  const ImVec4 key = paint_caption(p, fonts, ImVec2(min.x + kKeyInset, cy), 0, "KEY",
                                   sidechain_source ? dyn::kKey : dyn::kCaption);
  const float k = key.z;
  place.key_right = k;

  float e = std::min(max.x, k + kRowMost);
  if (with_key_controls) {
    // Each piece hangs off the left edge of a caption to its right, so RANGE must be painted
    // before Listen and the high-pass field can be placed.
    ImVec2 range_min(max.x - kRangeFieldLeft, min.y);
    param_field(ctx, range_min, ImVec2(max.x - kKeyInset, max.y), "range_db", "", UnitKind::Db);
    const float r =
        paint_caption(p, fonts, ImVec2(max.x - kRangeCaptionEnd, cy), 2, "RANGE", dyn::kCaption).x;
    (void)param_toggle(ctx, ImVec2(r - kListenLeft, min.y), ImVec2(r - kGap, max.y), "key_listen", "Listen",
                       dyn::kKey);
    ImVec2 hpf_min(r - kHpfFieldLeft, min.y);
    param_field(ctx, hpf_min, ImVec2(r - kHpfFieldRight, max.y), "key_hpf_hz", "", UnitKind::Hz);
    e = paint_caption(p, fonts, ImVec2(r - kHpfCaptionEnd, cy), 2, "HPF", dyn::kCaption).x - kGap;
  }

  // Read before the toggle draws, so that a click shows from the next frame on.
  const bool external = param_value(ctx.store, "sc_external") > 0.5;
  const float right = std::min(k + kExternalMostEnd, e);
  // Too little room leaves external_min and external_max at zero. The controls on the right are
  // already drawn by then.
  if (right - (k + kExternalLead) < kTightest) return place;
  place.external_min = ImVec2(k + kExternalLead, min.y);
  place.external_max = ImVec2(right, max.y);
  (void)param_toggle(ctx, place.external_min, place.external_max, "sc_external", "External sidechain",
                     dyn::kKey);
  // The note stops where the controls on the right begin (or at the row's end without them).
  const float limit = with_key_controls ? e + kGap : max.x;
  // The limit adds back the gap taken off e, so the note may reach the HPF caption itself. A note
  // that does not fit whole is left out.
  if (external && right + kGap + caption_width(fonts, kHostCaption) <= limit) {
    paint_caption(p, fonts, ImVec2(right + kGap, cy), 0, kHostCaption, dyn::kCaption);
    place.host_caption = true;
  }
  return place;
}

}  // namespace vq
