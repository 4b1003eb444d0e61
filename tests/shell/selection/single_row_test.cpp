// A process that serves one row, as the Pellam library does. The selection is set once per process, so
// the first test walks the whole sequence from a fresh process; the others select through the entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clap-plugins/src/descriptors.h"
#include "clap-plugins/src/factories.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"

namespace vq {
namespace {

size_t g_created_row = static_cast<size_t>(-1);
int g_created_count = 0;
const clap_plugin_t kFakePlugin{};

}  // namespace

const clap_plugin_t* instance_create(const clap_host_t*, size_t row_index) {
  g_created_row = row_index;
  ++g_created_count;
  return &kFakePlugin;
}

namespace {

constexpr size_t kPellam = 17;
const clap_host_t kHost{};

TEST(SingleRow, SelectionSequenceFromAFreshProcess) {
  ASSERT_FALSE(selected_row().has_value()) << "this test needs a process in which nothing was selected";
  EXPECT_FALSE(select_plugin_row("Pellam"));
  EXPECT_FALSE(select_plugin_row(""));
  EXPECT_FALSE(select_plugin_row(nullptr));
  EXPECT_FALSE(select_plugin_row("pel\xe2\x82"));
  EXPECT_FALSE(selected_row().has_value());

  // A host may ask for the factory before init: that selects the row.
  const void* factory = entry_get_factory("pellam", "clap.plugin-factory");
  EXPECT_EQ(factory, plugin_factory());
  EXPECT_EQ(selected_row(), kPellam);

  EXPECT_TRUE(entry_init("pellam"));
  EXPECT_TRUE(select_plugin_row("pellam"));
  EXPECT_TRUE(select_plugin_row("pellam"));
  EXPECT_FALSE(select_plugin_row("nolla"));
  EXPECT_EQ(selected_row(), kPellam);

  // Another deliverable's entry in the same process is refused and changes nothing.
  EXPECT_FALSE(entry_init("nolla"));
  EXPECT_EQ(entry_get_factory("nolla", "clap.plugin-factory"), nullptr);
  EXPECT_EQ(selected_row(), kPellam);
  // A second init after deinit finds the same selection.
  EXPECT_TRUE(entry_init("pellam"));
}

class PellamLibrary : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(entry_init("pellam")); }
};

TEST_F(PellamLibrary, FactoryOffersOnlyThePellamRow) {
  const auto* f =
      static_cast<const clap_plugin_factory_t*>(entry_get_factory("pellam", "clap.plugin-factory"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->get_plugin_count(f), 1u);
  const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, row_descriptor(kPellam));
  EXPECT_STREQ(d->id, "org.velquor.pellam");
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  EXPECT_EQ(f->get_plugin_descriptor(f, kPellam), nullptr);
}

TEST_F(PellamLibrary, CreatesOnlyItsOwnRow) {
  const auto* f =
      static_cast<const clap_plugin_factory_t*>(entry_get_factory("pellam", "clap.plugin-factory"));
  g_created_count = 0;
  EXPECT_EQ(f->create_plugin(f, &kHost, "org.velquor.nolla"), nullptr);
  EXPECT_EQ(f->create_plugin(f, &kHost, "org.velquor.yorl"), nullptr);
  EXPECT_EQ(g_created_count, 0);
  EXPECT_EQ(f->create_plugin(f, &kHost, "org.velquor.pellam"), &kFakePlugin);
  EXPECT_EQ(g_created_row, kPellam);
  EXPECT_EQ(g_created_count, 1);
}

TEST_F(PellamLibrary, InformationFactoriesDescribeTheOneRow) {
  const auto* vst3 = static_cast<const clap_plugin_factory_as_vst3_t*>(
      entry_get_factory("pellam", "clap.plugin-factory-info-as-vst3/0"));
  ASSERT_NE(vst3, nullptr);
  const clap_plugin_info_as_vst3_t* info = vst3->get_vst3_info(vst3, 0);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->features, "Fx|Analyzer");
  EXPECT_EQ(vst3->get_vst3_info(vst3, 1), nullptr);

  const auto* auv2 = static_cast<const clap_plugin_factory_as_auv2_t*>(
      entry_get_factory("pellam", "clap.plugin-factory-info-as-auv2.draft0"));
  ASSERT_NE(auv2, nullptr);
  clap_plugin_info_as_auv2_t au;
  ASSERT_TRUE(auv2->get_auv2_info(auv2, 0, &au));
  EXPECT_STREQ(au.au_type, "aufx");
  EXPECT_STREQ(au.au_subt, "Pllm");
  EXPECT_FALSE(auv2->get_auv2_info(auv2, 1, &au));
  EXPECT_EQ(entry_get_factory("pellam", "clap.plugin-factory-info-as-vst3/1"), nullptr);
  EXPECT_EQ(entry_get_factory("pellam", nullptr), nullptr);
}

}  // namespace
}  // namespace vq
