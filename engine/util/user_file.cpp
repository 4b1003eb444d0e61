// Regular-file opening and the sentences of file faults.
#include "engine/util/user_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#include "engine/util/text.h"

namespace vq {

namespace fs = std::filesystem;

std::string file_fault(const fs::path& path, int err, FileUse use) {
  const bool writing = use == FileUse::write;
  std::string s = writing ? "cannot write " : use == FileUse::open ? "cannot open " : "cannot read ";
  s += path.string();
  s += ": ";
  switch (err) {
    case ENOENT:
      s += writing ? "its folder does not exist; choose a folder that exists"
                   : "there is no such file; check the name, or choose the file again";
      break;
    case EACCES:
    case EPERM:
      s += writing ? "you have no permission to write there; choose a folder of your own"
                   : "you have no permission to read it; change its permissions or choose another file";
      break;
    case EROFS:
      s += "the disk it is on is read-only, so nothing can be written there; choose a folder on a "
           "writable disk";
      break;
    case ENOTDIR:
      s += "part of the path is a file, not a folder; choose a path whose folders exist";
      break;
    case ENAMETOOLONG:
      s += "the name is too long for the file system; choose a shorter name or a shorter folder path";
      break;
    case ENOSPC:
    case EDQUOT:
      s += "the disk is full (or your share of it is used up); free some space and try again";
      break;
    case EFBIG:
      s += "the file would grow past the largest file this disk or system allows; choose another disk, or "
           "make the file shorter";
      break;
    case EISDIR:
      s += "it is a folder, not a file; choose a file";
      break;
    case ELOOP:
      s += "its links point at each other in a loop; choose the file itself";
      break;
    case EMFILE:
    case ENFILE:
      s += "too many files are open at once; close some programs and try again";
      break;
    case EIO:
      s += writing ? "the disk reported a write error; check the disk and try again"
                   : "the disk reported a read error; check the disk or copy the file elsewhere";
      break;
    case EBUSY:
    case ETXTBSY:
      s += "another program is using it; close that program and try again";
      break;
    default:
      s += "the system refused (" + std::error_code(err, std::generic_category()).message() +
           "); check the file and its folder and try again";
      break;
  }
  return s;
}

std::string special_file_kind(unsigned mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return {};
}

namespace {

std::string not_a_file(const fs::path& path, unsigned mode, FileUse use) {
  std::string s = use == FileUse::write  ? "cannot write "
                  : use == FileUse::open ? "cannot open "
                                         : "cannot read ";
  s += path.string();
  if (S_ISDIR(mode)) return s + ": it is a folder, not a file; choose a file";
  std::string kind = special_file_kind(mode);
  if (kind.empty()) kind = "not a regular file";
  return s + ": it is " + kind + ", not a file, and is never opened; choose a regular file";
}

}  // namespace

Result<int> open_regular_for_reading(const fs::path& path, FileUse use) {
  // Non-blocking, so that a pipe without a writer (or a device) answers at once; the kind is then
  // checked on the open descriptor, which cannot change under us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(file_fault(path, errno, use));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(file_fault(path, err, use));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(not_a_file(path, st.st_mode, use));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<int> create_for_writing(const fs::path& temp, const fs::path& shown) {
  // A leftover temporary of an earlier try is replaced; a pipe or a link planted there is not followed.
  struct stat old {};
  if (::lstat(temp.c_str(), &old) == 0 && !S_ISDIR(old.st_mode)) (void)::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(file_fault(shown, errno, FileUse::write));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

fs::path write_destination(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
  fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

void keep_permissions(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::chmod(to.c_str(), st.st_mode & 0777);
}

Result<int> open_partial(const fs::path& path, fs::path& dest, fs::path& temp) {
  dest = write_destination(path);
  remove_dead_partials(dest);
  temp = partial_name(dest);
  Result<int> opened = create_for_writing(temp, path);
  if (!opened && dest != path) {
    dest = path;
    temp = partial_name(path);
    opened = create_for_writing(temp, path);
  }
  if (opened) keep_permissions(dest, temp);
  return opened;
}

namespace {

// The part of a file's name its temporaries carry: 255 bytes is the usual limit of one name, and the dot,
// the ids and ".part" take at most 30 of them.
std::string partial_stem(const fs::path& path) {
  constexpr size_t kKept = 200;
  std::string name = path.filename().string();
  name.resize(utf8_cut_length(name, kKept));  // whole characters
  return "." + name + ".";
}

}  // namespace

fs::path partial_name(const fs::path& path) {
  return path.parent_path() /
         (partial_stem(path) + std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + ".part");
}

void remove_dead_partials(const fs::path& path) {
  const std::string stem = partial_stem(path);
  constexpr std::string_view kEnd = ".part";
  // Another file's leftover goes too once it has lain an hour untouched: a take or a recording gets a new
  // name each time, so no later write of its own would ever take it away (hundreds of MB, hidden).
  const auto stale_before = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 1 + kEnd.size() || name[0] != '.' ||
        name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
      continue;
    // ".<file name>.<pid>-<tid>.part"; a writer whose process is gone left it (a crash, a kill).
    const std::string_view body = std::string_view(name).substr(0, name.size() - kEnd.size());
    const size_t dot = body.rfind('.');
    if (dot == std::string_view::npos || dot < 2) continue;
    const bool own = dot + 1 == stem.size() && name.compare(0, stem.size(), stem) == 0;
    const std::string ids(body.substr(dot + 1));
    const size_t dash = ids.find('-');
    if (dash == 0 || dash == std::string::npos || ids.find_first_not_of("0123456789-") != std::string::npos ||
        ids.size() - dash > 11 || dash > 10 || dash + 1 == ids.size())
      continue;
    const long pid = std::stol(ids.substr(0, dash));
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (!own) {
      std::error_code time_ec;
      const auto written = fs::last_write_time(it->path(), time_ec);
      if (time_ec || written > stale_before) continue;
    }
    std::error_code ignore;
    fs::remove(it->path(), ignore);
  }
}

Result<std::string> read_user_file(const fs::path& path, std::uint64_t max_bytes) {
  Result<int> opened = open_regular_for_reading(path);
  if (!opened) return fail(opened.error());
  const int fd = *opened;
  std::string text;
  const auto too_large = [&] {
    ::close(fd);
    return fail("cannot read " + path.string() + ": it is larger than " + std::to_string(max_bytes) +
                " bytes, far more than such a file holds; choose the right file");
  };
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
  // Refused before a byte is read: a file far larger than the limit (a disk image misnamed) would
  // otherwise be read up to it first.
  if (sized && static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  // One chunk more: the last read, which finds the end, must not make the string double its size.
  constexpr size_t kChunk = 65536;
  if (sized) text.reserve(static_cast<size_t>(st.st_size) + kChunk);
  for (;;) {
    const size_t had = text.size();
    text.resize(had + kChunk);
    const ssize_t got = ::read(fd, text.data() + had, kChunk);
    const int err = errno;
    text.resize(had + static_cast<size_t>(got > 0 ? got : 0));
    if (got < 0 && err == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return fail(file_fault(path, err, FileUse::read));
    }
    if (got == 0) break;
    if (text.size() > max_bytes) return too_large();
  }
  ::close(fd);
  return text;
}

std::optional<std::string> write_target_refusal(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return file_fault(path, errno, FileUse::write);
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return not_a_file(path, st.st_mode, FileUse::write);
}

std::optional<std::string> folder_refusal(const fs::path& path, std::string_view what) {
  struct stat st {};
  std::string s(what);
  s += " ";
  s += path.string();
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return s + " does not exist; choose a folder that exists";
    return file_fault(path, errno, FileUse::read);
  }
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  std::string kind = special_file_kind(st.st_mode);
  if (kind.empty()) kind = "a file";
  return s + " is " + kind + ", not a folder; choose a folder";
}

}  // namespace vq
