// Taking a Nolla take out of the plug-in: the MIDI file a drag offers, and the hand-off to the DAW with
// its scheme registered or not, through stand-ins for xdg-mime and xdg-open first on the PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/nolla/take.h"
#include "panels/nolla/nolla_panel.h"
#include "tests/panels/fake_store.h"
#include "tests/support/temp_env.h"

namespace vq::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// xdg-mime answering as a registered (or unregistered) scheme, and xdg-open noting what it was given.
class FakeOpeners {
 public:
  FakeOpeners(const TempDir& dir, bool registered)
      : bin_(dir.path() / "bin"),
        path_("PATH", bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {
    fs::create_directories(bin_);
    std::ofstream(bin_ / "xdg-mime") << (registered ? "#!/bin/sh\necho velquor.desktop\n"
                                                    : "#!/bin/sh\nexit 1\n");
    std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened_file().string()
                                     << ".tmp'\nmv '" << opened_file().string() << ".tmp' '"
                                     << opened_file().string() << "'\n";
    for (const char* n : {"xdg-mime", "xdg-open"}) fs::permissions(bin_ / n, fs::perms::owner_all);
  }
  fs::path opened_file() const { return bin_ / "opened.txt"; }
  // What xdg-open was handed, once it ran (empty when it did not within two seconds).
  std::string opened() const {
    for (int i = 0; i < 400 && !fs::exists(opened_file()); ++i) usleep(5000);
    return read_all(opened_file());
  }

 private:
  fs::path bin_;
  ScopedEnv path_;
};

struct Context {
  FakeStore store{"nolla", {}};
  EditorServices services;
  EditorFonts fonts;
  FrameProbe probe;
  PanelContext ctx{store, services, nullptr, 12.0, fonts, probe};
};

Take verse() {
  Take t;
  t.kind = "file";
  t.name = "Verse 1/2";
  t.notes = {{0.5, 1.0, 60, 100}};
  return t;
}

TEST(NollaExport, TheDraggedFileIsNamedSafelyAndKeepsTheTakeNameInside) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  const auto file = nolla_export_midi(verse());
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::path(*file), dir.path() / "takes" / "MIDI" / "Verse 1_2.mid");
  const std::string bytes = read_all(*file);
  EXPECT_NE(bytes.find("\xFF\x03\x09Verse 1/2"), std::string::npos);
  // A second drag of the same take writes the same file again.
  EXPECT_EQ(nolla_export_midi(verse()), file);
  Take unnamed = verse();
  unnamed.name.clear();
  const auto plain = nolla_export_midi(unnamed);
  ASSERT_TRUE(plain);
  EXPECT_EQ(fs::path(*plain).filename(), "Nolla.mid");
}

TEST(NollaExport, NoFileWhenTheMidiFolderCannotBeMade) {
  TempDir dir;
  const auto blocker = dir.write("takes", "a file where the folder should be");
  const ScopedEnv env("VELQUOR_NOLLA_DIR", blocker.string());
  EXPECT_FALSE(nolla_export_midi(verse()));
}

TEST(NollaExport, HandOffOpensTheTakeInVelquorWhenTheSchemeIsRegistered) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  const FakeOpeners openers(dir, true);
  Context c;
  nolla_hand_off(c.ctx, verse());
  ASSERT_TRUE(c.services.status);
  EXPECT_EQ(c.services.status->text, "Sent to Velquor: it opens on a new piano track");
  EXPECT_FALSE(c.services.status->error);
  EXPECT_EQ(c.services.status->time, 12.0);
  const std::string url = openers.opened();
  ASSERT_EQ(url.rfind("velquor://nolla/nolla_", 0), 0u) << url;
  const std::string id = url.substr(std::string("velquor://nolla/").size());
  const auto written = dir.path() / "takes" / (id + ".json");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(read_all(written), *take_write(verse()));
  // Another hand-off is another file under another id.
  nolla_hand_off(c.ctx, verse());
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.path() / "takes"))
    files.insert(e.path().filename().string());
  EXPECT_EQ(files.size(), 2u);
}

// A host that reaps its children itself (SIGCHLD ignored) leaves no exit status to read; xdg-mime's answer
// still tells that the scheme has a handler.
TEST(NollaExport, TheSchemeIsFoundWhereTheHostReapsItsChildren) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  const FakeOpeners openers(dir, true);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  Context c;
  nolla_hand_off(c.ctx, verse());
  sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_TRUE(c.services.status);
  EXPECT_EQ(c.services.status->text, "Sent to Velquor: it opens on a new piano track");
  EXPECT_EQ(openers.opened().rfind("velquor://nolla/nolla_", 0), 0u);
}

TEST(NollaExport, WithoutVelquorTheMakersPageOpens) {
  TempDir dir;
  const ScopedEnv env("VELQUOR_NOLLA_DIR", (dir.path() / "takes").string());
  const FakeOpeners openers(dir, false);
  Context c;
  nolla_hand_off(c.ctx, verse());
  ASSERT_TRUE(c.services.status);
  EXPECT_EQ(c.services.status->text, "Velquor is free: get it, then send the notes again");
  EXPECT_FALSE(c.services.status->error);
  EXPECT_EQ(openers.opened(), "https://example.org/plugins/nolla/?from=plugin");
}

TEST(NollaExport, AnUnwritableTakeFolderGivesTheNoticeAndOpensNothing) {
  TempDir dir;
  const auto blocker = dir.write("takes", "a file where the folder should be");
  const ScopedEnv env("VELQUOR_NOLLA_DIR", blocker.string());
  const FakeOpeners openers(dir, true);
  Context c;
  nolla_hand_off(c.ctx, verse());
  ASSERT_TRUE(c.services.status);
  EXPECT_EQ(c.services.status->text, "Could not write the take for Velquor");
  EXPECT_TRUE(c.services.status->error);
  usleep(100000);
  EXPECT_FALSE(fs::exists(openers.opened_file()));
}

}  // namespace
}  // namespace vq::test
