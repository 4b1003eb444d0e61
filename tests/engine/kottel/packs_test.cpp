// The kit library, the zip reader and the pack installer against a loopback pack server.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "engine/kottel/kit_card.h"
#include "engine/kottel/kit_library.h"
#include "engine/kottel/kit_loader.h"
#include "engine/kottel/kit_manifest.h"
#include "engine/kottel/kit_state.h"
#include "engine/kottel/kottel_hooks.h"
#include "engine/kottel/pack_index.h"
#include "engine/kottel/pack_installer.h"
#include "engine/kottel/zip_reader.h"
#include "engine/util/sha256.h"
#include "platform/threads.h"
#include "tests/engine/kottel/kit_fixture.h"
#include "tests/engine/kottel/zip_fixture.h"
#include "tests/engine/services/loopback_server.h"
#include "tests/support/deflate.h"
#include "tests/support/folder_opens.h"

namespace vq::kottel_test {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(KitLibrary, ListsByNameInstalledFirstAndFindsByIdSlugAndName) {
  TempDir dir;
  dir.write("zz/kit.json", R"({"id":"boom-room","name":"Warm Room","category":"Acoustic"})");
  dir.write("b1/kit.json", R"({"id":"b1","name":"beta"})");
  dir.write("aa/kit.json", R"({"id":"aa","name":"Zed"})");
  dir.write(".installing-x/kit.json", R"({"id":"x"})");
  dir.write("user/mine/kit.json", R"({"id":"boom-room","name":"Alpha"})");
  dir.write("user/mine/samples/a.wav", std::string(100, 'x'));
  const std::vector<InstalledKit> kits = kit_library_list(dir.path());
  ASSERT_EQ(kits.size(), 4u);
  EXPECT_EQ(kits[0].name, "beta");
  EXPECT_EQ(kits[1].name, "Warm Room");
  EXPECT_EQ(kits[1].category, "acoustic");
  EXPECT_EQ(kits[2].name, "Zed");
  EXPECT_TRUE(kits[3].user);
  EXPECT_EQ(kits[3].sample_bytes, 100u);
  const std::pair<const char*, const char*> finds[] = {
      {"  BOOM-ROOM ", "zz"}, {"boom room", "zz"}, {"warm room", "zz"},
      {"alpha", "mine"},      {"ze", "aa"},        {"x", ""},
  };
  for (const auto& [text, folder] : finds) {
    const auto k = kit_find(dir.path(), text);
    EXPECT_EQ(k ? k->folder.filename().string() : std::string(), folder) << text;
  }
  EXPECT_EQ(kit_find(dir.path(), (dir.path() / "user" / "mine").string())->user, true);
}

// A kit id given exactly finds the kit of that id, though another kit is named with that very text: a
// user kit saved as "boom-room" took the installed kit's place in every project naming it by its id,
// and kept its pack from being installed again.
TEST(KitLibrary, AnExactIdFindsItsKitBeforeAKitNamedLikeIt) {
  TempDir dir;
  dir.write("boom/kit.json", R"({"id":"boom-room","name":"Boom Room"})");
  dir.write("user/my-boom/kit.json", R"({"id":"my-boom","name":"boom-room"})");
  const std::pair<const char*, const char*> finds[] = {
      {"boom-room", "boom"}, {"Boom Room", "boom"}, {"my-boom", "my-boom"}};
  for (const auto& [text, folder] : finds) {
    const auto k = kit_find(dir.path(), text);
    EXPECT_EQ(k ? k->folder.filename().string() : std::string(), folder) << text;
  }
}

// What a kit save or an install killed at each step leaves in the user kits folder, and what the
// library's scan makes of it. The writer's process id is one no process can have.
TEST(KitLibrary, TheScanClearsWhatAnInterruptedSaveLeftAndPutsBackAKitLeftAside) {
  const std::string dead = "4194305";  // above the largest process id Linux gives
  const std::string live = std::to_string(::getpid());
  struct Case {
    const char* step;
    std::vector<std::pair<std::string, std::string>> files;  // path under user/ -> kit id written there
    std::vector<std::string> after;                          // the entries of user/ after the scan
    std::string mine_id;                                     // the id of user/mine after it, if any
  };
  const std::vector<Case> cases = {
      {"killed while the new folder was written",
       {{".saving-mine-" + dead + "-0/samples/a.flac", ""}},
       {},
       ""},
      {"killed while replacing: the old kit is aside, the new one not yet in",
       {{".replaced-mine-" + dead + "-0/kit.json", "old"}, {".saving-mine-" + dead + "-1/kit.json", "new"}},
       {"mine"},
       "old"},
      {"killed after the swap, before the old kit was removed",
       {{"mine/kit.json", "new"}, {".replaced-mine-" + dead + "-0/kit.json", "old"}},
       {"mine"},
       "new"},
      {"killed while a pack was unpacked", {{".installing-mine-" + dead + "-3/kit.json", "half"}}, {}, ""},
      {"a save of a process still running",
       {{".saving-mine-" + live + "-0/kit.json", "new"}, {".replaced-mine-" + live + "-1/kit.json", "old"}},
       {".replaced-mine-" + live + "-1", ".saving-mine-" + live + "-0"},
       ""},
      {"hidden folders of other names",
       {{".saving-mine/kit.json", "x"}, {".trash/kit.json", "x"}, {".replaced-mine-x-1/kit.json", "x"}},
       {".replaced-mine-x-1", ".saving-mine", ".trash"},
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const auto& [path, id] : c.files) {
      if (id.empty())
        dir.write("user/" + path, "x");
      else
        dir.write("user/" + path, R"({"id":")" + id + R"(","name":"Mine"})");
    }
    const std::vector<InstalledKit> kits = kit_library_list(dir.path());
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir.path() / "user"))
      entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.after) << c.step;
    ASSERT_EQ(kits.size(), c.mine_id.empty() ? 0u : 1u) << c.step;
    if (!c.mine_id.empty()) {
      EXPECT_EQ(kits[0].id, c.mine_id) << c.step;
      EXPECT_EQ(kits[0].folder, dir.path() / "user" / "mine") << c.step;
    }
  }
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesAndRefusesDamage) {
  const std::string big(100000, 'k');
  const std::string zip =
      make_zip({{"a\\b.txt", "hello"}, {"dir/", ""}, {"big.bin", big, true}, {"empty", "", true}},
               std::string(65535, 'c'));
  const auto entries = read_zip(bytes_of(zip));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].name, "a/b.txt");
  EXPECT_EQ((*entries)[1].data.size(), big.size());
  EXPECT_TRUE((*entries)[2].data.empty());

  struct Case {
    std::string archive;
    std::string error;
  };
  std::string truncated = make_zip({{"a", "hello"}});
  truncated.erase(10, 8);
  const Case cases[] = {
      {"PK", "not a zip archive"},
      {make_zip({{"a", "x"}}, std::string(65535, 'c')) + "c", "not a zip archive"},
      {make_zip({{"a", "hello", false, 1234}}), "a: the CRC-32 does not match (the archive is damaged)"},
      {make_zip({{"a", "hello", true, 1234}}), "a: the CRC-32 does not match (the archive is damaged)"},
      {make_zip({{"a", "hello", true, std::nullopt, 3}}), "a: size does not match the archive"},
      {make_zip({{"a", "hello", true, std::nullopt, 9}}), "a: size does not match the archive"},
      {make_zip({{"a", "hello", false, std::nullopt, 9}}), "a: size does not match the archive"},
      {truncated, "broken zip central directory"},
  };
  for (const Case& c : cases) {
    const auto r = read_zip(bytes_of(c.archive));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ZipReader, ABombIsRefusedBeforeItsBytesAreMade) {
  // 64 MiB of zeros deflate to a few kilobytes; the declared size is over the cap, so nothing is inflated.
  const std::string zeros(64u << 20, '\0');
  const std::string zip = make_zip({{"bomb", zeros, true}});
  ASSERT_LT(zip.size(), 200000u);
  ZipLimits limits;
  limits.max_entry_bytes = 16u << 20;
  const auto one = read_zip(bytes_of(zip), limits);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "bomb: the file is too large to unpack");
  limits.max_entry_bytes = 1u << 30;
  limits.max_total_bytes = 100u << 20;
  const auto two = read_zip(bytes_of(make_zip({{"a", zeros, true}, {"b", zeros, true}})), limits);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "the archive is too large to unpack");
  // A small declared size over a big stream stops at the declared size.
  const auto lying = read_zip(bytes_of(make_zip({{"lie", zeros, true, std::nullopt, 10}})));
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error(), "lie: size does not match the archive");
}

