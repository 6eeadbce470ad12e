/*
 * Names the temporary and side files kept next to a target file, finds them again in a directory,
 * and keeps a 64-bit count inside a per-directory lock file. Name building and parsing must stay
 * in step, since the directory scan relies on the parser. Count updates run under a byte-range
 * lock on the descriptor from the opener.
 */
#include "platform/host_lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_common.h"
#include "platform/host_files.h"

namespace vk::hostfs {

std::string temp_slot_name(const std::string& base, int slot) {
  return "." + base + ".tmp" + std::to_string(slot);
}

std::string side_slot_name(const std::string& base, int slot) {
  return "." + base + ".old" + std::to_string(slot);
}

std::string_view leftover_base(std::string_view name) {
  // Seven is the shortest match: ".a.tmp1" yields "a". Slots are one digit, starting at 1.
  if (name.size() < 7 || name[0] != '.' || name.back() < '1' || name.back() > '0' + temp_slots)
    return {};
  const std::string_view stem = name.substr(0, name.size() - 1);
  if (!stem.ends_with(".tmp") && !stem.ends_with(".old")) return {};
  return name.substr(1, name.size() - 6);
}

bool is_side_name(std::string_view name) {
  // The non-empty base guarantees at least seven characters, so the subtraction cannot wrap.
  return !leftover_base(name).empty() && name.substr(name.size() - 5, 4) == ".old";
}

int open_lock_file(const std::string& dir) {
  const std::string path = join(dir, directory_lock_file);
  if (path.size() >= PATH_MAX) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st {};
  // O_NOFOLLOW rejects only a final symlink, so directories, pipes and devices are filtered here.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The count in the lock file; nothing when it holds none.
std::optional<std::uint64_t> read_count(int fd) {
  unsigned char b[8];
  if (::pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return std::nullopt;
  std::uint64_t n = 0;
  // Least significant byte first, matching write_count: bytes 2, 1, 0... give 258.
  for (int i = 7; i >= 0; --i) n = n << 8 | b[i];
  return n;
}

bool write_count(int fd, std::uint64_t n) {
  unsigned char b[8];
  for (unsigned char& c : b) {
    c = static_cast<unsigned char>(n);
    n >>= 8;
  }
  return ::pwrite(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
}

bool lock_briefly(int fd, short type, std::uint64_t byte) {
  // Gives up after 50 tries, roughly 50 ms of sleeping; only contention errors are retried.
  for (int tries = 0; tries < 50; ++tries) {
    if (set_lock(fd, type, byte, 1, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    ::usleep(1000);
  }
  return false;
}

bool add_to_count(int fd, bool more) {
  if (!lock_briefly(fd, F_WRLCK, count_byte)) return false;
  // An unreadable count is taken as 1, so adding stores 2 and removing stores 0.
  std::uint64_t n = read_count(fd).value_or(1);
  n = more ? n + 1 : n > 0 ? n - 1 : 0;
  const bool ok = write_count(fd, n);
  set_lock(fd, F_UNLCK, count_byte, 1, false);
  return ok;
}

std::vector<std::string> list_leftovers(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  // An unopenable directory looks the same as one without leftovers.
  if (!d) return out;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] == '.' && !leftover_base(e->d_name).empty()) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

}  // namespace vk::hostfs
