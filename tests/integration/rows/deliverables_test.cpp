// The single-row libraries offer their one plug-in and nothing else.
#include "tests/integration/rows/rows_fixture.h"

namespace vq::rows_test {
namespace {

// One case: the library file to load, the id it must list, and the other library's id, which it
// must refuse.
struct Deliverable {
  const char* file;
  const char* own;
  const char* other;
};

class DeliverableTest : public ::testing::TestWithParam<Deliverable> {};

TEST_P(DeliverableTest, ListsExactlyItsRowAndRefusesOthers) {
  const Deliverable d = GetParam();
  std::string error;
  const ClapLibrary* lib = clap_library(d.file, &error);
  ASSERT_NE(lib, nullptr) << error;
  ASSERT_EQ(lib->plugin_count(), 1u);
  const auto* desc = lib->descriptor(0);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc->id, d.own);
  // Index 1 is one past the only descriptor, so the lookup must give null.
  EXPECT_EQ(lib->descriptor(1), nullptr);
  EXPECT_EQ(lib->get_factory(CLAP_PLUGIN_FACTORY_ID), lib->factory());

  HostRecord host;
  for (const char* id : {d.other, "org.velquor.yorl", "org.velquor.eq"}) {
    const clap_plugin_t* p = lib->create_plugin(host.clap(), id);
    EXPECT_EQ(p, nullptr) << id;
    // The expectation above doesn't stop the test, so an instance created against the rule is
    // still destroyed here.
    if (p != nullptr) p->destroy(p);
  }
  auto plugin = make_plugin(d.own, d.file);
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  EXPECT_NE(plugin->process(512), CLAP_PROCESS_ERROR);
  // Deactivating before the failures are read lets the check below cover that step too.
  plugin->deactivate();
  EXPECT_TRUE(plugin->failures().empty()) << ::testing::PrintToString(plugin->failures());
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, DeliverableTest,
    ::testing::Values(Deliverable{"velquor-pellam.clap", "org.velquor.pellam", "org.velquor.nolla"},
                      Deliverable{"velquor-nolla.clap", "org.velquor.nolla", "org.velquor.pellam"}),
    [](const ::testing::TestParamInfo<Deliverable>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the dotted
      // prefix is cut: "org.velquor.pellam" gives "pellam".
      return std::string(info.param.own).substr(kIdPrefix.size());
    });

}  // namespace
}  // namespace vq::rows_test
