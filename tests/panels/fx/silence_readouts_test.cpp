// Readouts on silence: each row's own device, idle (built, no block yet) and after seconds of silent
// blocks, read through its panel. A level reads its floor, never 0 dB; the limiter's texts are the dash in
// the readout colour, never red; the gate is closed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.h"
#include "engine/factory.h"
#include "panels/fx/dynamics/dynamics_panels.h"
#include "panels/fx/dynamics/dynamics_style.h"
#include "panels/fx/single_effect.h"
#include "tests/panels/fake_frames.h"

namespace vq {
namespace {

// Vertices of the window's draw list inside a rectangle showing a colour's RGB (within 2).
size_t vertices_of(uint32_t colour, ImVec2 min, ImVec2 max) {
  size_t n = 0;
  for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) {
    bool near =
        (v.col >> 24) != 0 && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y;
    for (int shift = 0; shift < 24; shift += 8) {
      const int a = static_cast<int>((v.col >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
      near = near && std::abs(a - b) <= 2;
    }
    n += near ? 1 : 0;
  }
  return n;
}

// The row's device at 48 kHz with its defaults, after `blocks` blocks of 512 silent frames.
std::unique_ptr<Device> silent_device(std::string_view row, int blocks) {
  std::unique_ptr<Device> d = make_device(row);
  d->set_sample_rate(48000.0f, 512);
  d->set_params(builtin_default_params(row));
  std::vector<float> left(512, 0.0f), right(512, 0.0f);
  const ProcessContext ctx;
  for (int i = 0; i < blocks; ++i) d->process(left, right, ctx);
  return d;
}

// The row's panel over (0, 0)..(900, 600) reading the device's Tap; `after` runs inside the frame.
void draw_panel(std::string_view row, std::shared_ptr<Tap> tap, const std::function<void()>& after) {
  test::FakeFrames h(test::catalog_store(row));
  ImGui::SetCurrentContext(h.imgui);
  ImGui::GetIO().DisplaySize = ImVec2(1100, 700);
  EffectPanelState state;
  for (SpectrumState& s : state.memory.spectra) s = spectrum_state_new();
  state.project = std::make_shared<ProjectInfo>();
  for (int frame = 0; frame < 2; ++frame)  // the toolkit knows its window from the second frame on
    h.frame(-10, -10, false, [&](PanelContext& ctx) {
      ctx.meter = tap;
      state.memory.tap = tap;
      fx_panel_dispatch(ctx, ImVec2(0, 0), ImVec2(900, 600), h.store.snapshot(), state.memory, state, 0.0,
                        state.project);
      if (frame == 1) after();
    });
}

TEST(ReadoutsOnSilence, LevelSlotsReadTheirFloor) {
  // Slots that carry a level in dB (or the gate's state), with the most a silent device may show.
  const struct {
    const char* row;
    std::vector<int> slots;
    float most;
  } cases[] = {
      {"limiter", {1, 2, 3, 4}, -90.0f},  // true peak, momentary, short-term, true peak max: the dash
      {"multiband", {3, 4, 5}, -60.0f},   // band levels: no level bar
      {"deesser", {1}, -72.0f},           // the band level: an empty bar
      {"imager", {1}, -90.0f},            // side against mid: the width shows instead
      {"ott", {0, 1, 2}, -80.0f},         // band levels: the gain bars sit at the left
      {"gate", {2}, 0.0f},                // open state: closed
  };
  for (const auto& c : cases)
    for (const int blocks : {0, 400}) {
      const auto d = silent_device(c.row, blocks);
      const std::shared_ptr<Tap> tap = d->tap();
      ASSERT_NE(tap, nullptr) << c.row;
      for (const int k : c.slots)
        EXPECT_LE(tap->slot(k), c.most) << c.row << " slot " << k << " after " << blocks << " blocks";
    }
}

TEST(ReadoutsOnSilence, LimiterShowsDashesInTheReadoutColour) {
  const LimiterLayout l = limiter_layout(ImVec2(0, 0), ImVec2(900, 600));
  for (const int blocks : {0, 400}) {
    const auto d = silent_device("limiter", blocks);
    const std::shared_ptr<Tap> tap = d->tap();
    char text[32];
    for (const int k : {1, 2, 3, 4}) {
      limiter_readout_text(tap->slot(k), k == 1 || k == 4 ? "dBTP" : "LUFS", text, sizeof text);
      EXPECT_STREQ(text, k == 1 || k == 4 ? "\xE2\x80\x94  dBTP" : "\xE2\x80\x94  LUFS")
          << k << " " << blocks;
    }
    size_t red = 0, plain = 0;
    draw_panel("limiter", tap, [&] {
      red = vertices_of(dynamics_style::limiter::kOver, l.readouts_min, l.readouts_max);
      plain = vertices_of(dynamics_style::limiter::kReadout, l.readouts_min, l.readouts_max);
    });
    EXPECT_EQ(red, 0u) << "after " << blocks << " blocks";
    EXPECT_GT(plain, 0u) << "after " << blocks << " blocks";
  }
}

TEST(ReadoutsOnSilence, GateReadsClosed) {
  const GateLayout l = gate_layout(ImVec2(0, 0), ImVec2(900, 600));
  const ImVec2 p0(l.plot_max.x - 56, l.plot_min.y + 3), p1(l.plot_max.x - 6, l.plot_min.y + 18);
  for (const int blocks : {0, 400}) {
    const auto d = silent_device("gate", blocks);
    size_t open = 0, closed = 0;
    draw_panel("gate", d->tap(), [&] {
      open = vertices_of(dynamics_style::gate::kOpenPill, p0, p1);
      closed = vertices_of(dynamics_style::gate::kClosedPill, p0, p1);
    });
    EXPECT_EQ(open, 0u) << "after " << blocks << " blocks";
    EXPECT_GT(closed, 0u) << "after " << blocks << " blocks";
  }
  // Without a device there is nothing to open it either.
  size_t closed = 0;
  draw_panel("gate", nullptr, [&] { closed = vertices_of(dynamics_style::gate::kClosedPill, p0, p1); });
  EXPECT_GT(closed, 0u);
}

}  // namespace
}  // namespace vq
