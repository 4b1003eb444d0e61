// The FX page's unit table against the engine's parameter table, and the chain rules: position order,
// kept bypassed units, the shown card, the full order a patch sends, and the drag-pad axes.
#include <gtest/gtest.h>

#include "engine/yorl/yorl_params.h"
#include "panels/yorl/fxview/fx_units.h"
#include "tests/panels/fake_store.h"

namespace vq {
namespace {

using test::FakeStore;

TEST(YorlFxUnits, RowsMatchTheParameterTable) {
  // Own rows per unit after _on and _pos: what the thumbnails hash and the cards lay out.
  const size_t own[kYorlFxUnits] = {12, 4, 5, 6, 5, 7, 8, 9, 6, 10, 3, 5, 5, 5, 1, 8, 6};
  const auto table = yorl_param_table();
  for (size_t u = 0; u < kYorlFxUnits; ++u) {
    const YorlFxUnit& unit = yorl_fx_unit(u);
    EXPECT_EQ(table[unit.on_row].name, yorl_fx_on_name(u)) << u;
    EXPECT_EQ(table[unit.on_row + 1].name, "fx_" + std::string(yorl_fx_id(u)) + "_pos") << u;
    EXPECT_EQ(yorl_fx_row_end(u) - unit.on_row - 2, own[u]) << yorl_fx_id(u);
  }
  EXPECT_EQ(yorl_fx_row_end(16), 501u);
  EXPECT_EQ(yorl_fx_display_name(17), "Effect");
}

TEST(YorlFxUnits, EveryUnitIsInOneLibraryGroup) {
  std::vector<int> seen(kYorlFxUnits, 0);
  for (const YorlFxGroup& g : yorl_fx_groups()) {
    for (size_t i = 0; i < g.count; ++i) {
      ++seen[g.units[i]];
      EXPECT_EQ(yorl_fx_colour(g.units[i]), g.colour);
    }
  }
  for (size_t u = 0; u < kYorlFxUnits; ++u) EXPECT_EQ(seen[u], 1) << u;
  EXPECT_EQ(yorl_fx_groups()[0].label, "DRIVE");
  EXPECT_EQ(yorl_fx_unit(yorl_fx_groups()[0].units[1]).name, "Tape Stop");
}

FakeStore store_with(std::vector<FakeStore::Param> params) { return FakeStore("yorl", std::move(params)); }

TEST(YorlFxChain, OrderFollowsPositionsWithTiesByIndex) {
  // Reverb moved first, delay and chorus tied at 3: chorus (2) before delay (7), both before phaser (4).
  FakeStore store =
      store_with({{"fx_reverb_pos", 1, 17, 1}, {"fx_delay_pos", 1, 17, 3}, {"fx_dist_pos", 1, 17, 1}});
  const auto order = yorl_fx_unit_order(store);
  ASSERT_EQ(order.size(), kYorlFxUnits);
  EXPECT_EQ(std::vector<uint8_t>(order.begin(), order.begin() + 6), (std::vector<uint8_t>{0, 8, 1, 2, 7, 3}));
}

TEST(YorlFxChain, KeptUnitsStayUntilThePresetChanges) {
  FakeStore store =
      store_with({{"fx_delay_on", 0, 1, 1}, {"fx_reverb_on", 0, 1, 0}, {"fx_eq_on", 0, 1, 0.5}});
  std::string kept_preset = "Pad";
  std::vector<uint8_t> kept = {8, 7};  // reverb bypassed from its card; delay kept but now on again
  yorl_fx_kept_update(store, "Pad", kept_preset, kept);
  EXPECT_EQ(kept, std::vector<uint8_t>{8});
  const auto order = yorl_fx_unit_order(store);
  // eq at exactly 0.5 counts as off and is not kept.
  EXPECT_EQ(yorl_fx_chain(store, order, kept), (std::vector<uint8_t>{7, 8}));
  yorl_fx_kept_update(store, "Lead", kept_preset, kept);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept_preset, "Lead");
  EXPECT_EQ(yorl_fx_chain(store, order, kept), std::vector<uint8_t>{7});
}

TEST(YorlFxChain, ShownCardFallsBack) {
  const std::vector<uint8_t> chain = {7, 8};
  struct Case {
    std::optional<uint64_t> open;
    std::span<const uint8_t> chain;
    bool wide;
    std::optional<uint64_t> shown;
  };
  const Case cases[] = {
      {8, chain, true, 8},
      {3, chain, true, 7},  // a unit no longer in the chain
      {std::nullopt, chain, false, 7},
      {FX_OUTPUT_CARD, chain, false, FX_OUTPUT_CARD},
      {FX_OUTPUT_CARD, {}, false, FX_OUTPUT_CARD},
      {FX_OUTPUT_CARD, chain, true, 7},  // the wide layout has its own output column
      {std::nullopt, {}, true, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(yorl_fx_shown_card(c.open, c.chain, c.wide), c.shown);
}

TEST(YorlFxChain, PatchArgsListAllSeventeenOnce) {
  std::vector<uint8_t> reference(kYorlFxUnits);
  for (size_t i = 0; i < kYorlFxUnits; ++i) reference[i] = static_cast<uint8_t>(kYorlFxUnits - 1 - i);
  const std::vector<uint8_t> order = {7, 2};
  const Json args = yorl_fx_patch_args(order, reference, uint8_t{2});
  EXPECT_EQ(args["track"], "plugin");
  EXPECT_EQ(args["params"], (Json{{"fx_chorus_on", 1.0}}));
  const Json& ids = args["fx_order"];
  ASSERT_EQ(ids.size(), kYorlFxUnits);
  EXPECT_EQ(ids[0], "delay");
  EXPECT_EQ(ids[1], "chorus");
  EXPECT_EQ(ids[2], "pump");  // then the reference order without the listed ones
  EXPECT_EQ(ids[16], "dist");
  EXPECT_FALSE(yorl_fx_patch_args(order, reference, std::nullopt).contains("params"));
}

TEST(YorlFxPads, AxisMappings) {
  struct Case {
    YorlPadMapping map;
    double start;
    float travel;
    double want;
  };
  const Case cases[] = {
      {yorl_pad_hz_axis(200), 20, 200, 20000},     // the full width from 20 Hz reaches 20 kHz
      {yorl_pad_hz_axis(200), 5, 0, 20},           // below 20 Hz starts from the 20 Hz end
      {yorl_pad_hz_axis(300), 200, 100, 2000},     // a third of the width is one decade
      {yorl_pad_hz_axis(300), 20000, 300, 20000},  // clamped to the axis
      {yorl_pad_gain_axis(100), 0, -100, 48},      // up the full height adds 48 dB
      {yorl_pad_unit_axis(50), 0.2, -25, 0.7},    {yorl_pad_threshold_axis(120), -30, 60, 0},
      {yorl_pad_ratio_axis(100), 4, 50, 19},     // downward raises the ratio
      {yorl_pad_drive_axis(100), 10, -200, 90},  // not clamped: the pad clamps to the row
  };
  for (const Case& c : cases) EXPECT_NEAR(c.map(c.start, c.travel), c.want, 1e-6 * std::max(1.0, c.want));
}

}  // namespace
}  // namespace vq
