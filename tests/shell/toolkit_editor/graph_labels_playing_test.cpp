// Every row's graph labels while a device plays: the traces, spectra and meters a running device draws
// (and an editor at rest does not) stay clear of the labels, at the default and the smallest size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "clap-plugins/gui/sizes.h"
#include "clap-plugins/src/rows.h"
#include "panels/graph/graph_label.h"
#include "tests/shell/editor/editor_support.h"
#include "tests/shell/editor/glyph_check.h"
#include "tests/shell/toolkit_editor/running_device.h"

namespace vq::test {
namespace {

TEST(GraphLabelsPlaying, LabelsStayLegibleOverLiveTraces) {
  VQ_NEED_DISPLAY();
  for (const RowAtSize& row : rows_at_both_sizes()) {
    const uint32_t w = row.width, hgt = row.height;
    HostedEditor h(row.id);
    RunningDevice device(h);
    ASSERT_TRUE(device.ok()) << row.id;
    ASSERT_TRUE(h.open()) << row.id;
    ASSERT_TRUE(h.gui->set_size(h.plugin, w, hgt)) << row.id;
    if (row.kind == RowKind::Instrument) device.note_on(57);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(device.block()) << row.id;
      h.frames(1);
    }
    const FrameProbe shown = h.capture();
    h.state().probe.bare_graph_labels = true;
    const FrameProbe bare = h.capture();
    h.state().probe.bare_graph_labels = false;
    const std::string name = row.id + "_playing_" + std::to_string(w) + "x" + std::to_string(hgt);
    maybe_save_shot(shown, name);
    maybe_save_shot(bare, name + "_bare");
    const float scale = static_cast<float>(shown.pixels_width) / static_cast<float>(w);
    for (const std::string& fault :
         illegible_graph_labels(shown.graph_labels, shown, bare, scale, graph_label_least_size()))
      ADD_FAILURE() << row.id << " playing " << w << "x" << hgt << ": " << fault;
  }
}

}  // namespace
}  // namespace vq::test