// An entry far smaller packed than unpacked is refused from the directory alone, once it is also big.
TEST(ZipReader, AnEntryOverTheRatioAndTheFloorIsRefusedFromTheDirectory) {
  std::string noisy(2u << 20, '\0');
  uint32_t x = 12345;
  for (char& c : noisy) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  ZipLimits small_floor;
  small_floor.ratio_floor_bytes = 1u << 20;
  struct Case {
    const char* what;
    ZipFile file;
    ZipLimits limits;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {"zeros over the floor",
       {"zero.wav", std::string(2u << 20, '\0'), true},
       small_floor,
       "zero.wav: the file unpacks to 2 MiB from "},
      {"zeros at the floor", {"zero.wav", std::string(1u << 20, '\0'), true}, small_floor, ""},
      {"noise over the floor", {"noise.wav", noisy, true}, small_floor, ""},
      {"zeros under the default floor", {"zero.wav", std::string(2u << 20, '\0'), true}, ZipLimits{}, ""},
  };
  for (const Case& c : cases) {
    const auto dir = zip_directory(bytes_of(make_zip({c.file})), c.limits);
    if (c.error.empty()) {
      EXPECT_TRUE(dir) << c.what << ": " << dir.error();
      continue;
    }
    ASSERT_FALSE(dir) << c.what;
    EXPECT_EQ(dir.error().rfind(c.error, 0), 0u) << dir.error();
    EXPECT_NE(dir.error().find("more than 200 times its packed size"), std::string::npos) << dir.error();
  }
}

TEST(PackPaths, Words) {
  EXPECT_EQ(slug_words("boom-room_kit"), "Boom Room Kit");
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>{}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A pack server on the loopback: index.json and the zips, each served as given.
class PackServer {
 public:
  PackServer()
      : server_([this](const testing::HttpRequest& req, testing::HttpConnection& c) {
          const bool zip = req.target.ends_with(".zip");
          const int now = zip ? ++zips_sending_ : 0;
          for (int peak = zips_at_once.load();
               now > peak && !zips_at_once.compare_exchange_weak(peak, now);) {
          }
          answer(req, c);
          if (zip) --zips_sending_;
        }) {}
  void put(const std::string& path, const std::string& body, const std::string& headers = "") {
    std::lock_guard lock(mutex_);
    files_[path] = {body, headers};
  }
  // The pack and its index entry (size and digest of the zip as served); a pack published again
  // replaces its entry, as a maker's new version does.
  void publish(const std::string& id, const std::string& zip, const std::string& entry_extra = "") {
    put("/" + id + ".zip", zip);
    const std::string digest = sha256_hex(bytes_of(zip));
    const std::string entry = R"({"id":")" + id + R"(","name":")" + slug_words(id) + R"(","bytes":)" +
                              std::to_string(zip.size()) + R"(,"sha256":")" + digest + "\"" + entry_extra +
                              "}";
    const auto same =
        std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.first == id; });
    if (same == index_.end())
      index_.emplace_back(id, entry);
    else
      same->second = entry;
    std::string list;
    for (const auto& e : index_) list += (list.empty() ? "" : ",") + e.second;
    put("/index.json", "[" + list + "]");
  }
  std::string url() const { return server_.url("/"); }
  std::atomic<int> delay_ms{0};  // before every answer
  std::atomic<bool> silent{false};
  std::atomic<int> zips_at_once{0};  // the most zip requests answered at the same time

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> files_;  // body, extra headers
  std::vector<std::pair<std::string, std::string>> index_;            // id, entry
  std::atomic<int> zips_sending_{0};
  testing::LoopbackServer server_;

  void answer(const testing::HttpRequest& req, testing::HttpConnection& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    // A stuck server: the request is taken and never answered.
    for (int i = 0; i < 500 && silent && !c.stopping(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (silent) return;
    std::lock_guard lock(mutex_);
    const auto it = files_.find(req.target);
    if (it == files_.end()) {
      c.respond(404, "Not Found", "");
    } else {
      c.respond(200, "OK", it->second.first, it->second.second);
    }
  }
};

std::string sample_wav(float level) {
  TempDir d;
  write_level(d.path() / "s.wav", level, 4800);
  return test::read_file(d.path() / "s.wav");
}

// `packed`: the files deflated, else stored (the zip's size then does not depend on the level).
std::string pack_zip(const std::string& top, const std::string& sample_path = "samples/kick.wav",
                     float level = 0.5f, bool packed = true) {
  const std::string id = top.empty() ? "x" : top.substr(0, top.size() - 1);
  const std::string json =
      R"({"id":")" + id +
      R"(","name":"Packed","pads":[{"note":36,"name":"Kick","layers":[{"vel":[1,127],"rr":[{"files":{"main":")" +
      sample_path + R"("}}]}]}]})";
  return make_zip({{top + "kit.json", json, packed},
                   {top + "samples/kick.wav", sample_wav(level), packed},
                   {top + "__MACOSX/junk", "x"},
                   {top + "samples/._kick.wav", "x"},
                   {"outside.txt", "x"}});
}

