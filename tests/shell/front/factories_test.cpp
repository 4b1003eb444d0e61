// The entry and factories of the all-rows library: nothing is ever selected in this process.
#include "clap-plugins/src/factories.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "clap-plugins/src/descriptors.h"
#include "clap-plugins/src/instance_api.h"
#include "clap-plugins/src/rows.h"
#include "platform/module.h"

namespace vq {
namespace {

// Records what the factory asks of the instance layer.
const clap_host_t* g_created_host = nullptr;
// Starts at the largest size_t, which is no row's index, so a later match on a real index shows
// that instance_create ran.
size_t g_created_row = static_cast<size_t>(-1);
int g_created_count = 0;
// Only its address matters: the tests compare pointers. Its members are zeroed, so nothing may
// call through it.
const clap_plugin_t kFakePlugin{};

}  // namespace

// Stands in for the real instance layer at link time. It sits between the two unnamed namespaces
// because it needs external linkage for the factory's call to resolve to it; inside either one it
// would be a different, private function.
const clap_plugin_t* instance_create(const clap_host_t* host, size_t row_index) {
  g_created_host = host;
  g_created_row = row_index;
  ++g_created_count;
  return &kFakePlugin;
}

namespace {

const clap_host_t kHost{};

// The entry hands out an untyped pointer, so nothing checks this cast: the id asked for has to be
// the one that belongs to the type cast to.
const clap_plugin_factory_t* all_rows_factory() {
  return static_cast<const clap_plugin_factory_t*>(entry_get_factory("", CLAP_PLUGIN_FACTORY_ID));
}

TEST(AllRowsEntry, InitPinsWithoutSelecting) {
  // Initialised twice on purpose: a repeated call has to succeed as well, and neither call may
  // choose a row.
  EXPECT_TRUE(entry_init(""));
  EXPECT_TRUE(entry_init(""));
  EXPECT_FALSE(selected_row().has_value());
}

TEST(AllRowsEntry, FactoriesById) {
  EXPECT_EQ(entry_get_factory("", "clap.plugin-factory"), plugin_factory());
  EXPECT_EQ(entry_get_factory("", "clap.plugin-factory-info-as-vst3/0"), vst3_info_factory());
  EXPECT_EQ(entry_get_factory("", "clap.plugin-factory-info-as-auv2.draft0"), auv2_info_factory());
  // Near misses of real ids: another version, a trailing space, other case, a missing suffix. The
  // id has to match as a whole, with no prefix or case-insensitive match.
  for (const char* bad : {"clap.plugin-factory-info-as-vst3/1", "", "clap.plugin-factory ",
                          "CLAP.PLUGIN-FACTORY", "clap.plugin-factory-info-as-auv2"})
    EXPECT_EQ(entry_get_factory("", bad), nullptr) << bad;
  EXPECT_EQ(entry_get_factory("", nullptr), nullptr);
  EXPECT_FALSE(selected_row().has_value());
}

TEST(AllRowsFactory, ListsEveryRowInOrder) {
  const clap_plugin_factory_t* f = all_rows_factory();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 49u);
  for (uint32_t i = 0; i < 49; ++i) {
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
    ASSERT_NE(d, nullptr) << i;
    // Compares addresses, so the factory has to hand out the shared descriptor itself and not an
    // equal copy.
    EXPECT_EQ(d, row_descriptor(i));
    EXPECT_EQ(std::string(d->id), plugin_id(plugin_rows()[i]));
  }
  // 49 is the first index past the end. The largest uint32_t would turn into -1 if the bounds
  // check used a signed 32-bit index.
  EXPECT_EQ(f->get_plugin_descriptor(f, 49), nullptr);
  EXPECT_EQ(f->get_plugin_descriptor(f, 0xFFFFFFFFu), nullptr);
}

TEST(AllRowsFactory, CreatesAnyRowByItsPluginId) {
  const clap_plugin_factory_t* f = all_rows_factory();
  // The counter is global to the process, so it is reset here to make the exact counts below
  // independent of earlier creations.
  g_created_count = 0;
  EXPECT_EQ(f->create_plugin(f, &kHost, "org.velquor.nolla"), &kFakePlugin);
  EXPECT_EQ(g_created_host, &kHost);
  EXPECT_EQ(g_created_row, 16u);
  EXPECT_EQ(f->create_plugin(f, &kHost, "org.velquor.pump"), &kFakePlugin);
  EXPECT_EQ(g_created_row, 48u);
  EXPECT_EQ(g_created_count, 2);

  // Each entry breaks the id in one way: case, missing prefix, prefix alone, trailing space,
  // community prefix, a byte that is not UTF-8, nothing at all.
  const char* const refused[] = {
      "org.velquor.Nolla",   "nolla", "org.velquor.", "org.velquor.nolla ", "org.velquor.community.nolla",
      "org.velquor.nol\xff", ""};
  for (const char* id : refused) EXPECT_EQ(f->create_plugin(f, &kHost, id), nullptr) << id;
  // The id is one that worked above, so the refusal can only come from the null host.
  EXPECT_EQ(f->create_plugin(f, nullptr, "org.velquor.nolla"), nullptr);
  EXPECT_EQ(f->create_plugin(f, &kHost, nullptr), nullptr);
  EXPECT_EQ(g_created_count, 2) << "refused ids never reach the instance layer";
}

TEST(AllRowsFactory, Vst3Information) {
  const auto* f = static_cast<const clap_plugin_factory_as_vst3_t*>(
      entry_get_factory("", "clap.plugin-factory-info-as-vst3/0"));
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->vendor, "Velquor");
  EXPECT_STREQ(f->vendor_url, row_descriptor(0)->url);
  EXPECT_EQ(f->email_contact, nullptr);
  for (uint32_t i = 0; i < 49; ++i) {
    const clap_plugin_info_as_vst3_t* info = f->get_vst3_info(f, i);
    ASSERT_NE(info, nullptr) << i;
    // Pointer identity again: entry i of the factory is element i of vst3_infos(), in row order.
    EXPECT_EQ(info, &vst3_infos()[i]);
  }
  EXPECT_STREQ(f->get_vst3_info(f, 9)->features, "Fx|Pitch Shift");
  EXPECT_EQ(f->get_vst3_info(f, 49), nullptr);
}

