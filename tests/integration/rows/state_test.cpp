// Saved state: round trips through streams of any chunk size, and refusals that leave the instance alone.
#include <clocale>
#include <cmath>
#include <optional>
#include <string>

#include "tests/integration/rows/rows_fixture.h"
#include "tests/support/host_locale.h"

namespace vq::rows_test {
namespace {

// Moves a few parameters off their defaults through an inactive flush.
void change_some(HostedPlugin& plugin, const std::vector<HostParamInfo>& params) {
  // With 13 parameters the picked indexes are 0, 2, 4, 7, 9 and 12. other_value() keeps each new
  // value off its default unless the range holds a single value.
  InputEventList events;
  for (size_t i : spread_indexes(params.size(), 6))
    events.param_value(0, params[i].id, other_value(params[i], 0.75));
  plugin.flush(events);
}

const RowCase& neighbour_of(const RowCase& row) {
  // The last row wraps round to the first, so "pump" gets "yorl". Ids are compared as text, not as
  // pointers. The final return covers an id that is not in the table.
  for (size_t i = 0; i < kRows.size(); ++i)
    if (std::string_view(kRows[i].id) == row.id) return kRows[(i + 1) % kRows.size()];
  return kRows[0];
}

TEST_P(RowTest, StateRoundTripsIntoAFreshInstanceThroughAnyChunkSize) {
  const RowCase row = GetParam();
  auto source = make_plugin(plugin_id_of(row));
  ASSERT_NE(source, nullptr);
  const auto params = source->param_infos();
  change_some(*source, params);
  // The reference is read back from the plug-in, not taken from the values sent, because some rows
  // replace a value by a fixed step.
  const auto values = values_of(*source, params);

  const auto saved = source->save_state();
  ASSERT_TRUE(saved.has_value());
  ASSERT_FALSE(saved->empty());
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    // Compares optionals, so a save that fails for a chunk size is caught along with one that
    // gives other bytes.
    EXPECT_EQ(source->save_state(chunk), saved) << "written " << chunk << " bytes per call";
  }

  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, kUnlimited}) {
    SCOPED_TRACE(testing::Message() << "read " << chunk << " bytes per call");
    // A new instance for each chunk size, since one that already held the values would hide a load
    // that did nothing.
    auto fresh = make_plugin(plugin_id_of(row));
    ASSERT_NE(fresh, nullptr);
    // Counted before the load, so that rescans asked for during creation are left out of the
    // check.
    const uint32_t rescans = fresh->host().params_rescan_count();
    ASSERT_TRUE(fresh->load_state(*saved, chunk));
    // The parameter list comes from `source`, so the fresh instance must know the same ids.
    EXPECT_EQ(values_of(*fresh, params), values);
    EXPECT_EQ(fresh->save_state(), saved) << "saving the loaded state again gives other bytes";
    // Values changed: exactly one rescan of values, so that the host's displays and lanes follow.
    EXPECT_EQ(fresh->host().params_rescan_count(), rescans + 1);
    EXPECT_EQ(fresh->host().params_rescan_flags(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    // The same state again changes no value and asks for nothing.
    ASSERT_TRUE(fresh->load_state(*saved, chunk));
    EXPECT_EQ(fresh->host().params_rescan_count(), rescans + 1);
    EXPECT_TRUE(fresh->failures().empty()) << ::testing::PrintToString(fresh->failures());
  }

  // Loading into an active instance works the same way.
  auto active = make_plugin(plugin_id_of(row));
  ASSERT_NE(active, nullptr);
  ASSERT_TRUE(active->activate(48000.0, 1, 256));
  // A block runs before the load, so the state arrives in an instance that has already processed
  // audio.
  ASSERT_NE(active->process(256), CLAP_PROCESS_ERROR);
  const uint32_t active_rescans = active->host().params_rescan_count();
  ASSERT_TRUE(active->load_state(*saved, 3));
  EXPECT_EQ(active->host().params_rescan_count(), active_rescans + 1);
  // Another block runs before the values are read, so the comparison also covers what processing
  // does after the load.
  ASSERT_NE(active->process(256), CLAP_PROCESS_ERROR);
  EXPECT_EQ(values_of(*active, params), values);
  active->deactivate();
  EXPECT_EQ(active->save_state(), saved);
  EXPECT_TRUE(source->failures().empty()) << ::testing::PrintToString(source->failures());
}

TEST_P(RowTest, BadStateIsRefusedWithoutChangingAnything) {
  const RowCase row = GetParam();
  auto plugin = make_plugin(plugin_id_of(row));
  ASSERT_NE(plugin, nullptr);
  const auto params = plugin->param_infos();
  const auto good = plugin->save_state();
  ASSERT_TRUE(good.has_value());
  // Keeps the two cut-off blobs below from being empty, a case that has its own entry, and makes
  // `end() - 1` valid.
  ASSERT_GE(good->size(), 2u);
  // `good` holds the values from before this change. If a refused load applied even part of a blob
  // cut from it, parameters would move back and the comparison with `values` would fail.
  change_some(*plugin, params);
  const auto values = values_of(*plugin, params);
  const auto before = plugin->save_state();

  auto other = make_plugin(plugin_id_of(neighbour_of(row)));
  ASSERT_NE(other, nullptr);
  // A complete state that belongs to another row, so it has to be refused for whose it is and not
  // for damage.
  const auto foreign_row = other->save_state();
  ASSERT_TRUE(foreign_row.has_value());

  auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Most blobs break one thing at a time. The written JSON documents carry this row's own id, so
  // what is left to refuse is the format name, the version number or the absent "params".
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> blobs = {
      {"empty", {}},
      {"first half",
       std::vector<uint8_t>(good->begin(), good->begin() + static_cast<long>(good->size() / 2))},
      {"all but the last byte", std::vector<uint8_t>(good->begin(), good->end() - 1)},
      {"another row's state", *foreign_row},
      {"binary garbage", {0x00, 0xff, 0x13, 0x37, 0x80, 0x7f}},
      {"a JSON array", bytes("[1,2,3]")},
      {"another format",
       bytes(R"({"format":"other-plugin","version":1,"plugin":")" + plugin_id_of(row) + R"(","params":{}})")},
      {"a newer version", bytes(R"({"format":"velquor-plugin","version":2,"plugin":")" + plugin_id_of(row) +
                                R"(","params":{}})")},
      {"no params",
       bytes(R"({"format":"velquor-plugin","version":1,"plugin":")" + plugin_id_of(row) + R"("})")},
      {"trailing text",
       [&] {
         // Works on a copy, as `good` is needed again for the failing read below.
         auto b = *good;
         b.push_back('x');
         return b;
       }()},
  };
  const uint32_t rescans = plugin->host().params_rescan_count();
  for (const auto& [what, blob] : blobs) {
    // Each blob is offered whole and then in reads of two bytes, since a refusal must not depend
    // on how the stream splits the data. The values are compared after both attempts.
    EXPECT_FALSE(plugin->load_state(blob)) << what;
    EXPECT_FALSE(plugin->load_state(blob, 2)) << what << ", two bytes per read";
    EXPECT_EQ(values_of(*plugin, params), values) << what;
  }
  // Checked once for all 20 refused loads, ten blobs tried two ways each.
  EXPECT_EQ(plugin->host().params_rescan_count(), rescans) << "a refused load told the host to rescan";
  EXPECT_EQ(plugin->save_state(), before) << "a refused load changed the saved state";

  // Streams that fail: a read error in the middle, a write that takes nothing.
  MemoryInStream failing_read(*good, 4, 2, -1);
  // The bytes are a state the plug-in saved itself, so only the stream's error can be the reason
  // to refuse. The values are compared again because part of the data may have been read by then.
  EXPECT_FALSE(plugin->load_state_from(failing_read.clap()));
  EXPECT_EQ(values_of(*plugin, params), values);
  MemoryOutStream refusing_write(kUnlimited, 0, 0);
  // CLAP streams return the number of bytes taken, or -1 for an error. A write that takes nothing
  // must end in a failed save, not in endless retries; the next stream covers the error.
  EXPECT_FALSE(plugin->save_state_to(refusing_write.clap()));
  MemoryOutStream failing_write(5, 1, -1);
  EXPECT_FALSE(plugin->save_state_to(failing_write.clap()));
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

// A host that takes the user's locale at start, as Qt hosts do, where the decimal mark is a comma: a
// session saved before loads every value as saved, saves the same bytes again, and the texts the host
// shows and reads are those of the C locale.
TEST(RowState, AHostLocaleWithADecimalCommaChangesNoValueAndNoText) {
  for (const RowCase& row : kRows) {
    SCOPED_TRACE(row.id);
    auto source = make_plugin(plugin_id_of(row));
    ASSERT_NE(source, nullptr);
    const auto params = source->param_infos();
    // Indexes into `params`. `texts` and `read_back` run parallel to this list, so entry k of each
    // belongs to `params[moved[k]]`.
    const std::vector<size_t> moved = spread_indexes(params.size(), 8);
    InputEventList events;
    // The fraction 0.3337 puts a continuous 0 to 1 parameter at 0.3337, a value with decimals,
    // which a wrong decimal mark would spoil.
    for (size_t i : moved) events.param_value(0, params[i].id, other_value(params[i], 0.3337));
    source->flush(events);
    const auto values = values_of(*source, params);
    const auto saved = source->save_state();
    ASSERT_TRUE(saved.has_value());
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<double>> read_back;
    for (size_t i : moved) {
      // The texts and the values read from them are collected before the locale changes and serve
      // as the reference. A parameter without a text gets nullopt in both lists.
      texts.push_back(source->value_to_text(params[i].id, values[i]));
      read_back.push_back(texts.back() ? source->text_to_value(params[i].id, *texts.back()) : std::nullopt);
    }

    const test::HostLocale german("de_DE");
    ASSERT_TRUE(german.ok()) << german.error();
    // Makes sure the comma is really in force; otherwise the checks below could pass without
    // testing anything.
    ASSERT_STREQ(localeconv()->decimal_point, ",");
    // Created after the switch, so creation, loading, saving and the text conversions all run
    // under the comma locale.
    auto fresh = make_plugin(plugin_id_of(row));
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->load_state(*saved));
    // An exact comparison: a parser that follows the locale would stop at the point in "0.3337"
    // and give 0.
    EXPECT_EQ(values_of(*fresh, params), values);
    EXPECT_EQ(fresh->save_state(), saved);
    for (size_t k = 0; k < moved.size(); ++k) {
      const HostParamInfo& p = params[moved[k]];
      EXPECT_EQ(fresh->value_to_text(p.id, values[moved[k]]), texts[k]) << p.name;
      if (texts[k]) {
        // Compared with what `source` read from the same text, not with the parameter's value,
        // because a displayed text may be rounded.
        EXPECT_EQ(fresh->text_to_value(p.id, *texts[k]), read_back[k]) << p.name << ": " << *texts[k];
      }
    }
  }
}

}  // namespace
}  // namespace vq::rows_test