class PackInstall : public ::testing::Test {
 protected:
  struct NoProxy {
    ScopedEnv a{"ALL_PROXY", std::nullopt}, b{"all_proxy", std::nullopt}, c{"HTTPS_PROXY", std::nullopt},
        d{"https_proxy", std::nullopt}, e{"HTTP_PROXY", std::nullopt}, f{"http_proxy", std::nullopt};
  } no_proxy_;
  TempDir dir_;
  fs::path kits() const { return dir_.path() / "kits"; }
  PackServer server_;
};

TEST_F(PackInstall, APackInstallsIntoTheKitsFolderAndARunningDeviceThenPlaysIt) {
  server_.publish("boom-test", pack_zip("boom-test/"));
  const auto folder = install_pack(kits(), server_.url(), "boom-test");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, kits() / "boom-test");
  EXPECT_TRUE(fs::is_regular_file(kits() / "boom-test" / "samples" / "kick.wav"));
  EXPECT_FALSE(fs::exists(kits() / "boom-test" / "__MACOSX"));
  EXPECT_FALSE(fs::exists(kits() / "boom-test" / "samples" / "._kick.wav"));
  EXPECT_FALSE(fs::exists(kits() / "outside.txt"));
  EXPECT_EQ(kit_library_list(kits()).size(), 1u) << "no staging folder is left or listed";
  // Found by the pack's name in another case, and reinstalled in place.
  ASSERT_TRUE(install_pack(kits(), server_.url(), "BOOM TEST"));

  ScopedEnv env("VELQUOR_KITS_DIR", kits().string());
  auto d = make_kottel(std::string(R"({"kit":null,"kit_id":"boom-test"})"), {{"level_db", 0.0}});
  const Block b = run(*d, 64, {note_on(0, 36, 127)});
  EXPECT_NEAR(b.l[3], 0.5f, 1e-3) << "the kick at full velocity";
}

TEST_F(PackInstall, DamagedOrHostilePacksAreRefusedAndNothingIsLost) {
  // An installed kit of the same id that each failure must leave intact.
  write_test_kit(kits() / "victim");
  test::write_file(kits() / "victim" / std::string(kPackMarker), "victim\n");
  test::write_file(kits() / "user" / "saved" / "kit.json", R"({"id":"saved"})");
  std::string damaged = pack_zip("victim/");
  damaged[damaged.size() / 2] ^= 0x55;
  const std::string good = pack_zip("victim/");
  struct Case {
    std::string id;
    std::string zip;
    std::string extra;  // more index fields
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"victim", pack_zip("victim/", "../../outside.wav"), "",
       "unsafe sample path in pack: ../../outside.wav"},
      {"victim", pack_zip("victim/", "/dev/zero"), "", "unsafe sample path in pack: /dev/zero"},
      {"victim", make_zip({{"victim/kit.json", "{}"}, {"victim/../../escape.txt", "x"}}), "",
       "unsafe path in pack: victim/../../escape.txt"},
      {"victim",
       make_zip({{"kit.json", "{}"}, {"bomb", std::string(8u << 20, '\0'), true, std::nullopt, 64}}), "",
       "bomb: size does not match the archive"},
      {"victim", make_zip({{"kit.json", "{}", false, 77}}), "", "kit.json: the CRC-32 does not match"},
      {"victim", make_zip({{"deep/er/kit.json", "{}"}}), "", "the pack has no kit.json"},
      // Outside the kit root or not, an entry that leaves its folder or is a link refuses the pack.
      {"victim", make_zip({{"victim/kit.json", "{}"}, {"/tmp/absolute.txt", "x"}}), "",
       "unsafe path in pack: /tmp/absolute.txt"},
      {"victim", make_zip({{"victim/kit.json", "{}"}, {"C:/drive.txt", "x"}}), "",
       "unsafe path in pack: C:/drive.txt"},
      {"victim", make_zip({{"victim/kit.json", "{}"}, {"../escape.txt", "x"}}), "",
       "unsafe path in pack: ../escape.txt"},
      {"victim",
       make_zip({{"victim/kit.json", "{}"}, link_entry("victim/samples", "/etc"), {"victim/samples/x", "x"}}),
       "", "unsafe path in pack: victim/samples is a symbolic link"},
      {"victim", make_zip({{"victim/kit.json", "{}"}, link_entry("elsewhere", "/etc")}), "",
       "unsafe path in pack: elsewhere is a symbolic link"},
      // A small download that would unpack to 65 MiB of zeros: refused before the staging folder exists.
      {"victim",
       make_zip({{"victim/kit.json", "{}"}, {"victim/zero.wav", std::string(65u << 20, '\0'), true}}), "",
       "victim/zero.wav: the file unpacks to 65 MiB from "},
      {"user", good, "", "pack id 'user' is not a folder name"},
      {".hidden", good, "", "pack id '.hidden' is not a folder name"},
      {"Bad_Id", good, "", "pack id 'Bad_Id' is not a folder name"},
  };
  for (const Case& c : cases) {
    PackServer server;
    server.publish(c.id, c.zip, c.extra);
    const auto r = install_pack(kits(), server.url(), c.id);
    ASSERT_FALSE(r) << c.error_start;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
    EXPECT_TRUE(fs::is_regular_file(kits() / "victim" / "samples" / "snare.wav")) << c.error_start;
    EXPECT_TRUE(fs::is_regular_file(kits() / "user" / "saved" / "kit.json")) << c.error_start;
    EXPECT_FALSE(fs::exists(dir_.path() / "outside.wav"));
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(kits() / "victim" / "zero.wav"));
    for (const auto& e : fs::directory_iterator(kits()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".installing-")) << c.error_start;
  }
  // Wrong digest, and a body longer than the index says (cut at the index size).
  PackServer server;
  server.put("/victim.zip", good);
  server.put("/index.json",
             R"([{"id":"victim","sha256":")" + std::string(64, '0') + R"("},{"id":"short","bytes":10}])");
  server.put("/short.zip", good);
  const auto digest = install_pack(kits(), server.url(), "victim");
  ASSERT_FALSE(digest);
  EXPECT_EQ(
      digest.error().rfind("checksum mismatch: the download is damaged or not the published pack (got ", 0),
      0u);
  const auto size = install_pack(kits(), server.url(), "short");
  ASSERT_FALSE(size);
  EXPECT_NE(size.error().find("download"), std::string::npos) << size.error();
  EXPECT_FALSE(fs::exists(kits() / "short"));
  const auto missing = install_pack(kits(), server.url(), "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no pack 'nothing' in the index. Packs: victim, short");
  EXPECT_TRUE(fs::is_regular_file(kits() / "victim" / "kit.json"));
}

