// Opening the user's files: pipes and devices refused at once, file faults told as sentences.
#include "engine/util/user_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include "engine/util/atomic_file.h"
#include "engine/util/paths.h"
#include "tests/support/temp_env.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs `call` on its own thread; a call still blocked after 5 s is freed by opening both ends of the
// pipe, and reported.
bool returns_without_blocking(const fs::path& fifo, const std::function<void()>& call) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool prompt = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!prompt) {
    const int unblock = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (unblock >= 0) ::close(unblock);
  }
  runner.join();
  return prompt;
}

TEST(UserFile, EveryReaderAndWriterRefusesANamedPipeWithoutBlocking) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  std::string read_error;
  EXPECT_TRUE(returns_without_blocking(fifo, [&] {
    Result<int> fd = open_regular_for_reading(fifo);
    if (fd) ::close(*fd);
    read_error = fd ? "" : fd.error();
  }));
  EXPECT_EQ(read_error,
            "cannot read " + fifo.string() +
                ": it is a named pipe (FIFO), not a file, and is never opened; choose a regular file");

  std::string whole_error;
  EXPECT_TRUE(returns_without_blocking(fifo, [&] {
    Result<std::string> text = read_user_file(fifo, 1 << 20);
    whole_error = text ? "" : text.error();
  }));
  EXPECT_NE(whole_error.find("named pipe"), std::string::npos) << whole_error;

  bool read_nothing = false;
  EXPECT_TRUE(returns_without_blocking(fifo, [&] { read_nothing = !read_whole_file(fifo).has_value(); }));
  EXPECT_TRUE(read_nothing);

  std::optional<std::string> atomic_error;
  EXPECT_TRUE(returns_without_blocking(fifo, [&] { atomic_error = write_file_atomic(fifo, "bytes"); }));
  ASSERT_TRUE(atomic_error);
  EXPECT_EQ(atomic_error->rfind("cannot write " + fifo.string() + ": it is a named pipe (FIFO)", 0), 0u)
      << *atomic_error;

  std::error_code bytes_error;
  EXPECT_TRUE(returns_without_blocking(fifo, [&] { bytes_error = write_file_bytes(fifo, "bytes"); }));
  EXPECT_TRUE(bytes_error);

  // The pipe is still a pipe: nothing replaced it, and no temporary is left beside it.
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(UserFile, DevicesAndFoldersAreRefusedAndFilesRead) {
  TempDir dir;
  const Result<int> device = open_regular_for_reading("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error(),
            "cannot read /dev/zero: it is a device, not a file, and is never opened; choose a regular file");
  const Result<int> folder = open_regular_for_reading(dir.path(), FileUse::open);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(),
            "cannot open " + dir.path().string() + ": it is a folder, not a file; choose a file");
  EXPECT_EQ(write_target_refusal("/dev/zero").value_or(""),
            "cannot write /dev/zero: it is a device, not a file, and is never opened; choose a regular file");
  EXPECT_FALSE(write_target_refusal(dir.path() / "new.wav"));

  const fs::path file = dir.write("a.txt", "hello");
  EXPECT_FALSE(write_target_refusal(file));
  const Result<std::string> text = read_user_file(file, 5);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello");
  const Result<std::string> over = read_user_file(file, 4);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("larger than 4 bytes"), std::string::npos) << over.error();

  EXPECT_FALSE(folder_refusal(dir.path(), "the kits folder"));
  EXPECT_EQ(folder_refusal(file, "the kits folder").value_or(""),
            "the kits folder " + file.string() + " is a file, not a folder; choose a folder");
  EXPECT_EQ(
      folder_refusal(dir.path() / "none", "the kits folder").value_or(""),
      "the kits folder " + (dir.path() / "none").string() + " does not exist; choose a folder that exists");
}

// Each fault names the file, says what happened in plain words and what to do, and never shows the
// system's own text.
TEST(UserFile, FileFaultsAreSentencesWithoutTheSystemsText) {
  struct Case {
    int err;
    FileUse use;
    const char* says;
  };
  const Case cases[] = {
      {ENOSPC, FileUse::write, "the disk is full"},
      {EDQUOT, FileUse::write, "the disk is full"},
      {EROFS, FileUse::write, "read-only"},
      {ENOTDIR, FileUse::write, "part of the path is a file, not a folder"},
      {ENAMETOOLONG, FileUse::write, "the name is too long"},
      {EFBIG, FileUse::write, "largest file"},
      {EACCES, FileUse::write, "no permission to write"},
      {EACCES, FileUse::read, "no permission to read"},
      {ENOENT, FileUse::read, "there is no such file"},
      {ENOENT, FileUse::write, "its folder does not exist"},
      {EISDIR, FileUse::open, "it is a folder"},
      {EIO, FileUse::write, "write error"},
  };
  const fs::path path = "/songs/mix.wav";
  for (const Case& c : cases) {
    const std::string s = file_fault(path, c.err, c.use);
    const std::string verb = c.use == FileUse::write  ? "cannot write "
                             : c.use == FileUse::open ? "cannot open "
                                                      : "cannot read ";
    EXPECT_EQ(s.rfind(verb + path.string() + ": ", 0), 0u) << s;
    EXPECT_NE(s.find(c.says), std::string::npos) << s;
    EXPECT_NE(s.find("; "), std::string::npos) << "no advice in: " << s;
    const std::string system = std::error_code(c.err, std::generic_category()).message();
    EXPECT_EQ(s.find(system), std::string::npos) << s;
  }
}

