// The parameter list each row publishes, value texts, and flush in both lifecycle states.
#include <cmath>
#include <set>

#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

// Accepted only together with the automatable and stepped bits; on its own, or without either of
// them, the flag check below fails.
constexpr uint32_t kEnumFlag = 1u << 16;

TEST_P(RowTest, ParameterListIsWellFormed) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto params = plugin->param_infos();
  ASSERT_EQ(params.size(), plugin->param_count());
  std::set<uint32_t> ids;
  // The collected ids serve three checks: uniqueness here, then the search for an unused id and
  // the external sidechain lookup after the loop.
  for (const auto& p : params) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id " << p.id;
    // Ids stay in 0..0x7fffffff. The flush test sends the top of that range as its unknown id, so
    // no row may claim it.
    EXPECT_EQ(p.id & 0x80000000u, 0u);
    EXPECT_FALSE(p.name.empty());
    EXPECT_EQ(p.cookie, nullptr);
    const uint32_t flags = p.flags;
    // The whole mask is compared rather than single bits, so a parameter carrying any further flag
    // fails.
    EXPECT_TRUE(flags == CLAP_PARAM_IS_AUTOMATABLE ||
                flags == (CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED) ||
                flags == (CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | kEnumFlag))
        << "flags " << flags;
    // The range checks below would let infinite bounds through, since -inf < +inf holds.
    EXPECT_TRUE(std::isfinite(p.min) && std::isfinite(p.max) && std::isfinite(p.def));
    EXPECT_LT(p.min, p.max);
    EXPECT_GE(p.def, p.min);
    EXPECT_LE(p.def, p.max);
    if (is_stepped(p)) {
      EXPECT_EQ(p.def, std::round(p.def)) << "a stepped default between steps";
    }
    EXPECT_EQ(plugin->param_value(p.id), std::optional<double>(p.def))
        << "a fresh instance starts at the default";
  }
  // param_info takes an index, so the list size is the first one out of range; the lookups below
  // take ids instead.
  EXPECT_FALSE(plugin->param_info(static_cast<uint32_t>(params.size())).has_value());
  // Finds the smallest positive id not published: with ids 1, 2 and 5 it stops at 3.
  uint32_t unknown = 1;
  while (ids.count(unknown) != 0) ++unknown;
  EXPECT_FALSE(plugin->param_value(unknown).has_value());
  EXPECT_FALSE(plugin->value_to_text(unknown, 0.0).has_value());
  EXPECT_FALSE(plugin->text_to_value(unknown, "1").has_value());

  // Checked both ways: a row without the external sidechain must not publish this id either.
  const bool expect_sc = has_sc_external_param(row);
  EXPECT_EQ(ids.count(kScExternalId), expect_sc ? 1u : 0u);
  if (expect_sc) {
    const HostParamInfo& last = params.back();
    EXPECT_EQ(last.id, kScExternalId);
    EXPECT_EQ(last.name, "External Sidechain");
    EXPECT_EQ(last.flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(last.min, 0.0);
    EXPECT_EQ(last.max, 1.0);
    EXPECT_EQ(last.def, 0.0);
  }
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

TEST_P(RowTest, ValueTextRoundTripsAtEveryDefault) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  for (const auto& p : plugin->param_infos()) {
    SCOPED_TRACE(p.name);
    const auto text = plugin->value_to_text(p.id, p.def);
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->empty());
    const auto back = plugin->text_to_value(p.id, *text);
    ASSERT_TRUE(back.has_value()) << "'" << *text << "' is not read back";
    EXPECT_GE(*back, p.min);
    EXPECT_LE(*back, p.max);
    // Texts are compared, not numbers, because display may round: a default of 0.333 shown as
    // "0.33" may read back as 0.33, as long as that shows "0.33" again.
    EXPECT_EQ(plugin->value_to_text(p.id, *back), text) << "the read value shows differently";
    if (is_stepped(p)) {
      // Rounding in the text is no excuse for a stepped parameter, which must come back on exactly
      // the same step.
      EXPECT_EQ(*back, std::round(p.def));
    }
    // A short buffer gets a cut, NUL-terminated prefix.
    const auto cut = plugin->value_to_text(p.id, p.def, 3);
    ASSERT_TRUE(cut.has_value());
    // Of the 3 bytes one holds the terminator, leaving at most two characters: "120 Hz" may come
    // back as "12".
    EXPECT_LE(cut->size(), 2u);
    EXPECT_EQ(text->compare(0, cut->size(), *cut), 0) << "'" << *cut << "' is no prefix of '" << *text << "'";
    EXPECT_FALSE(plugin->text_to_value(p.id, "not a value").has_value());
  }
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

TEST_P(RowTest, FlushAppliesValuesWhileInactiveAndWhileActive) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto params = plugin->param_infos();
  if (params.empty()) GTEST_SKIP() << row.id << " has no parameters";
  const auto picked = spread_indexes(params.size(), 3);

  // An ASSERT in here leaves only the lambda, so the test body carries on with its next stage.
  auto flush_values = [&](double fraction) {
    InputEventList events;
    // Runs parallel to picked: sent[k] belongs to params[picked[k]].
    std::vector<double> sent;
    for (size_t i : picked) {
      sent.push_back(other_value(params[i], fraction));
      events.param_value(0, params[i].id, sent.back());
    }
    events.param_value(0, 0x7fffffffu, 1.0);  // an id no row uses is skipped
    OutputEventList out;
    plugin->flush(events, &out);
    for (size_t k = 0; k < picked.size(); ++k) {
      const HostParamInfo& p = params[picked[k]];
      const auto now = plugin->param_value(p.id);
      ASSERT_TRUE(now.has_value());
      // A snapping row may store something other than what was sent, so only the range can be
      // checked; other rows must return the exact double.
      if (snaps_values(row)) {
        EXPECT_GE(*now, p.min);
        EXPECT_LE(*now, p.max);
      } else {
        EXPECT_EQ(*now, sent[k]) << p.name;
      }
    }
  };
  // Each stage uses its own fraction, so a flush that did nothing can be told apart by the value
  // left from the stage before.
  flush_values(0.8);
  ASSERT_TRUE(plugin->activate(48000.0, 1, 256));
  flush_values(0.1);  // active but not processing: still the audio thread's call
  ASSERT_NE(plugin->process(256), CLAP_PROCESS_ERROR);
  flush_values(0.6);  // between process calls
  ASSERT_NE(plugin->process(256), CLAP_PROCESS_ERROR);
  plugin->deactivate();
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());

  // GTEST_SKIP returns from the test, so it stands after all functional checks; only the heap
  // counters are lost without counting.
  if (!alloc_counting_available())
    GTEST_SKIP()
        << "heap counting is compiled out under AddressSanitizer; audio-thread allocation check skipped";
  EXPECT_EQ(plugin->audio_heap_use().allocations, 0u);
  EXPECT_EQ(plugin->audio_heap_use().frees, 0u);
}

}  // namespace
}  // namespace vq::rows_test