// A folder under the pack's id that no install of that pack made is the user's: the install names it and
// leaves it as it is. One that the pack installed is replaced.
TEST_F(PackInstall, AFolderOfTheSameNameIsReplacedOnlyWhenThatPackInstalledIt) {
  server_.publish("boom-room", pack_zip("boom-room/"));
  struct Case {
    const char* what;
    std::optional<std::string> marker;  // none: a hand-made folder
    bool replaced;
  };
  const Case cases[] = {
      {"hand-made", std::nullopt, false},
      {"installed from another pack", "other-pack\n", false},
      {"installed from this pack", "boom-room\n", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(kits() / "boom-room");
    write_test_kit(kits() / "boom-room");
    test::write_file(kits() / "boom-room" / "samples" / "mine.wav", "the user's own take");
    if (c.marker) test::write_file(kits() / "boom-room" / std::string(kPackMarker), *c.marker);
    const auto r = install_pack(kits(), server_.url(), "boom-room");
    if (c.replaced) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_FALSE(fs::exists(kits() / "boom-room" / "samples" / "mine.wav")) << c.what;
      EXPECT_EQ(pack_marker_id(kits() / "boom-room"), std::optional<std::string>("boom-room"));
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), "the folder " + (kits() / "boom-room").string() +
                             " was not installed from the pack 'boom-room': move or rename it, then install "
                             "the pack again")
        << c.what;
    EXPECT_EQ(test::read_file(kits() / "boom-room" / "samples" / "mine.wav"), "the user's own take")
        << c.what;
    EXPECT_EQ(parse_kit_manifest(kits() / "boom-room")->id, "test-kit") << c.what;
    EXPECT_EQ(
        pack_marker_id(kits() / "boom-room"),
        c.marker ? std::optional<std::string>(c.marker->substr(0, c.marker->size() - 1)) : std::nullopt);
  }
  // A fresh install leaves the marker that lets the next install of the pack replace the folder.
  fs::remove_all(kits() / "boom-room");
  ASSERT_TRUE(install_pack(kits(), server_.url(), "boom-room"));
  EXPECT_EQ(pack_marker_id(kits() / "boom-room"), std::optional<std::string>("boom-room"));
  ASSERT_TRUE(install_pack(kits(), server_.url(), "boom-room"));
}

