// The synth preset saves against the factory names: a user preset is looked up before the factory preset,
// so a name that the lookup folds to a factory preset's must be refused, or the factory sound is hidden.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"
#include "engine/presets/settings.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

struct Synth {
  std::string_view kind, save, patch, factory;
};
constexpr Synth kMoravel{"moravel", "moravel_preset_save", "moravel_patch", "Pulse Keys"};
constexpr Synth kYorl{"yorl", "synth_preset_save", "synth_patch", "Lofi Keys"};

DeviceSnapshot fresh(const Synth& synth) {
  DeviceSnapshot s;
  s.kind = std::string(synth.kind);
  s.label = s.kind;
  s.params = builtin_default_params(synth.kind);
  return s;
}

TEST(FactoryNames, ASaveNeverHidesTheFactoryPresetItsNameFoldsTo) {
  const struct {
    const Synth& synth;
    std::string name;
    bool refused;
  } cases[] =
      {
          {kMoravel, " pulse KEYS ", true},
          {kMoravel, "Pulse \u212Aeys", true},  // KELVIN SIGN lower-cases to "k"
          {kMoravel, "PULSE \u212AEYS", true},
          {kMoravel, "Pulse Keys 2", false},
          {kYorl, "LOFI keys", true},
          {kYorl, "Lofi \u212Aeys", true},
          {kYorl, "Lof\u0130 Keys", false},  // lower-cases to "i" and a combining dot: another name
          {kYorl, "Lofi Keys 2", false},
      };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.synth.kind) + " '" + c.name + "'");
    test::TempDir dir;
    test::ScopedEnv env{"VELQUOR_SETTINGS_DIR", dir.path().string()};
    const std::string factory(c.synth.factory);

    DeviceSnapshot before = fresh(c.synth);
    const CommandReply plain = dispatch_command(c.synth.patch, Json{{"preset", factory}}, before);
    ASSERT_TRUE(plain.is_value()) << plain.error_text();
    ASSERT_EQ(plain.json()["preset"], factory);
    ASSERT_NE(before.params, fresh(c.synth).params);  // a user preset of the defaults would show

    DeviceSnapshot saver = fresh(c.synth);
    const CommandReply saved = dispatch_command(c.synth.save, Json{{"name", c.name}}, saver);
    EXPECT_EQ(saved.is_error(), c.refused) << (saved.is_error() ? saved.error_text() : saved.json().dump());
    if (saved.is_error()) {
      EXPECT_EQ(saved.error_text(), "'" + c.name + "' is a factory preset; save yours under another name");
      EXPECT_TRUE(user_preset_list(c.synth.kind).empty());
    } else {
      DeviceSnapshot mine = fresh(c.synth);
      const CommandReply own = dispatch_command(c.synth.patch, Json{{"preset", c.name}}, mine);
      ASSERT_TRUE(own.is_value()) << own.error_text();
      EXPECT_EQ(own.json()["preset"], saved.json()["saved"]);
    }

    DeviceSnapshot after = fresh(c.synth);
    const CommandReply again = dispatch_command(c.synth.patch, Json{{"preset", factory}}, after);
    ASSERT_TRUE(again.is_value()) << again.error_text();
    EXPECT_EQ(again.json()["preset"], factory);
    EXPECT_EQ(after.params, before.params);
    EXPECT_EQ(after.state, before.state);
  }
}

}  // namespace
}  // namespace vq
