// The built-in tables outlive the process's own exit: a host that closes or saves its plug-ins from a
// global's destructor or an exit handler still calls into them then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "clap-plugins/src/param_table.h"
#include "clap-plugins/src/rows.h"
#include "engine/catalog.h"

namespace vq {
namespace {

// Copies taken before exit in storage that nothing frees; the exit handler compares the tables with them.
char g_row_id[64];
char g_param_name[128];  // the longest name, held on the heap, not in the string itself
size_t g_rows = 0, g_table = 0, g_param = 0;

void check_at_exit() {
  const auto rows = plugin_rows();
  bool whole = rows.size() == g_rows && rows.back().id == g_row_id;
  const auto tables = param_tables();
  whole = whole && tables.size() == g_rows && tables[g_table].params[g_param].display_name == g_param_name &&
          builtin_spec(rows.back().id) != nullptr;
  std::_Exit(whole ? 0 : 3);
}

TEST(TablesAtExitDeathTest, AreStillWholeWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the handler comes before the tables
  EXPECT_EXIT(
      {
        std::atexit(check_at_exit);
        const auto rows = plugin_rows();
        g_rows = rows.size();
        std::strncpy(g_row_id, rows.back().id.c_str(), sizeof g_row_id - 1);
        const auto tables = param_tables();
        for (size_t t = 0; t < tables.size(); ++t)
          for (size_t i = 0; i < tables[t].params.size(); ++i)
            if (tables[t].params[i].display_name.size() >
                tables[g_table].params[g_param].display_name.size()) {
              g_table = t;
              g_param = i;
            }
        std::strncpy(g_param_name, tables[g_table].params[g_param].display_name.c_str(),
                     sizeof g_param_name - 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vq