std::optional<PackStatus> wait_for_end(const std::string& id) {
  std::optional<PackStatus> s;
  for (int i = 0; i < 1000; ++i) {
    s = pack_install_status(id);
    if (s && (s->stage == "done" || s->stage == "failed")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return s;
}

TEST_F(PackInstall, ARunningDeviceAsksForItsMissingKitAndPlaysItOnceTheInstallEnds) {
  server_.publish("threaded-kit", pack_zip("threaded-kit/"));
  server_.delay_ms = 200;  // the install is still running when it is asked for again
  ScopedEnv env("VELQUOR_KITS_DIR", kits().string());
  ScopedEnv packs("VELQUOR_PACKS_URL", server_.url());
  const uint64_t before = kit_library_generation().load();
  // The device's state names a kit that is not installed: it stays silent and asks for the pack.
  const std::string text = R"({"kit":null,"kit_id":"threaded-kit"})";
  auto d = make_kottel(text, {{"level_db", 0.0}});
  pack_install_start(kits(), server_.url(), "threaded-kit");  // ignored while the first one runs
  std::optional<PackStatus> s;
  for (int i = 0; i < 1000; ++i) {
    s = pack_install_status("threaded-kit");
    if (s && (s->stage == "done" || s->stage == "failed")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(s);
  ASSERT_EQ(s->stage, "done") << s->error.value_or("");
  EXPECT_EQ(s->path, std::optional<fs::path>(kits() / "threaded-kit"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(kit_library_generation().load(), before + 1) << "one install, one raise";
  // The same text again after the install is worked through once more and now finds the kit.
  d->load_state(text);
  d->set_offline(true);
  const Block b = run(*d, 64, {note_on(0, 36, 127)});
  EXPECT_NEAR(b.l[3], 0.5f, 1e-3);
}

// An automatic install that failed (the server had no pack yet) is tried again by a later load of a kit
// that needs it, once the loads that came with the failure are past; then the kit plays.
TEST_F(PackInstall, AFailedAutomaticInstallIsTriedAgainByALaterLoad) {
  ScopedEnv env("VELQUOR_KITS_DIR", kits().string());
  ScopedEnv packs("VELQUOR_PACKS_URL", server_.url());
  const std::string text = R"({"kit":null,"kit_id":"second-try-kit"})";
  auto first = make_kottel(text, {{"level_db", 0.0}});
  auto s = wait_for_end("second-try-kit");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->stage, "failed");
  server_.publish("second-try-kit", pack_zip("second-try-kit/"));
  // The loads right after the failure (the other instances of a song) do not ask again.
  auto next = make_kottel(text, {{"level_db", 0.0}});
  EXPECT_EQ(pack_install_status("second-try-kit")->stage, "failed");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const uint64_t before = kit_library_generation().load();
  auto later = make_kottel(text, {{"level_db", 0.0}});
  s = wait_for_end("second-try-kit");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->stage, "done") << s->error.value_or("");
  for (int i = 0; i < 200 && kit_library_generation().load() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(kit_library_generation().load(), before + 1);
  // The shell rebuilds every instance once the library moved: each finds the kit and plays it.
  for (auto* d : {&first, &later}) {
    (*d)->load_state(text);
    (*d)->set_offline(true);
    const Block b = run(**d, 64, {note_on(0, 36, 127)});
    EXPECT_NEAR(b.l[3], 0.5f, 1e-3);
  }
  // Installed now: a load asks for nothing more.
  auto installed = make_kottel(text, {{"level_db", 0.0}});
  EXPECT_EQ(pack_install_status("second-try-kit")->stage, "done");
}

// A pack's kit.json broken by the user's own edit: a session load must not install the pack over the
// folder (the user's added files and the edit would go); it says why, and the kit plays once mended.
TEST_F(PackInstall, ALoadNeverInstallsOverAPackFolderWhoseKitNoLongerReads) {
  server_.publish("edited-kit", pack_zip("edited-kit/"));
  ScopedEnv env("VELQUOR_KITS_DIR", kits().string());
  ScopedEnv packs("VELQUOR_PACKS_URL", server_.url());
  const auto folder = install_pack(kits(), server_.url(), "edited-kit");
  ASSERT_TRUE(folder) << folder.error();
  const std::string good = test::read_file(*folder / "kit.json");
  test::write_file(*folder / "NOTES.txt", "my notes");
  test::write_file(*folder / "kit.json", good.substr(0, good.size() - 2) + ",]}");  // a stray comma

  const std::string text = R"({"kit":null,"kit_id":"edited-kit"})";
  auto d = make_kottel(text, {{"level_db", 0.0}});
  auto s = pack_install_status("edited-kit");
  for (int i = 0; i < 400 && s && s->stage != "damaged" && s->stage != "failed" && s->stage != "done"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s = pack_install_status("edited-kit");
  }
  ASSERT_TRUE(s);
  EXPECT_EQ(s->stage, "damaged");
  EXPECT_NE(s->error.value_or("").find(folder->string()), std::string::npos) << s->error.value_or("");
  EXPECT_EQ(test::read_file(*folder / "NOTES.txt"), "my notes");
  EXPECT_NE(test::read_file(*folder / "kit.json"), good) << "the user's edit was replaced";
  KitState state;
  state.kit_id = "edited-kit";
  const auto card = kit_card(state);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->stage, "damaged");

  // Given another kit's id, it reads but is not the pack's kit: it is kept all the same, and said so.
  std::string other = good;
  other.replace(other.find("edited-kit"), 10, "my-own-kit");
  test::write_file(*folder / "kit.json", other);
  auto renamed = make_kottel(text, {{"level_db", 0.0}});
  EXPECT_EQ(pack_install_status("edited-kit")->stage, "damaged");
  EXPECT_NE(pack_install_status("edited-kit")->error.value_or("").find("my-own-kit"), std::string::npos);
  EXPECT_EQ(test::read_file(*folder / "kit.json"), other);

  // Mended by hand, the next load finds it and plays, and the kits list no longer shows it as damaged.
  test::write_file(*folder / "kit.json", good);
  auto mended = make_kottel(text, {{"level_db", 0.0}});
  mended->set_offline(true);
  const Block b = run(*mended, 64, {note_on(0, 36, 127)});
  EXPECT_NEAR(b.l[3], 0.5f, 1e-3);
  EXPECT_EQ(kit_card(state), std::nullopt);
  const std::vector<PackStatus> listed = pack_install_statuses();
  EXPECT_TRUE(std::none_of(listed.begin(), listed.end(),
                           [](const PackStatus& p) { return p.id == "edited-kit" && p.stage == "damaged"; }));
}

// The user mends a damaged pack folder's kit.json in place, or deletes the folder: the instance that found
// it damaged stayed silent until the project was opened again, and for the deleted folder its card said
// "waiting" for a download that nobody had started.
TEST_F(PackInstall, AnInstanceTakesUpADamagedPackFolderOnceItIsMendedOrGone) {
  ScopedEnv env("VELQUOR_KITS_DIR", kits().string());
  ScopedEnv packs("VELQUOR_PACKS_URL", server_.url());
  for (const bool removed : {false, true}) {
    const std::string id = removed ? "removed-kit" : "mended-kit";
    server_.publish(id, pack_zip(id + "/"));
    const auto folder = install_pack(kits(), server_.url(), id);
    ASSERT_TRUE(folder) << folder.error();
    const std::string good = test::read_file(*folder / "kit.json");
    test::write_file(*folder / "kit.json", good.substr(0, good.size() - 2) + ",]}");
    const std::string text = R"({"kit":")" + folder->string() + R"(","kit_id":")" + id + R"("})";
    auto d = make_kottel(text, {{"level_db", 0.0}});
    ASSERT_EQ(pack_install_status(id)->stage, "damaged") << id;
    EXPECT_EQ(run(*d, 64, {note_on(0, 36, 127)}).l[3], 0.0f) << id;

    if (removed)
      fs::remove_all(*folder);
    else
      test::write_file(*folder / "kit.json", good);
    uint64_t seen = kit_library_generation().load();
    (void)pack_install_statuses();  // the kits list
    EXPECT_GT(kit_library_generation().load(), seen) << id << ": the instances are rebuilt";
    seen = kit_library_generation().load();
    d->load_state(text);  // as the rebuild does
    KitState state;
    state.kit = folder->string();
    state.kit_id = id;
    if (removed) {
      const auto card = kit_card(state);
      ASSERT_TRUE(card);
      EXPECT_NE(card->stage, "waiting") << "the load asks for the missing pack at once";
      const auto s = wait_for_end(id);
      ASSERT_TRUE(s);
      ASSERT_EQ(s->stage, "done") << s->error.value_or("");
      for (int i = 0; i < 200 && kit_library_generation().load() == seen; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      d->load_state(text);
    }
    d->set_offline(true);
    EXPECT_NEAR(run(*d, 64, {note_on(0, 36, 127)}).l[3], 0.5f, 1e-3) << id << " plays in the same instance";
    EXPECT_EQ(kit_card(state), std::nullopt) << id;
  }
}

// Whether a thread of this process comes to bear the name within 250 ms.
bool a_thread_is_named(const char* name) {
  for (int i = 0; i < 50; ++i) {
    if (process_has_thread_named(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(PackInstall, AStalledDownloadEndsAtItsLimitLeavesNothingAndCanBeStartedAgainAtOnce) {
  server_.publish("stalled-kit", pack_zip("stalled-kit/"));
  ASSERT_TRUE(pack_index_fetch(kits(), server_.url(), true));  // the index is cached: only the zip stalls
  const auto before = [&] {
    std::set<fs::path> names;
    for (const auto& e : fs::directory_iterator(kits())) names.insert(e.path().filename());
    return names;
  }();
  server_.silent = true;
  FetchLimits limits;
  limits.head_timeout_ms = 300;
  pack_install_start(kits(), server_.url(), "stalled-kit", limits);
  EXPECT_TRUE(a_thread_is_named("kottel-pack-install"))
      << "the install's thread, named as far as the system keeps";
  auto s = wait_for_end("stalled-kit");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->stage, "failed");
  EXPECT_EQ(s->error, "download failed (" + server_.url() +
                          "stalled-kit.zip): no response from the server within 0.3 s");
  std::set<fs::path> after;
  for (const auto& e : fs::directory_iterator(kits())) after.insert(e.path().filename());
  EXPECT_EQ(after, before) << "no staging folder and no kit folder";

  server_.silent = false;
  pack_install_start(kits(), server_.url(), "stalled-kit", limits);
  EXPECT_EQ(pack_install_status("stalled-kit")->stage, "downloading") << "the new request is taken at once";
  s = wait_for_end("stalled-kit");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->stage, "done") << s->error.value_or("");
  EXPECT_TRUE(fs::is_regular_file(kits() / "stalled-kit" / "kit.json"));
}

// Gzip as a server may send a pack: level 0 makes the encoded body longer than the zip itself.
std::string gzip_stored(const std::string& data) { return test::deflated(data, 0, 31); }

// The size the index gives is that of the zip: a gzip body is measured once decoded, and a length that
// differs from the index's is named as such.
TEST_F(PackInstall, AnEncodedPackIsMeasuredDecodedAndALengthOffTheIndexIsNamed) {
  const std::string zip = pack_zip("enc-kit/");
  const std::string encoded = gzip_stored(zip);
  ASSERT_GT(encoded.size(), zip.size());
  const uint64_t n = zip.size();
  const auto size_text = [](uint64_t got, uint64_t index) {
    return "download size " + std::to_string(got) + " does not match the index (" + std::to_string(index) +
           ")";
  };
  enum class Served { plain, gzip, file };
  struct Case {
    const char* what;
    Served served;
    uint64_t index_bytes;
    std::string error;  // empty: it installs
  };
  const Case cases[] = {
      {"gzip, the index size", Served::gzip, n, ""},
      {"plain, a byte more than the index", Served::plain, n - 1, size_text(n, n - 1)},
      {"plain, a byte less than the index", Served::plain, n + 1, size_text(n, n + 1)},
      {"gzip, decoded to a byte more than the index", Served::gzip, n - 1,
       "download interrupted: the body is larger than " + std::to_string(n - 1) + " bytes"},
      {"a local folder, a byte more than the index", Served::file, n - 1, size_text(n, n - 1)},
  };
  for (const Case& c : cases) {
    PackServer server;
    TempDir folder;
    const std::string index = R"([{"id":"enc-kit","bytes":)" + std::to_string(c.index_bytes) +
                              R"(,"sha256":")" + sha256_hex(bytes_of(zip)) + R"("}])";
    const bool gzip = c.served == Served::gzip;
    server.put("/enc-kit.zip", gzip ? encoded : zip, gzip ? "Content-Encoding: gzip\r\n" : "");
    server.put("/index.json", index);
    test::write_file(folder.path() / "enc-kit.zip", zip);
    test::write_file(folder.path() / "index.json", index);
    const std::string url =
        c.served == Served::file ? "file://" + folder.path().string() + "/" : server.url();
    fs::remove_all(kits());
    const auto r = install_pack(kits(), url, "enc-kit");
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_FALSE(fs::exists(kits() / "enc-kit")) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_TRUE(fs::is_regular_file(kits() / "enc-kit" / "samples" / "kick.wav")) << c.what;
    const auto s = pack_install_status("enc-kit");
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->bytes, n) << c.what << ": the decoded bytes";
    EXPECT_EQ(s->total, n) << c.what << ": the index's size, not the encoded length";
  }
}

// A write that fails (here over the process's file size limit, as a full disk would) names the file
// being written and the system's reason, whether the entry is stored or deflated.
TEST_F(PackInstall, AFileThatCannotBeWrittenIsNamedWithTheSystemsReason) {
  constexpr rlim_t kLimit = 4096;
  for (const bool packed : {false, true}) {
    const std::string zip = pack_zip("full-kit/", "samples/kick.wav", 0.5f, packed);
    ASSERT_GT(sample_wav(0.5f).size(), kLimit);
    PackServer server;
    server.publish("full-kit", zip);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = old;
    low.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const auto r = install_pack(kits(), server.url(), "full-kit");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_signal);
    ASSERT_FALSE(r) << packed;
    const std::string start = "cannot write " + (kits() / ".installing-full-kit-").string();
    const std::string end = "/samples/kick.wav: " + std::string(std::strerror(EFBIG));
    EXPECT_TRUE(r.error().starts_with(start) && r.error().ends_with(end)) << r.error();
    EXPECT_FALSE(fs::exists(kits() / "full-kit")) << packed;
  }
}

// Requests that name one pack in other words resolve to one index id: its folders are written by one
// install at a time, and every request ends with the kit in place.
TEST_F(PackInstall, RequestsInOtherWordsForOnePackNeverInstallItTwiceAtOnce) {
  const std::string zip = pack_zip("crowd-kit/");
  server_.publish("crowd-kit", zip);
  server_.delay_ms = 300;  // every request arrives while the others wait for their answers
  const std::vector<std::string> requests = {"Crowd Kit", "CROWD KIT", "crowd-kit"};
  for (const std::string& text : requests) pack_install_start(kits(), server_.url(), text);
  for (const std::string& text : requests) {
    const auto s = wait_for_end(text);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->stage, "done") << text << ": " << s->error.value_or("");
    EXPECT_EQ(s->path, std::optional<fs::path>(kits() / "crowd-kit")) << text;
    EXPECT_EQ(s->bytes, zip.size()) << text << ": the progress of the install that ran";
  }
  EXPECT_EQ(server_.zips_at_once.load(), 1) << "the pack was downloaded by one install at a time";
  EXPECT_TRUE(fs::is_regular_file(kits() / "crowd-kit" / "samples" / "kick.wav"));
  for (const auto& e : fs::directory_iterator(kits()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".installing-")) << e.path();
}

// The maker published a new version of a pack after its index was kept: the first try fails against
// the kept index, and the next one reads the index anew and installs the new version.
TEST_F(PackInstall, APackThatNoLongerMatchesTheKeptIndexIsInstalledOnTheNextTry) {
  const std::string deflated = pack_zip("rep-kit/", "samples/kick.wav", 0.5f, true);
  const std::string stored = pack_zip("rep-kit/", "samples/kick.wav", 0.5f, false);
  const std::string stored_new = pack_zip("rep-kit/", "samples/kick.wav", 0.25f, false);
  ASSERT_EQ(stored.size(), stored_new.size());
  ASSERT_LT(deflated.size(), stored.size());
  const std::string deflated_new = pack_zip("rep-kit/", "samples/kick.wav", 0.25f, true);
  struct Case {
    const char* what;
    std::string first, second;
    bool gzip;  // the new version is served gzip-encoded
    std::string error_start;
  };
  const Case cases[] = {
      {"the same size, other bytes", stored, stored_new, false,
       "checksum mismatch: the download is damaged or not the published pack (got "},
      {"larger", deflated, stored_new, false,
       "download size " + std::to_string(stored_new.size()) + " does not match the index (" +
           std::to_string(deflated.size()) + ")"},
      {"smaller", stored, deflated_new, false,
       "download size " + std::to_string(deflated_new.size()) + " does not match the index (" +
           std::to_string(stored.size()) + ")"},
      {"larger, gzip-encoded", deflated, stored_new, true,
       "download interrupted: the body is larger than " + std::to_string(deflated.size()) + " bytes"},
  };
  for (const Case& c : cases) {
    PackServer server;
    fs::remove_all(kits());
    server.publish("rep-kit", c.first);
    ASSERT_TRUE(install_pack(kits(), server.url(), "rep-kit")) << c.what;
    server.publish("rep-kit", c.second);
    if (c.gzip) server.put("/rep-kit.zip", gzip_stored(c.second), "Content-Encoding: gzip\r\n");
    const auto stale = install_pack(kits(), server.url(), "rep-kit");
    ASSERT_FALSE(stale) << c.what;
    EXPECT_TRUE(stale.error().starts_with(c.error_start)) << c.what << ": " << stale.error();
    const auto again = install_pack(kits(), server.url(), "rep-kit");
    ASSERT_TRUE(again) << c.what << ": " << again.error();
    EXPECT_EQ(test::read_file(kits() / "rep-kit" / "samples" / "kick.wav"), sample_wav(0.25f)) << c.what;
  }
}

// The index read for this very install did not match the pack (the maker mended it since): the next
// try reads it anew too, instead of failing again against the copy kept from the failed one.
TEST_F(PackInstall, APackThatDidNotMatchAFreshIndexIsInstalledOnTheNextTry) {
  const std::string old_zip = pack_zip("fix-kit/", "samples/kick.wav", 0.5f, false);
  const std::string new_zip = pack_zip("fix-kit/", "samples/kick.wav", 0.25f, false);
  ASSERT_EQ(old_zip.size(), new_zip.size());
  PackServer server;
  server.publish("fix-kit", old_zip);
  server.put("/fix-kit.zip", new_zip);  // the zip is new, the index still names the old one
  const auto failed = install_pack(kits(), server.url(), "fix-kit");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("checksum mismatch")) << failed.error();
  server.publish("fix-kit", new_zip);
  const auto again = install_pack(kits(), server.url(), "fix-kit");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(test::read_file(kits() / "fix-kit" / "samples" / "kick.wav"), sample_wav(0.25f));
}

TEST(PackIndex, ParsesStrictlyAndKeepsACacheForOfflineCalls) {
  EXPECT_TRUE(pack_index_parse("[]"));
  for (const char* bad :
       {"{}", R"([{"name":"x"}])", R"([{"id":null}])", R"([{"id":"a","bytes":-1}])",
        R"([{"id":"a","bytes":1.5}])", R"([{"id":"a","bytes":"1"}])", R"([{"id":"a","id":"b"}])",
        R"([["a"]])", R"([{"id":"a","tags":"drums"}])", R"([{"id":"a"}] [])", "[{\"id\":\"\xff\"}]"}) {
    EXPECT_FALSE(pack_index_parse(bad)) << bad;
  }
  const auto placed = pack_index_parse("[\n  {\"id\": \"a\"},\n  {\"id\": \"b\", \"bytes\": -1}\n]");
  ASSERT_FALSE(placed);
  EXPECT_NE(placed.error().find("at line 3"), std::string::npos) << placed.error();
  TempDir dir;
  PackServer server;
  server.put("/index.json", R"([{"id":"a","other":{"x":1}},{"id":"a","name":"Second"}])");
  const auto online = pack_index_fetch(dir.path() / "kits", server.url(), true);
  ASSERT_TRUE(online) << online.error();
  ASSERT_EQ(online->size(), 2u);
  const auto offline = pack_index_fetch(dir.path() / "kits", server.url(), false);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "kits" / ".packs-index.json"));
  EXPECT_TRUE(pack_index_fetch(dir.path() / "kits", "http://127.0.0.1:1/other/", false)->empty());
}

// The user name and password of the packs URL never reach the disk; the cache file still serves offline
// calls for that URL.
TEST(PackIndex, TheCacheFileKeepsTheUrlWithoutItsCredentials) {
  TempDir dir;
  PackServer server;
  server.put("/index.json", R"([{"id":"a"}])");
  const std::string plain = server.url();
  const std::string secret = "http://u:s3cret@" + plain.substr(std::string("http://").size());
  ASSERT_TRUE(pack_index_fetch(dir.path() / "one", secret, true));
  const std::string cache = test::read_file(dir.path() / "one" / ".packs-index.json");
  EXPECT_EQ(cache.find("s3cret"), std::string::npos) << cache;
  EXPECT_NE(cache.find("[\"" + plain + "\","), std::string::npos) << cache;
  // Another URL takes the memo: the next offline call for the first one reads the cache file.
  PackServer other;
  other.put("/index.json", R"([{"id":"b"},{"id":"c"}])");
  ASSERT_TRUE(pack_index_fetch(dir.path() / "two", other.url(), true));
  const auto offline = pack_index_fetch(dir.path() / "one", secret, false);
  ASSERT_TRUE(offline);
  ASSERT_EQ(offline->size(), 1u);
  EXPECT_EQ((*offline)[0].id, "a");
}

// A small gzip body that unpacks to 64 MiB: the index is refused once 16 MiB are unpacked, with a
// sentence, and nothing of it reaches the cache.
TEST(PackIndex, RefusesAnIndexThatUnpacksToMoreThanSixteenMebibytes) {
  std::string unpacked = "[";
  unpacked.append(64u << 20, ' ');
  unpacked += "]";
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(compressBound(static_cast<uLong>(unpacked.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(unpacked.data());
  z.avail_in = static_cast<uInt>(unpacked.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_LT(packed.size(), 200'000u);
  unpacked = std::string();

  testing::LoopbackServer server([&](const testing::HttpRequest&, testing::HttpConnection& c) {
    c.respond(200, "OK", packed, "Content-Encoding: gzip\r\n");
  });
  TempDir dir;
  const auto got = pack_index_fetch(dir.path() / "kits", server.url("/"), true);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("unpacks to more than 16 MiB"), std::string::npos) << got.error();
  EXPECT_NE(got.error().find("VELQUOR_PACKS_URL"), std::string::npos) << got.error();
  EXPECT_FALSE(fs::exists(dir.path() / "kits" / ".packs-index.json"));

  // An index just under the cap still reads.
  std::string big = R"([{"id":"a","about":")";
  big.append((16u << 20) - 64, 'x');
  big += R"("}])";
  testing::LoopbackServer plain(
      [&](const testing::HttpRequest&, testing::HttpConnection& c) { c.respond(200, "OK", big); });
  const auto read = pack_index_fetch(dir.path() / "kits", plain.url("/"), true);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), 1u);
}

}  // namespace
}  // namespace vq::kottel_test