// Real faults from the file system, made without privileges root would ignore: a name longer than the
// file system takes, and a file standing where a folder should be.
TEST(UserFile, WritesThatTheFileSystemRefusesAreToldAsSentences) {
  TempDir dir;
  const fs::path long_name = dir.path() / (std::string(300, 'n') + ".json");
  const auto too_long = write_file_atomic(long_name, "{}");
  ASSERT_TRUE(too_long);
  EXPECT_NE(too_long->find("the name is too long"), std::string::npos) << *too_long;
  EXPECT_EQ(too_long->find("File name too long"), std::string::npos) << *too_long;

  const fs::path plain = dir.write("plain", "x");
  const auto not_dir = write_file_atomic(plain / "inside.json", "{}");
  ASSERT_TRUE(not_dir);
  EXPECT_EQ(not_dir->find("Not a directory"), std::string::npos) << *not_dir;
  EXPECT_NE(not_dir->find(plain.string()), std::string::npos) << *not_dir;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Two writers of one file at once (two instances, two hosts): each fills its own temporary, so neither is
// refused and the file always holds one writer's whole text.
TEST(UserFile, TwoWritersOfOneFileAtOnceBothLandWhole) {
  TempDir dir;
  const fs::path target = dir.path() / "recent.json";
  std::atomic<int> refused{0};
  std::atomic<bool> torn{false};
  const auto writer = [&](char fill) {
    const std::string text(64 * 1024, fill);
    for (int round = 0; round < 150; ++round) {
      if (write_file_atomic(target, text)) ++refused;
      const Result<std::string> now = read_user_file(target, 1 << 20);
      if (now && now->find_first_not_of(now->front()) != std::string::npos) torn = true;
    }
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A file the user keeps as a link (to a synced folder, say) stays a link: the file it names gets the new
// content, and nothing under the link's name is replaced by a plain file.
TEST(UserFile, AWriteThroughALinkReachesTheFileItNames) {
  TempDir dir;
  fs::create_directories(dir.path() / "synced");
  const fs::path real = dir.write("synced/sounds.json", "old");
  const fs::path link = dir.path() / "sounds.json";
  fs::create_symlink(real, link);
  ASSERT_FALSE(write_file_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(*read_user_file(real, 100), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "synced"), fs::directory_iterator()), 1);
  // Where no file can be made beside the link's target, the link is replaced and the write still lands.
  const fs::path odd = dir.path() / "odd.json";
  fs::create_symlink("/proc/self/comm", odd);
  ASSERT_FALSE(write_file_atomic(odd, "mine"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(odd)));
  EXPECT_EQ(*read_user_file(odd, 100), "mine");
}

// A temporary whose writer's process is gone (a crash mid-save) is removed by the next write of the
// file; one of a live writer stays.
TEST(UserFile, AWriteRemovesTheTemporariesOfWritersThatDied) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its pid is free now
  const fs::path target = dir.path() / "take.wav";
  const fs::path dead =
      dir.write(".take.wav." + std::to_string(child) + "-" + std::to_string(child) + ".part", "x");
  const fs::path live = dir.write(".take.wav." + std::to_string(::getppid()) + "-7.part", "x");
  const fs::path other = dir.write(".other.wav." + std::to_string(child) + "-1.part", "x");
  // Another file's that has lain two hours: a take's, whose name no later write uses again.
  const fs::path stale = dir.write(".take-7f3a.wav." + std::to_string(child) + "-1.part", "x");
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // Old files that only look alike: no writer's ids, or not hidden.
  const fs::path plain = dir.write(".notes.part", "x");
  const fs::path shown = dir.write("take.wav." + std::to_string(child) + "-1.part", "x");
  for (const fs::path& p : {plain, shown})
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
  ASSERT_FALSE(write_file_atomic(target, "done"));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));  // another file's, written a moment ago
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(plain));
  EXPECT_TRUE(fs::exists(shown));
}

// A file written again keeps its permissions: one kept to its owner stayed private, a read-only one stays
// read-only (the rename of a fresh temporary made both readable by every user).
TEST(UserFile, AFileWrittenAgainKeepsItsPermissions) {
  TempDir dir;
  for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_read,
                               fs::perms::owner_all | fs::perms::group_read}) {
    const fs::path target = dir.path() / "settings.json";
    ASSERT_FALSE(write_file_atomic(target, "one"));
    fs::permissions(target, mode);
    ASSERT_FALSE(write_file_atomic(target, "two"));
    EXPECT_EQ(*read_user_file(target, 100), "two");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
    fs::permissions(target, fs::perms::owner_all);
    fs::remove(target);
  }
}

// The temporary fits wherever the final name does, however long that is.
TEST(UserFile, ANameAsLongAsTheFileSystemTakesIsWritten) {
  TempDir dir;
  std::string wide;
  for (int i = 0; i < 83; ++i) wide += "\xE9\x9F\xB3";  // 249 bytes of three-byte characters
  for (const std::string& stem : {std::string(250, 'n'), wide}) {
    const fs::path target = dir.path() / (stem + ".json");
    EXPECT_FALSE(write_file_atomic(target, "{}")) << target.filename().string().size();
    EXPECT_TRUE(fs::is_regular_file(target));
  }
}

}  // namespace
}  // namespace vq