TEST(AllRowsFactory, Auv2Information) {
  const auto* f = static_cast<const clap_plugin_factory_as_auv2_t*>(
      entry_get_factory("", "clap.plugin-factory-info-as-auv2.draft0"));
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->manufacturer_code, "Vlqr");
  EXPECT_STREQ(f->manufacturer_name, "Velquor");
  struct Case {
    uint32_t index;
    const char* type;
    const char* subtype;
  };
  const Case cases[] = {
      {0, "aumu", "Yorl"}, {6, "aumu", "Drum"},  {7, "aufx", "Ovqx"},  {18, "aumf", "Pqgz"},
      {8, "aumi", "Fwyq"}, {14, "aufx", "HTim"}, {48, "aufx", "Pump"},
  };
  for (const auto& c : cases) {
    clap_plugin_info_as_auv2_t info;
    // Filled with a non-zero byte so that the checks below can tell a terminator the factory wrote
    // from a zero that was already there.
    std::memset(&info, 'x', sizeof info);
    ASSERT_TRUE(f->get_auv2_info(f, c.index, &info)) << c.index;
    // Reads all five bytes, terminator included: "aumu" has to arrive as those four letters and a
    // NUL, not as "aumux".
    EXPECT_EQ(std::string(info.au_type, 5), std::string(c.type) + '\0');
    EXPECT_EQ(std::string(info.au_subt, 5), std::string(c.subtype) + '\0');
  }
  clap_plugin_info_as_auv2_t info;
  // Row 0 is valid, so only the null output pointer can cause this refusal; the next line has a
  // valid pointer and an index one past the end.
  EXPECT_FALSE(f->get_auv2_info(f, 0, nullptr));
  EXPECT_FALSE(f->get_auv2_info(f, 49, &info));
}

TEST(Module, PathIsThisBinaryAndPinningSucceeds) {
  const auto path = module_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  // The shell code is linked into the test program, so its module is the executable itself. Both
  // sides are made canonical because /proc/self/exe is a symbolic link, one that exists on Linux.
  EXPECT_EQ(std::filesystem::canonical(*path), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_TRUE(pin_module());
}

}  // namespace
}  // namespace vq