namespace vq::kottel_test {
namespace {

TEST(KottelDefaultKit, ANewInstanceStartsOnAnInstalledAcousticKitOrAsksForTheStarterPack) {
  TempDir dir;
  ScopedEnv kits("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  ScopedEnv packs("VELQUOR_PACKS_URL", "file://" + (dir.path() / "packs").string() + "/");
  // Nothing installed: the starter kit is named and its pack asked for.
  EXPECT_EQ(
      kKottelHooks.default_state(),
      std::optional<std::string>(R"({"kit":null,"kit_id":"boom-room","pads":{},"mics":{},"samples":[]})"));
  std::optional<PackStatus> s;
  for (int i = 0; i < 500 && !(s && s->stage == "failed"); ++i) {
    s = pack_install_status("boom-room");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(s);
  test::write_file(dir.path() / "kits" / "user" / "a" / "kit.json",
                   R"({"id":"a-user","name":"A","category":"acoustic"})");
  test::write_file(dir.path() / "kits" / "b" / "kit.json", R"({"id":"b-electro","name":"B"})");
  EXPECT_EQ(kit_state_read(kKottelHooks.default_state()).kit_id, std::optional<std::string>("b-electro"))
      << "an installed kit before a user kit";
  test::write_file(dir.path() / "kits" / "c" / "kit.json",
                   R"({"id":"c-acoustic","name":"C","category":"Acoustic"})");
  const KitState state = kit_state_read(kKottelHooks.default_state());
  EXPECT_EQ(state.kit_id, std::optional<std::string>("c-acoustic"));
  EXPECT_EQ(state.kit, std::optional<std::string>((dir.path() / "kits" / "c").string()));
}

// Picking a new instance's kit and finding a kit by its text read the manifests only: with thousands of
// samples, summing their sizes held the host for tens of milliseconds per instance. The kits list, which
// shows the sizes, still reads them.
TEST(KottelDefaultKit, PickingAndFindingAKitLeaveTheSamplesFoldersUnread) {
  TempDir dir;
  const fs::path kits = dir.path() / "kits";
  ScopedEnv kits_env("VELQUOR_KITS_DIR", kits.string());
  const char* const pad =
      R"("pads":[{"note":36,"layers":[{"vel":[1,127],"rr":[{"files":{"main":"samples/one.wav"}}]}]}])";
  const std::pair<const char*, std::string> written[] = {
      {"k1", R"({"id":"zeta-room","name":"Zeta Room","category":"Acoustic",)" + std::string(pad) + "}"},
      {"k2", R"({"id":"beta","name":"Beta",)" + std::string(pad) + "}"},
      {"k3", R"({"id":"attic","name":"attic","category":"acoustic",)" + std::string(pad) + "}"},
      {"user/k0", R"({"id":"aardvark","name":"Aardvark","category":"acoustic",)" + std::string(pad) + "}"},
  };
  std::vector<fs::path> samples;
  for (const auto& [folder, json] : written) {
    dir.write("kits/" + std::string(folder) + "/kit.json", json);
    dir.write("kits/" + std::string(folder) + "/samples/one.wav", std::string(100, 'x'));
    dir.write("kits/" + std::string(folder) + "/samples/more/two.wav", std::string(23, 'x'));
    samples.push_back(kits / folder / "samples");
    samples.push_back(kits / folder / "samples" / "more");
  }
  test::FolderOpens opens(samples);
  ASSERT_EQ(opens.watched(), samples.size());

  const std::vector<InstalledKit> full = kit_library_list(kits);
  ASSERT_EQ(full.size(), 4u);
  for (const InstalledKit& k : full) EXPECT_EQ(k.sample_bytes, 123u) << k.name;
  EXPECT_EQ(opens.take(), samples.size()) << "the full listing walks every samples folder";

  // The first installed acoustic kit by name, whatever the case of the names.
  const KitState state = kit_state_read(kKottelHooks.default_state());
  EXPECT_EQ(state.kit, std::optional<std::string>((kits / "k3").string()));
  EXPECT_EQ(state.kit_id, std::optional<std::string>("attic"));
  EXPECT_EQ(opens.take(), 0u) << "the default state";

  const std::pair<std::string, fs::path> finds[] = {
      {"Beta", kits / "k2"},          {"zeta-room", kits / "k1"},
      {"aard", kits / "user" / "k0"}, {(kits / "k3").string(), kits / "k3"},
      {"no such kit", fs::path()},
  };
  for (const auto& [text, folder] : finds) {
    const std::optional<InstalledKit> k = kit_find(kits, text);
    EXPECT_EQ(k ? k->folder : fs::path(), folder) << text;
    EXPECT_EQ(opens.take(), 0u) << text;
    if (!k) continue;
    const auto same =
        std::find_if(full.begin(), full.end(), [&](const auto& f) { return f.folder == folder; });
    ASSERT_NE(same, full.end()) << text;
    EXPECT_EQ(std::tie(k->id, k->name, k->category, k->pad_count, k->user),
              std::tie(same->id, same->name, same->category, same->pad_count, same->user))
        << text;
    EXPECT_EQ(k->sample_bytes, 0u) << text << ": the size is not read";
  }
}

}  // namespace
}  // namespace vq::kottel_test

namespace vq::kottel_test {
namespace {

TEST(KitCard, ShowsWhichKitIsMeantAndHowItsInstallStands) {
  TempDir dir;
  ScopedEnv kits("VELQUOR_KITS_DIR", (dir.path() / "kits").string());
  KitState none;
  EXPECT_EQ(kit_card(none), std::nullopt);
  KitState starter;
  starter.kit_id = "card-starter-never-asked";
  const auto waiting = kit_card(starter);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->stage, "waiting");
  EXPECT_EQ(waiting->name, "Card Starter Never Asked");
  EXPECT_FALSE(waiting->starter);
  KitState by_folder;
  by_folder.kit = "/somewhere/card-folder-kit";
  // A pack index without that id: the install ends as unavailable.
  PackServer server;
  server.put("/index.json", R"([{"id":"other"}])");
  EXPECT_FALSE(install_pack(dir.path() / "kits", server.url(), "card-folder-kit"));
  const auto missing = kit_card(by_folder);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->id, "card-folder-kit");
  EXPECT_EQ(missing->stage, "unavailable");
  test::write_file(dir.path() / "kits" / "card-folder-kit" / "kit.json", R"({"id":"card-folder-kit"})");
  EXPECT_EQ(kit_card(by_folder), std::nullopt) << "an installed kit has no card";
}

}  // namespace
}  // namespace vq::kottel_test
