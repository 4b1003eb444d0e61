// The EQ graph's right-click menu: over a band it edits that band (type, slope, placement, dynamics,
// bypass, listening, delete); over empty graph it adds a band of a chosen type where the click was.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "panels/fx/eq/eq_parts.h"
#include "panels/fx/eq/eq_style.h"
#include "panels/fx/single_effect.h"
#include "panels/widgets/value_text.h"

namespace vq {

namespace {

using namespace eq_style::menu;  // the menu's colours

// Runs parallel to kSlopeLabels: row i shows label i and writes value i, so the two must stay in
// the same order.
constexpr double kSlopeValues[8] = {6, 12, 18, 24, 36, 48, 72, 96};
constexpr const char* kSlopeLabels[8] = {"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                         "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
constexpr const char* kPlaceLabels[5] = {"Stereo", "Left", "Right", "Mid", "Side"};

std::vector<EqMenuRow>& rows() {
  static std::vector<EqMenuRow> r;
  return r;
}

// The rectangle comes from ImGui's last submitted item, so this must run right after that item and
// before the next one.
void note_row(const char* label, bool highlighted) {
  rows().push_back({label, highlighted, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// A selectable row, highlighted when selected; answers whether it was clicked.
bool item(const char* label, bool highlighted) {
  const bool clicked = ImGui::Selectable(label, highlighted);
  note_row(label, highlighted);
  return clicked;
}

void heading(const EditorFonts& fonts, uint32_t colour, const char* text) {
  // The push and the pop below test the same pointer, which keeps ImGui's font stack balanced when
  // that font is missing.
  if (fonts.footer) ImGui::PushFont(fonts.footer);  // the 11-point face
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  if (fonts.footer) ImGui::PopFont();
  note_row(text, false);
}

bool submenu(const char* label) {
  const bool open = ImGui::BeginMenu(label);
  note_row(label, false);
  return open;
}

void one_shot(PanelContext& ctx, size_t band, size_t field, double value) {
  const std::pair<size_t, double> w[] = {{field, value}};
  eq_write_band(ctx, band, w, std::nullopt);
}

// The frequency and gain were fixed at the right click, so moving the pointer to a row does not
// shift the new band.
void add_section(FxPanelArgs& args, const EqMenuInputs& in) {
  char text[64];
  std::snprintf(text, sizeof text, "Add a band at %s", format_hz(in.menu_freq).c_str());
  heading(args.ctx.fonts, kAddHeading, text);
  ImGui::Separator();
  for (uint8_t t = 0; t < 8; ++t) {
    const std::string label(eq_type_label(t));
    if (item(label.c_str(), false)) {
      const std::string_view plugin = in.snapshot ? std::string_view(in.snapshot->track) : "plugin";
      eq_band_add_request(args.ctx, in.command_target, plugin, t, in.menu_freq, in.menu_gain);
    }
  }
}

void band_section(FxPanelArgs& args, const EqMenuInputs& in, size_t b) {
  PanelContext& ctx = args.ctx;
  const EqBand band = in.bands[b];  // this frame's copy
  const size_t n = b + 1;
  char text[64];
  std::snprintf(text, sizeof text, "Band %zu  \xC2\xB7  %s", n, format_hz(band.freq).c_str());
  heading(ctx.fonts, eq_band_colour(b), text);
  ImGui::Separator();
  if (submenu("Type")) {
    eq_menu_type_items(band, args, b);
    ImGui::EndMenu();
  }
  // The type test comes first, so for a band that is not a cut the Slope row is neither drawn nor
  // recorded.
  if (eq_cut_type(band.type) && submenu("Slope")) {
    eq_menu_slope_items(band.slope, args, b);
    ImGui::EndMenu();
  }
  if (submenu("Placement")) {
    eq_menu_place_items(band.place, args, b);
    ImGui::EndMenu();
  }
  if (eq_gain_type(band.type)) {
    // Same 0.05 threshold as eq_dynamic_handle, so the row is lit exactly when the band has a
    // second handle on the graph. A click turns a range of -4 into 0, and 0 into -6.
    const bool dynamic = std::fabs(band.dyn_range) > 0.05;
    if (item("Dynamic", dynamic)) one_shot(ctx, b, kEqDynRange, dynamic ? 0.0 : -6.0);
  }
  if (item("Bypass band", band.bypass)) {
    const std::pair<size_t, double> w[] = {{kEqBypass, band.bypass ? 0.0 : 1.0}, {kEqOn, 1.0}};
    eq_write_band(ctx, b, w, std::nullopt);
  }
  // solo_band counts bands from 1 and uses 0 for none, hence the comparison with n: band index 2
  // listens as 3.
  const bool listening = eq_solo_number(param_value(ctx.store, "solo_band")) == n;
  if (item("Listen to band", listening)) {
    Json obj = Json::object();
    obj["solo_band"] = listening ? 0.0 : static_cast<double>(n);
    apply_json_params(ctx, std::move(obj), std::nullopt);
  }
  ImGui::Separator();
  if (item("Delete band", false)) eq_delete_band(ctx, args.state.eq, b);
}

}  // namespace

// eq_band_type_change gets both types, so it can reset Q or slope when needed and do nothing on
// the type already set.
void eq_menu_type_items(const EqBand& band, FxPanelArgs& args, size_t band_index) {
  for (uint8_t t = 0; t < 8; ++t) {
    const std::string label(eq_type_label(t));
    if (item(label.c_str(), t == band.type)) eq_band_type_change(args.ctx, band_index, band.type, t);
  }
}

// Highlighting needs an exact match: a stored slope of 20 lights no row.
void eq_menu_slope_items(double slope, FxPanelArgs& args, size_t band_index) {
  for (size_t i = 0; i < 8; ++i)
    if (item(kSlopeLabels[i], kSlopeValues[i] == slope))
      one_shot(args.ctx, band_index, kEqSlope, kSlopeValues[i]);
}

void eq_menu_place_items(uint8_t place, FxPanelArgs& args, size_t band_index) {
  for (uint8_t i = 0; i < 5; ++i)
    if (item(kPlaceLabels[i], i == place)) one_shot(args.ctx, band_index, kEqPlace, static_cast<double>(i));
}

// Rows from the last call are dropped first. The target is checked again in each call because the
// popup outlives the click: if its band has since gone off, the menu shows the add rows instead.
void eq_graph_menu(FxPanelArgs& args, const EqMenuInputs& in) {
  rows().clear();
  if (in.target && *in.target < in.bands.size() && in.bands[*in.target].on)
    band_section(args, in, *in.target);
  else
    add_section(args, in);
}

// The list keeps the last drawn menu after the popup closes, since only eq_graph_menu clears it.
const std::vector<EqMenuRow>& eq_menu_rows() { return rows(); }

}  // namespace vq
