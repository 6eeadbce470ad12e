/*
 * Small helpers over POSIX calls for host paths, file status, directory reads and byte-range
 * locks. They share no state; only a Listing keeps something between calls, the index its match()
 * builds. Failure comes back as nullopt or false, and where a system call was the cause, fault_of
 * turns its errno into a FileFault.
 */
#include "platform/host_common.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"

namespace vk::hostfs {

// Fails unless the whole path exists. realpath allocates the result itself when given no buffer,
// hence the free.
std::optional<std::string> real_path(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  free(r);
  return out;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". The root is its own parent, so a loop that
// climbs must stop there itself.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True when `path` (a real path) is `root` or lies below it.
bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  // The slash after the prefix keeps "/srv/cd" out of "/srv/c". The root "/" is handled first
  // because its prefix already ends in the slash.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::optional<std::string> current_host_dir() {
  std::string buf(PATH_MAX, '\0');
  if (!::getcwd(buf.data(), buf.size())) return std::nullopt;
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool settled(const struct timespec& changed, const struct timespec& now) {
  // A stamp of 100 s with no finer fraction is settled from second 103 on; at 102 it is not yet.
  if (changed.tv_nsec % 1000000 == 0) return changed.tv_sec + 2 < now.tv_sec;
  return changed.tv_sec < now.tv_sec ||
         (changed.tv_sec == now.tv_sec && changed.tv_nsec < now.tv_nsec);
}

// The finer clock can run ahead of the tick that stamps files, which would make settled() true too
// early.
struct timespec coarse_now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}

bool is_regular(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool each_entry(int dfd,
                const std::function<void(std::string_view name, unsigned char type)>& see) {
  // A getdents64 record: inode (8 bytes), offset (8), record length (2),
  // type (1), then the name, ended by a NUL.
  constexpr std::size_t length_at = 16, type_at = 18, name_at = 19;
  alignas(8) char buf[32768];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      unsigned short length = 0;
      std::memcpy(&length, buf + at + length_at, sizeof length);
      // A record too short for a name could stall the loop, and one past the bytes read would
      // overrun them. Entries already handed to `see` stay handed over.
      if (length <= name_at || at + length > static_cast<std::size_t>(n)) return false;
      const char* name = buf + at + name_at;
      see(std::string_view(name, ::strnlen(name, length - name_at)),
          static_cast<unsigned char>(buf[at + type_at]));
      at += length;
    }
  }
}

std::optional<std::string> Listing::match(std::string_view name) {
  if (by_upper.empty() && !names.empty()) {
    by_upper.reserve(names.size());
    for (const std::string& n : names) {
      auto [it, fresh] = by_upper.try_emplace(upper_name(n), n);
      // Names differing only in case share a key; keeping the lesser makes the answer independent
      // of directory order.
      if (!fresh && name_less(n, it->second)) it->second = n;
    }
  }
  auto it = by_upper.find(upper_name(name));
  if (it == by_upper.end()) return std::nullopt;
  return it->second;
}

bool set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
  // off_t is signed, so a larger value would turn negative. A length of 0 locks through to the end
  // of the file.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      length > static_cast<std::uint64_t>(INT64_MAX))
    return false;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
#ifdef F_OFD_SETLKW
  for (;;) {
    // The kernel refuses open-file-description locks with EINVAL unless l_pid is 0.
    fl.l_pid = 0;
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    // EINVAL leads to the per-process locks below; any other error, such as a conflict when not
    // waiting, is final.
    if (errno != EINVAL) return false;
    break;
  }
#endif
  for (;;) {
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

FileFault fault_of(int err, FileFault otherwise) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileFault::missing;
    case EACCES:
    case EPERM:
      return FileFault::denied;
    case EROFS:
      return FileFault::read_only;
    case ENOSPC:
    case EDQUOT:
      return FileFault::full;
    case EFBIG:
      return FileFault::too_large;
    case EMFILE:
    case ENFILE:
      return FileFault::too_many_open;
    default:
      return otherwise;
  }
}

}  // namespace vk::hostfs
