#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/quiet_write.h"

namespace vk {
namespace {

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

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// True when `path` (a real path) is `root` or lies below it.
bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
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

// True when a directory whose change time is `changed` cannot change again
// without its change time changing too: the file system stamps a change
// with the (coarse) time of day, so once that time has moved past `changed`
// every later change gets a later stamp. A stamp with no fraction below the
// millisecond may come from a file system that keeps whole seconds (or two
// of them), whose stamps do not move on for that long.
bool settled(const struct timespec& changed, const struct timespec& now) {
  if (changed.tv_nsec % 1000000 == 0) return changed.tv_sec + 2 < now.tv_sec;
  return changed.tv_sec < now.tv_sec ||
         (changed.tv_sec == now.tv_sec && changed.tv_nsec < now.tv_nsec);
}

struct timespec coarse_now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}

// The names of a directory as one listing found them, for case-insensitive
// matches: usable while the directory is the same one with the same change
// time, which every entry made, removed or renamed in it moves on.
struct Listing {
  std::string dir;
  struct stat st {};
  std::vector<std::string> names;
  // Upper-cased name -> the first name in name order that has it; made at
  // the first match.
  std::unordered_map<std::string, std::string> by_upper;

  std::optional<std::string> match(std::string_view name) {
    if (by_upper.empty() && !names.empty()) {
      by_upper.reserve(names.size());
      for (const std::string& n : names) {
        auto [it, fresh] = by_upper.try_emplace(upper_name(n), n);
        if (!fresh && name_less(n, it->second)) it->second = n;
      }
    }
    auto it = by_upper.find(upper_name(name));
    if (it == by_upper.end()) return std::nullopt;
    return it->second;
  }
};

// Locks on the open file description where the kernel has them, so that two
// File objects of one process exclude each other like two processes do and
// closing one File cannot drop the locks of another. Older kernels fall back
// to the per-process locks, which two File objects of one process share.
bool set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length, bool wait) {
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
    fl.l_pid = 0;
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EINVAL) return false;
    break;
  }
#endif
  for (;;) {
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// What errno says of a failed call, in the terms of the messages;
// `otherwise` for any other reason.
FileFault fault_of(int err, FileFault otherwise = FileFault::unknown) {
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

class HostFile : public File {
 public:
  // `opened_as` is the path the program gave, `host` the host path it led
  // to and `st` the file's own status when it was opened; `fault` is the
  // file system's, where failures are noted.
  // `size` is the size it is known to have at least.
  HostFile(int fd, std::string_view opened_as, std::string host, const struct stat& st,
           std::uint64_t size, std::shared_ptr<FileFault> fault)
      : fd_(fd),
        opened_as_(opened_as),
        host_(std::move(host)),
        dev_(st.st_dev),
        ino_(st.st_ino),
        known_size_(size),
        fault_(std::move(fault)) {}
  ~HostFile() override { ::close(fd_); }

  std::string read(std::size_t n) override {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_, out.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  bool write(std::string_view bytes) override {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return false;
    const std::uint64_t end = static_cast<std::uint64_t>(at) + bytes.size();
    // A write inside the part of the file known to be there (a record
    // changed in place) adds nothing that a failure would have to take
    // back; the system's files only grow while open, replacements being
    // renames, so that part stays there.
    if (end <= known_size_) {
      if (write_all(fd_, bytes)) return true;
      *fault_ = fault_of(errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (write_all(fd_, bytes)) {
      known_size_ = std::max<std::uint64_t>(end, static_cast<std::uint64_t>(st.st_size));
      return true;
    }
    *fault_ = fault_of(errno);
    // What the write added beyond the former end goes again.
    if (::ftruncate(fd_, st.st_size) == 0) ::lseek(fd_, at, SEEK_SET);
    return false;
  }
  bool seek(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }
  std::uint64_t tell() override {
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    return p < 0 ? 0 : static_cast<std::uint64_t>(p);
  }
  std::uint64_t size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    known_size_ = std::max<std::uint64_t>(known_size_, static_cast<std::uint64_t>(st.st_size));
    return static_cast<std::uint64_t>(st.st_size);
  }
  // One write() on a descriptor in append mode: the kernel places it at the
  // end as a whole, so appends of other processes never land inside it. A
  // short write (the disk is full) is taken back: the file is cut to where
  // the bytes began, unless something was appended after them meanwhile.
  bool append(std::string_view bytes) override {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return false;
    if (!(flags & O_APPEND) && ::fcntl(fd_, F_SETFL, flags | O_APPEND) < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *fault_ = n < 0 ? fault_of(errno) : FileFault::full;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!ok && done > 0) {
      struct stat st {};
      off_t end = ::lseek(fd_, 0, SEEK_CUR);
      if (end >= static_cast<off_t>(done) && ::fstat(fd_, &st) == 0 && st.st_size == end &&
          ::ftruncate(fd_, end - static_cast<off_t>(done)) != 0) {
        // The part stays: nothing more can be done, and the append is
        // reported failed either way.
      }
    }
    if (!(flags & O_APPEND)) ::fcntl(fd_, F_SETFL, flags);
    return ok;
  }
  bool lock(std::uint64_t offset, std::uint64_t length) override {
    return set_lock(fd_, F_WRLCK, offset, length, true);
  }
  int fd() const { return fd_; }
  // True while the host path this file was opened at leads to it; nothing
  // when `path` is not the one it was opened by.
  std::optional<bool> still_at(std::string_view path) const {
    if (path != opened_as_) return std::nullopt;
    struct stat named {};
    return ::stat(host_.c_str(), &named) == 0 && named.st_dev == dev_ && named.st_ino == ino_;
  }
  void unlock(std::uint64_t offset, std::uint64_t length) override {
    set_lock(fd_, F_UNLCK, offset, length, false);
  }

 private:
  int fd_;
  std::string opened_as_, host_;
  dev_t dev_;
  ino_t ino_;
  std::uint64_t known_size_;  // the file has at least this many bytes
  std::shared_ptr<FileFault> fault_;
};

bool is_regular(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits "C:\DIR\*.ZIP" into its directory part ("C:\DIR\", possibly empty
// or just a drive) and its name pattern.
void split_pattern(std::string_view pattern, std::string_view* dir, std::string_view* name) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    *dir = pattern.substr(0, cut + 1);
    *name = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    *dir = pattern.substr(0, 2);
    *name = pattern.substr(2);
  } else {
    *dir = {};
    *name = pattern;
  }
}

// The temporary names of replacements. A file that is to become NAME is
// written as ".NAME.tmp1" to ".NAME.tmp8" in NAME's directory (the first of
// them that is free) and renamed over NAME once complete; an old file of one
// name about to be renamed over is first given a second name, ".NAME.old1"
// to ".NAME.old8", and that name is removed once the replacement is done,
// so that the rename frees nothing and the run does not wait for the file
// system to hand the old file's blocks back (a `discard` mount passes them
// to the device at once). While a run has such names in a directory it
// holds a shared fcntl lock on the first byte of the directory's lock file,
// ".veskalin.lock", which a cluster file system's lock manager carries to
// every client as it does not flock on a directory. So a run that gets
// that lock exclusively knows that every such name in the directory is left
// from a run stopped part-way, and may remove it. A run that cannot take
// the lock, or finds every one of the eight names taken, uses a random name
// instead (".NAME.XXXXXX"), which no run takes for a leftover.
//
// The lock file's first 8 bytes count the runs that took the shared lock
// and have not yet given it back in order (little-endian); one that a run
// stopped part-way left above 0 tells the next run to read the directory
// for what it left. With the count at 0 nothing is left, and no name is
// looked for. A lock file without a count (just made, or made by hand)
// says nothing: the directory is read.
//
// On a kernel without locks per open file description (before Linux 3.15)
// the locks of one process merge, so that closing one descriptor of the
// lock file gives up all of the process's locks on it; separate runs still
// exclude each other while each has one replacement going.
constexpr int temp_slots = 8;
constexpr std::uint64_t hold_byte = 0, count_byte = 1;

std::string temp_slot_name(const std::string& base, int slot) {
  return "." + base + ".tmp" + std::to_string(slot);
}

std::string side_slot_name(const std::string& base, int slot) {
  return "." + base + ".old" + std::to_string(slot);
}

// The NAME of a temporary or second name of NAME (".NAME.tmpN" or
// ".NAME.oldN", N from 1 to 8); empty for any other name.
std::string_view leftover_base(std::string_view name) {
  if (name.size() < 7 || name[0] != '.' || name.back() < '1' || name.back() > '0' + temp_slots)
    return {};
  const std::string_view stem = name.substr(0, name.size() - 1);
  if (!stem.ends_with(".tmp") && !stem.ends_with(".old")) return {};
  return name.substr(1, name.size() - 6);
}

bool is_side_name(std::string_view name) {
  return !leftover_base(name).empty() && name.substr(name.size() - 5, 4) == ".old";
}

// The directory's lock file, made when missing; -1 when it cannot be had
// for reading and writing.
int open_lock_file(const std::string& dir) {
  const std::string path = join(dir, directory_lock_file);
  if (path.size() >= PATH_MAX) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st {};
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

// Takes a lock that its holder keeps only for a moment (the count's, for a
// read and a write; the clearing's, for a look at the count). One not had
// within some 50 ms is held by a run that is stopped (^Z, a debugger), and
// the caller goes without it rather than wait for that run: a replacement
// then uses a random temporary name, and a count not lowered only makes
// the next run look at the directory.
bool lock_briefly(int fd, short type, std::uint64_t byte) {
  for (int tries = 0; tries < 50; ++tries) {
    if (set_lock(fd, type, byte, 1, false)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    ::usleep(1000);
  }
  return false;
}

// One more or one fewer run in the count, under the lock of its own byte.
// A count not there yet starts from 1, for what runs of before may have
// left.
bool add_to_count(int fd, bool more) {
  if (!lock_briefly(fd, F_WRLCK, count_byte)) return false;
  std::uint64_t n = read_count(fd).value_or(1);
  n = more ? n + 1 : n > 0 ? n - 1 : 0;
  const bool ok = write_count(fd, n);
  set_lock(fd, F_UNLCK, count_byte, 1, false);
  return ok;
}

// The shared lock on a directory's lock file, held from before a temporary
// or second name is made in it until that name is renamed or removed.
class DirHold {
 public:
  explicit DirHold(const std::string& dir) : fd_(open_lock_file(dir)) {
    held_ = fd_ >= 0 && lock_briefly(fd_, F_RDLCK, hold_byte) && add_to_count(fd_, true);
  }
  ~DirHold() {
    if (held_) add_to_count(fd_, false);
    if (fd_ >= 0) ::close(fd_);
  }
  DirHold(DirHold&& other) noexcept : fd_(other.fd_), held_(other.held_) {
    other.fd_ = -1;
    other.held_ = false;
  }
  DirHold(const DirHold&) = delete;
  DirHold& operator=(const DirHold&) = delete;
  DirHold& operator=(DirHold&&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Removes second names of old files off the critical path: helper threads
// unlink each, then give back the hold it was made under; the last are
// removed before the object goes. A few threads, as a file system that
// hands freed blocks to the device waits for it on each removal, and the
// device takes several at once.
class Reaper {
 public:
  Reaper() = default;
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void remove(std::vector<std::string> paths, DirHold hold) {
    {
      std::lock_guard<std::mutex> lock(m_);
      queue_.push_back(Job{std::move(paths), std::move(hold)});
      if (idle_ == 0 && threads_.size() < max_threads) threads_.emplace_back([this] { run(); });
    }
    cv_.notify_one();
  }

 private:
  static constexpr std::size_t max_threads = 4;

  struct Job {
    std::vector<std::string> paths;
    DirHold hold;
  };

  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      for (const std::string& p : job.paths) ::unlink(p.c_str());
      { DirHold done = std::move(job.hold); }
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// Counts the changes of the process's current directory made through any
// HostFileSystem, so that each one knows when its own record of it is old.
unsigned directory_changes = 0;

struct HostFileSystem::Impl {
  DriveMap drives;
  std::function<void(const std::string&)> report;
  std::array<bool, 26> reported{};
  std::array<std::string, 26> drive_dir;  // remembered directory of each drive
  // Host paths whose replacements' leftovers this run has cleared, and
  // directories in which no run left anything.
  std::unordered_set<std::string> cleared, clean_dirs;
  // What stopped runs left in a directory, as its one reading this run
  // found it, less what has been removed since.
  std::unordered_map<std::string, std::vector<std::string>> leftovers;

  // A mapped drive's root as last resolved: its real path and the directory
  // it is. It is resolved again only when the mapping no longer leads to
  // that directory, or its real path no longer names it.
  struct Root {
    bool known = false;
    std::string real;
    struct stat st {};
  };
  std::array<Root, 26> roots;

  // The current directory: its real path and the directory it is, taken
  // when this object changes it (or first needs it), and taken again from
  // the system when the path no longer names that directory (renamed, or
  // replaced by a link) or another HostFileSystem has changed it.
  bool cwd_known = false;
  std::string cwd_path;
  struct stat cwd_st {};
  unsigned cwd_change = 0;

  // The directory a tool works in (work_in): its path as parsed, whether
  // it was a host path, its real path, the root of its drive ("" for
  // none), the directory open, and the count of directory changes when it
  // was found (a relative path means another directory after a change).
  struct WorkDir {
    DosPath path;
    bool host_text = false;
    std::string host, root;
    int fd = -1;
    struct stat st {};
    unsigned cwd_change = 0;
  };
  WorkDir work;
  bool work_still_named() const {
    struct stat st {};
    return ::lstat(work.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && same_file(st, work.st);
  }
  ~Impl() {
    if (work.fd >= 0) ::close(work.fd);
  }
  // True when `p` (parsed from `text`) is the work directory or one name in it.
  bool in_work(const DosPath& p, std::string_view text) const {
    const std::size_t n = work.path.parts.size();
    if (work.fd < 0 || work.cwd_change != directory_changes || p.drive != work.path.drive ||
        p.absolute != work.path.absolute || (text[0] == '/') != work.host_text ||
        (p.parts.size() != n && p.parts.size() != n + 1))
      return false;
    for (std::size_t i = 0; i < n; ++i)
      if (p.parts[i] != work.path.parts[i]) return false;
    return p.parts.size() == n || (p.parts.back() != "." && p.parts.back() != "..");
  }
  std::optional<std::string> resolve_in_work(const DosPath& p, bool for_create,
                                             std::string* root_out);
  // Opens a resolved host path; one in the work directory relative to it.
  int open_resolved(const std::string& host, int flags) const {
    const std::size_t n = work.host.size();
    if (work.fd >= 0 && host.size() > n + 1 && host.compare(0, n, work.host) == 0 &&
        host[n] == '/' && host.find('/', n + 1) == std::string::npos)
      return ::openat(work.fd, host.c_str() + n + 1, flags, 0666);
    return ::open(host.c_str(), flags, 0666);
  }

  // The last few directories listed, for case-insensitive matches.
  static constexpr std::size_t kept_listings = 4;
  std::vector<Listing> listings;

  // The real host directory of a drive's root; nothing when unmapped.
  const std::string* root(char letter) {
    const std::string* host = drives.find(letter);
    if (!host) {
      if (!reported[letter - 'A'] && report) {
        reported[letter - 'A'] = true;
        report(std::string("Drive ") + letter + ": is not mapped (set VESKALIN_DRIVE_" + letter +
               " to a directory)");
      }
      reported[letter - 'A'] = true;
      return nullptr;
    }
    Root& r = roots[letter - 'A'];
    if (r.known) {
      struct stat st {
      }, real_st{};
      if (::stat(host->c_str(), &st) == 0 && same_file(st, r.st) &&
          (*host == r.real || (::lstat(r.real.c_str(), &real_st) == 0 && S_ISDIR(real_st.st_mode) &&
                               same_file(real_st, r.st))))
        return &r.real;
      r.known = false;
    }
    std::optional<std::string> real = real_path(*host);
    if (!real || ::stat(real->c_str(), &r.st) != 0 || !S_ISDIR(r.st.st_mode)) return nullptr;
    r.real = std::move(*real);
    r.known = true;
    return &r.real;
  }

  // The drive whose root holds `host` (longest root wins), or 0.
  char drive_of(const std::string& host, std::string* root_out) {
    char best = 0;
    std::string best_root;
    for (int i = 0; i < 26; ++i) {
      if (drives.host[i].empty()) continue;
      const std::string* r = root(static_cast<char>('A' + i));
      if (r && inside(host, *r) && (best == 0 || r->size() > best_root.size())) {
        best = static_cast<char>('A' + i);
        best_root = *r;
      }
    }
    if (root_out) *root_out = best_root;
    return best;
  }

  // The real path of the current directory.
  const std::string* cwd() {
    if (cwd_known && cwd_change == directory_changes) {
      struct stat st {};
      if (::lstat(cwd_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && same_file(st, cwd_st))
        return &cwd_path;
    }
    std::optional<std::string> now = current_host_dir();
    cwd_known = now && ::stat(now->c_str(), &cwd_st) == 0;
    if (!cwd_known) return nullptr;
    cwd_path = std::move(*now);
    cwd_change = directory_changes;
    return &cwd_path;
  }

  // Changes the process's directory to `real` (a real path).
  bool enter(const std::string& real) {
    if (::chdir(real.c_str()) != 0) return false;
    ++directory_changes;
    cwd_known = false;
    cwd();
    return true;
  }

  // Where the walk of `path` (parsed as `p`) starts, and the real root of
  // the drive it is confined to ("" for none); false when there is none.
  bool walk_start(const DosPath& p, std::string_view path, std::string* root, std::string* cur);
  // With `by_fd` the caller reaches a name in the work directory only
  // through open_resolved and the lstat kept in `found`, relative to the
  // directory found by work_in; any other use of the path text is made
  // only while the directory's path still names that directory.
  std::optional<std::string> resolve(std::string_view path, bool for_create, std::string* root_out,
                                     bool by_fd = false);
  // The lstat of what the last resolve found, when its last step looked at
  // an existing entry that is no link (for a caller that needs its type).
  bool found_known = false;
  struct stat found {};
  std::vector<FoundFile> scan(std::string_view pattern, bool with_sizes);
  std::optional<std::string> match_entry(const std::string& dir, std::string_view name);
  // The directory `dir` opened, and its entry `name` as it stands there
  // (spelled as the directory has it) with its own lstat; false when there
  // is no such entry. *dfd is left open for the caller, or -1.
  bool open_entry(std::string_view dir, std::string_view name, int* dfd, std::string* spelled,
                  struct stat* st);
  void keep_listing(Listing listing);
  void clear_leftovers(const std::string& dir, const std::string& base);
  // Replacements at resolved host paths: the new file made by `fill`.
  using Fill = std::function<bool(int fd)>;
  using Flush = FileSystem::Flush;
  using Put = FileSystem::Put;
  bool replace_whole(const std::string& host, const Fill& fill, Flush flush);
  // `before_rename`, when given, runs once the new file is complete, and
  // the file is replaced only when it succeeds.
  bool replace_host(const std::string& host, const Fill& fill, Flush flush, const DirHold& hold,
                    std::vector<std::string>& sides,
                    const std::function<bool()>& before_rename = nullptr);
  FileSystem::BackupResult replace_backed_up(const std::string& host, const std::string& bak,
                                             const struct stat& st,
                                             const std::function<bool(const Put&)>& fill,
                                             Flush flush, const DirHold& hold,
                                             std::vector<std::string>& sides);
  // Hands the second names a replacement made, and the hold they were made
  // under, to the reaper; with none, the hold is given back now.
  void finish(std::vector<std::string> sides, DirHold&& hold);

  // The directory a drive-relative path starts from.
  std::string drive_base(char letter, const std::string& root) {
    const std::string* now = cwd();
    std::string cwd_root;
    if (now && drive_of(*now, &cwd_root) == letter && cwd_root == root) return *now;
    // The remembered directory is taken where it really is now (a link may
    // have been put in its place), as resolve counts on a real start.
    const std::string& d = drive_dir[letter - 'A'];
    if (d.empty()) return root;
    std::optional<std::string> r = real_path(d);
    if (r && inside(*r, root) && is_dir(*r)) return *r;
    return root;
  }

  Reaper reaper;
};

// The entry of `dir` whose name equals `name` ignoring letter case; the
// first in name order when several do. A listing of the directory kept from
// earlier in the run answers while the directory is unchanged.
std::optional<std::string> HostFileSystem::Impl::match_entry(const std::string& dir,
                                                             std::string_view name) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  for (Listing& l : listings)
    if (l.dir == dir && same_file(l.st, st) && same_time(l.st.st_ctim, st.st_ctim))
      return l.match(name);
  const struct timespec listed_at = coarse_now();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  Listing l;
  if (::fstat(::dirfd(d), &l.st) != 0) l.st = st;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") l.names.emplace_back(n);
  }
  ::closedir(d);
  l.dir = dir;
  std::optional<std::string> m = l.match(name);
  if (settled(l.st.st_ctim, listed_at)) keep_listing(std::move(l));
  return m;
}

void HostFileSystem::Impl::keep_listing(Listing listing) {
  std::erase_if(listings, [&](const Listing& l) { return l.dir == listing.dir; });
  if (listings.size() >= kept_listings) listings.erase(listings.begin());
  listings.push_back(std::move(listing));
}

HostFileSystem::HostFileSystem(DriveMap drives, std::function<void(const std::string&)> report)
    : impl_(std::make_unique<Impl>()) {
  // read_file gives every file a buffer of its own, and the programs read a
  // whole file base one file after another. By default the allocator maps
  // a buffer of a hundred KB or more afresh for each file and hands it back
  // when it is freed, so every 4 KiB read costs a page fault (VESKSET over
  // 2,000,000 entries took 57,000 of them, half its system time). Kept in
  // the heap, the memory of one file serves the next.
  static const bool tuned = [] {
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)tuned;
  impl_->drives = std::move(drives);
  impl_->report = std::move(report);
}

HostFileSystem::~HostFileSystem() = default;

std::optional<std::string> HostFileSystem::resolve(std::string_view path, bool for_create) const {
  return impl_->resolve(path, for_create, nullptr);
}

bool HostFileSystem::Impl::walk_start(const DosPath& p, std::string_view path, std::string* root,
                                      std::string* cur) {
  if (p.drive) {
    const std::string* r = this->root(p.drive);
    if (!r) return false;
    *root = *r;
    *cur = p.absolute ? *root : drive_base(p.drive, *root);
  } else if (path[0] == '/') {
    cur->assign(1, '/');  // a host path, as it stands
  } else {
    const std::string* now = cwd();
    if (!now) return false;
    std::string cwd_root;
    if (drive_of(*now, &cwd_root)) {
      // Names relative to, or rooted at, the current drive stay on it.
      *root = cwd_root;
      *cur = p.absolute ? *root : *now;
    } else {
      *cur = p.absolute ? "/" : *now;
    }
  }
  return true;
}

// Walks the path one component at a time from its starting directory; every
// step is a real path, so ".." and links are judged against the real root.
std::optional<std::string> HostFileSystem::Impl::resolve(std::string_view path, bool for_create,
                                                         std::string* root_out, bool by_fd) {
  found_known = false;
  DosPath p = parse_dos_path(path);
  if (!p.ok) return std::nullopt;
  if (in_work(p, path)) {
    if (by_fd || work_still_named()) return resolve_in_work(p, for_create, root_out);
    // The directory was moved, or something else put in its place: the
    // path is walked again, and so is every later one.
    ::close(work.fd);
    work = WorkDir{};
  }
  Impl& im = *this;

  std::string root;  // confinement: the real root of the drive, or "" for none
  std::string cur;
  if (!walk_start(p, path, &root, &cur)) return std::nullopt;

  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    const std::string& part = p.parts[i];
    const bool last = i + 1 == p.parts.size();
    if (part == ".") continue;
    if (part == "..") {
      if (cur != "/" && cur != root) cur = parent_of(cur);
      continue;
    }
    std::string candidate = join(cur, part);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      std::optional<std::string> m = im.match_entry(cur, part);
      if (!m) {
        if (last && for_create) {
          if (candidate.size() >= PATH_MAX) return std::nullopt;
          return candidate;
        }
        return std::nullopt;
      }
      candidate = join(cur, *m);
      if (::lstat(candidate.c_str(), &st) != 0) return std::nullopt;
    }
    // `cur` is a real path, so a name in it that is no link is one too; only
    // a link is followed to where it really leads.
    if (S_ISLNK(st.st_mode)) {
      std::optional<std::string> r = real_path(candidate);
      if (!r) return std::nullopt;  // a dangling link
      candidate = std::move(*r);
    }
    if (!root.empty() && !inside(candidate, root)) return std::nullopt;
    cur = std::move(candidate);
    found_known = last && !S_ISLNK(st.st_mode);
    if (found_known) found = st;
  }
  if (root_out) *root_out = root;
  return cur;
}

// The last step of resolve from the work directory, which work_in resolved:
// the name looked up there as resolve looks up each step.
std::optional<std::string> HostFileSystem::Impl::resolve_in_work(const DosPath& p, bool for_create,
                                                                 std::string* root_out) {
  if (root_out) *root_out = work.root;
  if (p.parts.size() == work.path.parts.size()) return work.host;
  const std::string& part = p.parts.back();
  std::string candidate = join(work.host, part);
  struct stat st {};
  if (::fstatat(work.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::nullopt;
    std::optional<std::string> m = match_entry(work.host, part);
    if (!m) {
      if (for_create && candidate.size() < PATH_MAX) return candidate;
      return std::nullopt;
    }
    candidate = join(work.host, *m);
    if (::fstatat(work.fd, m->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) {
    std::optional<std::string> r = real_path(candidate);
    if (!r) return std::nullopt;
    candidate = std::move(*r);
  }
  if (!work.root.empty() && !inside(candidate, work.root)) return std::nullopt;
  found_known = !S_ISLNK(st.st_mode);
  if (found_known) found = st;
  return candidate;
}

void HostFileSystem::work_in(std::string_view dir) {
  Impl::WorkDir& w = impl_->work;
  if (w.fd >= 0) ::close(w.fd);
  w = Impl::WorkDir{};
  DosPath p = parse_dos_path(dir);
  // A drive's own current directory ("C:AREA") is not followed here.
  if (!p.ok || (p.drive && !p.absolute)) return;
  std::string root;
  std::optional<std::string> host = impl_->resolve(dir, false, &root);
  if (!host) return;
  const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &w.st) != 0) {
    ::close(fd);
    return;
  }
  w.path = std::move(p);
  w.host_text = dir[0] == '/';
  w.host = std::move(*host);
  w.root = std::move(root);
  w.fd = fd;
  w.cwd_change = directory_changes;
}

std::unique_ptr<File> HostFileSystem::open(std::string_view path, OpenMode mode) {
  const bool creating = mode == OpenMode::create || mode == OpenMode::append;
  std::optional<std::string> host = impl_->resolve(path, creating, nullptr, true);
  if (!host) {
    note_fault(fault_of(errno, FileFault::missing));
    return nullptr;
  }
  // What the walk found at the last step, a moment ago: an ordinary file
  // needs no second look once open.
  const bool seen = impl_->found_known && S_ISREG(impl_->found.st_mode);
  struct stat st = impl_->found;
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read:
      flags |= O_RDONLY;
      break;
    case OpenMode::update:
      flags |= O_RDWR;
      break;
    case OpenMode::create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::append:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      break;
  }
  int fd;
  do {
    fd = impl_->open_resolved(*host, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && mode == OpenMode::append && errno == EACCES)
    fd = ::open(host->c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666);
  if (fd < 0) {
    note_fault(fault_of(errno));
    return nullptr;
  }
  if (!seen && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  const std::uint64_t size = mode == OpenMode::create ? 0 : static_cast<std::uint64_t>(st.st_size);
  return std::make_unique<HostFile>(fd, path, std::move(*host), st, size, fault_slot());
}

std::optional<std::string> HostFileSystem::read_file(std::string_view path) {
  std::optional<std::string> host = impl_->resolve(path, false, nullptr, true);
  if (!host) {
    note_fault(fault_of(errno, FileFault::missing));
    return std::nullopt;
  }
  // The size the walk saw a moment ago serves for the buffer (a directory
  // put in the file's place since then gives a read error, as below).
  const bool seen = impl_->found_known && S_ISREG(impl_->found.st_mode);
  struct stat st = impl_->found;
  int fd;
  do {
    fd = impl_->open_resolved(*host, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    note_fault(fault_of(errno));
    return std::nullopt;
  }
  if (!seen && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return std::nullopt;
  }
  // Read straight into one buffer the size the file has now (plus room to
  // see its end); a file that grows meanwhile is read on to its new end.
  std::string out(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
  std::size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (!ok) note_fault(fault_of(errno));
  ::close(fd);
  if (!ok) return std::nullopt;
  out.resize(got);
  return out;
}

namespace {

// A new temporary file in `dir` for `base`, open for writing, its name in
// *name: the first free slot while the directory is held, else a random name.
int create_temp(const std::string& dir, const std::string& base, const DirHold& hold,
                std::string* name) {
  for (int slot = 1; hold.held() && slot <= temp_slots; ++slot) {
    *name = join(dir, temp_slot_name(base, slot));
    if (name->size() >= PATH_MAX) return -1;
    int fd;
    do {
      fd = ::open(name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  *name = join(dir, "." + base + ".XXXXXX");
  if (name->size() >= PATH_MAX) return -1;
  return ::mkstemp(name->data());
}

// A new name for the existing file `host` in `dir`; nothing when the file
// system has no links (or no more of them).
std::optional<std::string> link_to_temp(const std::string& host, const std::string& dir,
                                        const std::string& base, const DirHold& hold) {
  for (int slot = 1; hold.held() && slot <= temp_slots; ++slot) {
    std::string tmp = join(dir, temp_slot_name(base, slot));
    if (tmp.size() >= PATH_MAX) return std::nullopt;
    if (::link(host.c_str(), tmp.c_str()) == 0) return tmp;
    if (errno != EEXIST) return std::nullopt;
  }
  // A random name, made of the process id and a count so that no file has
  // to be created to find a free one; one left over by an earlier process
  // of the same id is stepped over.
  static unsigned count = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::string tmp =
        join(dir, "." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(++count));
    if (tmp.size() >= PATH_MAX) return std::nullopt;
    if (::link(host.c_str(), tmp.c_str()) == 0) return tmp;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A temporary copy of the file `host` in `dir`, with permissions `mode`;
// not flushed to disk.
std::optional<std::string> copy_to_temp(const std::string& host, mode_t mode,
                                        const std::string& dir, const std::string& base,
                                        const DirHold& hold) {
  int in = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::nullopt;
  std::string tmp;
  int out = create_temp(dir, base, hold, &tmp);
  if (out < 0) {
    ::close(in);
    return std::nullopt;
  }
  bool ok = ::fchmod(out, mode) == 0;
  std::string buf(1 << 16, '\0');
  while (ok) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  const int err = errno;
  ::close(in);
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;
    return std::nullopt;
  }
  return tmp;
}

// Renames `from` over `target` (in `dir`; `target_st` its stat, st_nlink 0
// when there is none). With `by_system`, an old target of one name, which
// the rename would free, is first given a second name, put in `sides` for
// removal off the critical path: the file is whole under one name or the
// other at every moment.
bool rename_over(const std::string& from, const std::string& target, const struct stat& target_st,
                 const std::string& dir, FileSystem::Flush flush, const DirHold& hold,
                 std::vector<std::string>& sides) {
  if (flush == FileSystem::Flush::by_system && hold.held() && S_ISREG(target_st.st_mode) &&
      target_st.st_nlink == 1) {
    const std::string base = target.substr(target.rfind('/') + 1);
    for (int slot = 1; slot <= temp_slots; ++slot) {
      std::string side = join(dir, side_slot_name(base, slot));
      if (side.size() >= PATH_MAX) break;
      if (::link(target.c_str(), side.c_str()) == 0) {
        sides.push_back(std::move(side));
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  return ::rename(from.c_str(), target.c_str()) == 0;
}

// The names in `dir` that replacements may leave (leftover_base).
std::vector<std::string> list_leftovers(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] == '.' && !leftover_base(e->d_name).empty()) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

}  // namespace

// Removes what stopped runs left in `dir` for `base`, when no run has a
// temporary name there now (the lock file's lock is free). A directory
// whose count says that no run was stopped there is not read at all; one
// that may hold leftovers is read once a run, and its count goes back to 0
// once they are all gone.
void HostFileSystem::Impl::clear_leftovers(const std::string& dir, const std::string& base) {
  std::string key = join(dir, base);
  if (clean_dirs.contains(dir) || cleared.contains(key)) return;
  const int fd = open_lock_file(dir);
  if (fd < 0) return;
  if (!set_lock(fd, F_WRLCK, hold_byte, 1, false)) {
    ::close(fd);
    return;
  }
  const std::optional<std::uint64_t> count = read_count(fd);
  if (count == std::uint64_t{0}) {
    clean_dirs.insert(dir);
    ::close(fd);
    return;
  }
  auto found = leftovers.find(dir);
  if (found == leftovers.end()) found = leftovers.emplace(dir, list_leftovers(dir)).first;
  std::vector<std::string>& names = found->second;
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::erase_if(names, [&](const std::string& name) {
    // A second name is only ever an old file's extra name, whatever file it
    // was made for: it goes with the first clearing. A temporary file goes
    // when its own file is replaced.
    if (leftover_base(name) != base && !is_side_name(name)) return false;
    // Only an ordinary file is a replacement's; a directory or a link of
    // that name stays.
    struct stat st {};
    if (dfd >= 0 && ::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      ::unlinkat(dfd, name.c_str(), 0);
    return true;
  });
  if (dfd >= 0) ::close(dfd);
  cleared.insert(std::move(key));
  if (names.empty() && write_count(fd, 0)) {
    clean_dirs.insert(dir);
    leftovers.erase(found);
  }
  ::close(fd);
}

void HostFileSystem::clear_leftovers(std::string_view path) {
  if (std::optional<std::string> host = resolve(path, true))
    impl_->clear_leftovers(parent_of(*host), host->substr(host->rfind('/') + 1));
}

bool HostFileSystem::do_replace_file(std::string_view path, std::string_view contents,
                                     Flush flush) {
  std::optional<std::string> host = resolve(path, true);
  if (!host) return false;
  if (impl_->replace_whole(
          *host, [&](int fd) { return write_all(fd, contents); }, flush))
    return true;
  note_fault(fault_of(errno));
  return false;
}

bool HostFileSystem::do_replace_file_from(std::string_view path, File& source, std::uint64_t length,
                                          Flush flush) {
  std::optional<std::string> host = resolve(path, true);
  if (!host) return false;
  if (impl_->replace_whole(
          *host,
          [&](int fd) {
            for (std::uint64_t left = length; left > 0;) {
              std::string part = source.read(
                  static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{1} << 16)));
              if (part.empty() || !write_all(fd, part)) return false;
              left -= part.size();
            }
            return true;
          },
          flush))
    return true;
  note_fault(fault_of(errno));
  return false;
}

bool HostFileSystem::Impl::replace_whole(const std::string& host, const Fill& fill, Flush flush) {
  if (is_dir(host)) return false;
  const std::string dir = parent_of(host);
  clear_leftovers(dir, host.substr(host.rfind('/') + 1));
  DirHold hold(dir);
  std::vector<std::string> sides;
  const bool ok = replace_host(host, fill, flush, hold, sides);
  const int err = errno;  // the failure's, for the caller
  finish(std::move(sides), std::move(hold));
  errno = err;
  return ok;
}

void HostFileSystem::Impl::finish(std::vector<std::string> sides, DirHold&& hold) {
  if (!sides.empty()) reaper.remove(std::move(sides), std::move(hold));
}

bool HostFileSystem::Impl::replace_host(const std::string& host, const Fill& fill, Flush flush,
                                        const DirHold& hold, std::vector<std::string>& sides,
                                        const std::function<bool()>& before_rename) {
  if (is_dir(host)) return false;
  const std::string dir = parent_of(host);
  std::string base = host.substr(host.rfind('/') + 1);
  std::string tmp;
  int fd = create_temp(dir, base, hold, &tmp);
  if (fd < 0) return false;
  // The new file gets the old one's permissions, or those of a newly created file.
  struct stat st {};
  mode_t mode;
  if (::stat(host.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    st = {};
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool to_disk = flush == Flush::to_disk;
  bool ok = ::fchmod(fd, mode) == 0;
  try {
    ok = ok && fill(fd) && (!to_disk || ::fsync(fd) == 0);
  } catch (...) {  // out of memory while the new contents were made
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ok = ::close(fd) == 0 && ok;
  if (ok && before_rename) {
    // The back-up made now may have given the old file a second name.
    ok = before_rename();
    if (ok && ::lstat(host.c_str(), &st) != 0) st = {};
  }
  if (ok) ok = rename_over(tmp, host, st, dir, flush, hold, sides);
  if (!ok) {
    const int err = errno;  // the failure's, for the caller
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  if (!to_disk) return true;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

FileSystem::BackupResult HostFileSystem::do_replace_with_backup(std::string_view path,
                                                                std::string_view backup,
                                                                std::string_view contents,
                                                                Flush flush) {
  return replace_with_backup_from(
      path, backup, [&](const Put& put) { return put(contents); }, flush);
}

FileSystem::BackupResult HostFileSystem::do_replace_with_backup_from(
    std::string_view path, std::string_view backup, const std::function<bool(const Put&)>& fill,
    Flush flush) {
  std::optional<std::string> host = resolve(path, false);
  std::optional<std::string> bak = resolve(backup, true);
  struct stat st {};
  if (!host || !bak || *bak == *host || is_dir(*bak) || ::stat(host->c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return BackupResult::no_backup;
  const std::string dir = parent_of(*bak);
  impl_->clear_leftovers(dir, bak->substr(bak->rfind('/') + 1));
  impl_->clear_leftovers(parent_of(*host), host->substr(host->rfind('/') + 1));
  DirHold hold(dir);
  std::vector<std::string> sides;
  const BackupResult result = impl_->replace_backed_up(*host, *bak, st, fill, flush, hold, sides);
  const int err = errno;
  impl_->finish(std::move(sides), std::move(hold));
  if (result != BackupResult::done) note_fault(fault_of(err));
  return result;
}

FileSystem::BackupResult HostFileSystem::Impl::replace_backed_up(
    const std::string& host, const std::string& bak, const struct stat& st,
    const std::function<bool(const Put&)>& fill, Flush flush, const DirHold& hold,
    std::vector<std::string>& sides) {
  const std::string dir = parent_of(bak), base = bak.substr(bak.rfind('/') + 1);
  const mode_t mode = st.st_mode & 07777;
  // The back-up is made once the new file is complete, just before it is
  // renamed over the old one: a disk too full for the new contents leaves
  // both files as they were. The old file itself becomes the back-up: a
  // second name for it, renamed over the back-up, writes no bytes, and once
  // the file is replaced the back-up's is its only name. A file that has
  // other names already is copied instead, so the back-up never shares its
  // bytes with anything.
  bool tried = false, backed_up = false, linked = false;
  auto make_backup = [&] {
    tried = true;
    std::optional<std::string> tmp;
    linked = st.st_nlink == 1 && (tmp = link_to_temp(host, dir, base, hold));
    if (!linked) tmp = copy_to_temp(host, mode, dir, base, hold);
    if (!tmp) return false;
    struct stat old_bak {};
    if (::lstat(bak.c_str(), &old_bak) != 0) old_bak = {};
    if (!rename_over(*tmp, bak, old_bak, dir, flush, hold, sides)) {
      const int err = errno;
      ::unlink(tmp->c_str());
      errno = err;
      return false;
    }
    return backed_up = true;
  };
  // The directory is flushed (with to_disk) by replace_host, after both
  // renames.
  if (replace_host(
          host,
          [&](int fd) { return fill([&](std::string_view part) { return write_all(fd, part); }); },
          flush, hold, sides, make_backup))
    return BackupResult::done;
  if (!tried) return BackupResult::not_written;
  if (!backed_up) return BackupResult::no_backup;

  // The new file could not be renamed over the old one, which stays; a
  // back-up that is the same file would change with it, so it becomes a
  // copy of its own, or goes (the file keeps its bytes under its own name).
  if (linked) {
    const int err = errno;
    std::optional<std::string> tmp = copy_to_temp(host, mode, dir, base, hold);
    if (!tmp || ::rename(tmp->c_str(), bak.c_str()) != 0) {
      if (tmp) ::unlink(tmp->c_str());
      ::unlink(bak.c_str());
      errno = err;
      return BackupResult::no_backup;
    }
    errno = err;
  }
  return BackupResult::not_replaced;
}

namespace {

// A claim: an flock on the claimed file's open file description, which
// the programs started while it is held share through the inherited
// descriptor. The kernel lets it go once the last of them has closed it.
class HostClaim : public Claim {
 public:
  explicit HostClaim(int fd) : fd_(fd) {}
  ~HostClaim() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Claim> HostFileSystem::claim_new(std::string_view path) {
  std::optional<std::string> host = resolve(path, true);
  if (!host) return nullptr;
  // The file is made and locked under a name of its own first, then linked
  // to its name: under that name it is never seen unlocked, so no one takes
  // a claim being made for one given up. Not close-on-exec: the programs
  // started meanwhile hold the claim too.
  std::size_t cut = host->rfind('/');
  std::string temp =
      host->substr(0, cut + 1) + "." + host->substr(cut + 1) + "." + std::to_string(::getpid());
  int fd;
  do {
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  // A file system without such locks makes no claim; a name taken, none
  // either.
  bool made = r == 0 && ::link(temp.c_str(), host->c_str()) == 0;
  ::unlink(temp.c_str());
  if (!made) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostClaim>(fd);
}

std::unique_ptr<Claim> HostFileSystem::claim_abandoned(std::string_view path) {
  std::optional<std::string> host = resolve(path, false);
  if (!host) return nullptr;
  int fd;
  do {
    fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  // Held, and still the file of that name: a claim given up meanwhile may
  // have been removed and its name taken by a new one.
  struct stat named {
  }, held{};
  if (r != 0 || ::fstat(fd, &held) != 0 || ::stat(host->c_str(), &named) != 0 ||
      !same_file(named, held) || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostClaim>(fd);
}

bool HostFileSystem::exists(std::string_view path) {
  std::optional<std::string> host = impl_->resolve(path, false, nullptr, true);
  if (host && impl_->found_known) return S_ISREG(impl_->found.st_mode);
  return host && is_regular(*host);
}

bool HostFileSystem::is_directory(std::string_view path) {
  std::optional<std::string> host = impl_->resolve(path, false, nullptr, true);
  if (host && impl_->found_known) return S_ISDIR(impl_->found.st_mode);
  return host && is_dir(*host);
}

bool HostFileSystem::remove(std::string_view path) {
  std::optional<std::string> host = resolve(path, false);
  return host && is_regular(*host) && ::unlink(host->c_str()) == 0;
}

bool HostFileSystem::do_rename(std::string_view from, std::string_view to, bool replace) {
  std::optional<std::string> src = resolve(from, false);
  std::optional<std::string> dst = resolve(to, true);
  if (!src || !dst) return false;
  struct stat s1 {
  }, s2{};
  if (::stat(src->c_str(), &s1) != 0) return false;
  if (::stat(dst->c_str(), &s2) == 0) {
    if (s1.st_dev == s2.st_dev && s1.st_ino == s2.st_ino) {
      // The same file under another spelling: take the new spelling.
      DosPath p = parse_dos_path(to);
      if (p.parts.empty()) return false;
      std::string respelled = join(parent_of(*dst), p.parts.back());
      return respelled == *src || ::rename(src->c_str(), respelled.c_str()) == 0;
    }
    if (!replace) return false;
    return ::rename(src->c_str(), dst->c_str()) == 0;
  }
  // Nothing there yet: link-free no-replace rename where the kernel has it.
  if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::rename(src->c_str(), dst->c_str()) == 0;
}

namespace {

// A plain name, which names an entry of one directory and nothing else.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

bool HostFileSystem::Impl::open_entry(std::string_view dir, std::string_view name, int* dfd,
                                      std::string* spelled, struct stat* st) {
  *dfd = -1;
  if (!plain_name(name)) return false;
  std::optional<std::string> host = resolve(dir, false, nullptr);
  if (!host) return false;
  *dfd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*dfd < 0) return false;
  *spelled = std::string(name);
  if (::fstatat(*dfd, spelled->c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  std::optional<std::string> m = match_entry(*host, name);
  if (!m) return false;
  *spelled = *m;
  return ::fstatat(*dfd, spelled->c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool HostFileSystem::still_names(File& file, std::string_view path) {
  auto* host_file = dynamic_cast<HostFile*>(&file);
  if (!host_file) return true;
  // The name as it was resolved when the file was opened: a file renamed
  // over it, or a directory on the way replaced, leads it elsewhere now,
  // and so does a link put in its place, which is followed. One stat where
  // resolving the name again would look at every step of it.
  if (std::optional<bool> same = host_file->still_at(path)) return *same;
  std::optional<std::string> host = resolve(path, false);
  struct stat named {
  }, open_file{};
  return host && ::stat(host->c_str(), &named) == 0 && ::fstat(host_file->fd(), &open_file) == 0 &&
         same_file(named, open_file);
}

DirEntry HostFileSystem::entry(std::string_view dir, std::string_view name) {
  DirEntry out;
  int dfd;
  struct stat st {};
  if (impl_->open_entry(dir, name, &dfd, &out.name, &st)) {
    if (S_ISLNK(st.st_mode)) {
      out.type = DirEntry::Type::link;
    } else if (S_ISREG(st.st_mode)) {
      out.type = DirEntry::Type::file;
      out.size = static_cast<std::uint64_t>(st.st_size);
    } else {
      out.type = DirEntry::Type::other;
    }
  } else {
    out.name.clear();
  }
  if (dfd >= 0) ::close(dfd);
  return out;
}

bool HostFileSystem::remove_entry(std::string_view dir, std::string_view name) {
  int dfd;
  std::string spelled;
  struct stat st {};
  bool ok = impl_->open_entry(dir, name, &dfd, &spelled, &st) &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
            ::unlinkat(dfd, spelled.c_str(), 0) == 0;
  if (dfd >= 0) ::close(dfd);
  return ok;
}

bool HostFileSystem::make_directory(std::string_view path) {
  std::optional<std::string> host = resolve(path, true);
  return host && ::mkdir(host->c_str(), 0777) == 0;
}

// The entries find() lists, unsorted; with_sizes false leaves the sizes 0,
// which spares a stat for every entry whose type the directory tells.
std::vector<FoundFile> HostFileSystem::Impl::scan(std::string_view pattern, bool with_sizes) {
  std::vector<FoundFile> out;
  std::string_view dir, name;
  split_pattern(pattern, &dir, &name);
  if (name.empty() || name.find('\0') != std::string_view::npos) return out;
  std::string root;
  std::optional<std::string> host =
      resolve(dir.empty() ? std::string_view(".") : dir, false, &root);
  if (!host) return out;
  // The directory's path is a real one (resolve gives no other): an entry
  // that is no symbolic link lies where its name says, so only links need
  // resolving one by one.
  // The names are kept for case-insensitive matches in this directory
  // later in the run (a new file to be made here, say).
  const struct timespec listed_at = coarse_now();
  DIR* d = ::opendir(host->c_str());
  if (!d) return out;
  const int dfd = ::dirfd(d);
  Listing all;
  const bool keep = ::fstat(dfd, &all.st) == 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (keep && n != "." && n != "..") all.names.push_back(n);
    // Dot files are the host's hidden files; find-first passes over them.
    if (n.empty() || n[0] == '.' || !dos_match(name, n)) continue;
    struct stat st {};
    bool link = e->d_type == DT_LNK;
    if (with_sizes || e->d_type == DT_UNKNOWN || link) {
      if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      link = S_ISLNK(st.st_mode);
      if (link && ::fstatat(dfd, n.c_str(), &st, 0) != 0) continue;
      if (!S_ISREG(st.st_mode)) continue;
    } else if (e->d_type != DT_REG) {
      continue;
    }
    // An entry that is no link lies in the directory, which resolve kept
    // on the drive; a link is followed to where it leads.
    if (link && !root.empty()) {
      std::optional<std::string> r = real_path(join(*host, n));
      if (!r || !inside(*r, root)) continue;
    }
    out.push_back(FoundFile{n, static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(d);
  if (keep && settled(all.st.st_ctim, listed_at)) {
    all.dir = *host;
    keep_listing(std::move(all));
  }
  return out;
}

std::vector<FoundFile> HostFileSystem::find(std::string_view pattern) {
  std::vector<FoundFile> out = impl_->scan(pattern, true);
  // Sorted as name_less orders names, with each name's upper-case key made
  // once rather than at every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(upper_name(out[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return out[a.second].name < out[b.second].name;
  });
  std::vector<FoundFile> sorted;
  sorted.reserve(out.size());
  for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

std::vector<std::string> HostFileSystem::find_names(std::string_view pattern) {
  std::vector<FoundFile> found = impl_->scan(pattern, false);
  std::vector<std::string> names;
  names.reserve(found.size());
  for (FoundFile& f : found) names.push_back(std::move(f.name));
  return names;
}

std::optional<std::uint64_t> HostFileSystem::free_space(std::string_view path) {
  std::optional<std::string> host = resolve(path, true);
  DosPath p = parse_dos_path(path);
  // A directory not made yet on a drive: the drive's free space.
  if (!host && p.ok && p.drive) {
    if (const std::string* root = impl_->root(p.drive)) host = *root;
  }
  if (!host) return std::nullopt;
  std::string probe = *host;
  struct statvfs vfs {};
  // A file that does not exist yet: the free space where it would be made.
  while (::statvfs(probe.c_str(), &vfs) != 0) {
    if (errno != ENOENT || probe == "/") return std::nullopt;
    probe = parent_of(probe);
  }
  const std::uint64_t blocks = vfs.f_bavail, size = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (size && blocks > UINT64_MAX / size) return UINT64_MAX;
  return blocks * size;
}

// Asked of the system, not of the kept current directory: a directory
// changed behind this object's back is seen here, and kept from then on.
char HostFileSystem::current_drive() {
  const std::string* cwd = impl_->cwd();
  std::optional<std::string> now = current_host_dir();
  if (now && (!cwd || *now != *cwd)) {
    impl_->cwd_known = false;
    cwd = impl_->cwd();
  }
  return cwd ? impl_->drive_of(*cwd, nullptr) : 0;
}

bool HostFileSystem::set_drive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  const std::string* mapped = impl_->root(letter);
  if (!mapped) return false;
  const std::string root = *mapped;
  const std::string* cwd = impl_->cwd();
  std::string cwd_root;
  if (cwd) {
    char now = impl_->drive_of(*cwd, &cwd_root);
    if (now == letter && cwd_root == root) return true;
    if (now) impl_->drive_dir[now - 'A'] = *cwd;
  }
  std::string target = impl_->drive_base(letter, root);
  return impl_->enter(target) || impl_->enter(root);
}

bool HostFileSystem::change_directory(std::string_view path) {
  std::optional<std::string> host = resolve(path, false);
  if (!host || !is_dir(*host)) return false;
  DosPath p = parse_dos_path(path);
  if (p.drive && p.drive != current_drive()) {
    // As on DOS, naming another drive changes that drive's directory only.
    impl_->drive_dir[p.drive - 'A'] = *host;
    return true;
  }
  return impl_->enter(*host);
}

std::string HostFileSystem::current_directory() {
  current_drive();  // takes up a change made behind this object's back
  const std::string* cwd = impl_->cwd();
  if (!cwd) return {};
  std::string root;
  char drive = impl_->drive_of(*cwd, &root);
  if (!drive) return *cwd;
  std::string out(1, drive);
  out += ":\\";
  std::string rest = cwd->substr(root.size());
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return out + rest;
}

std::optional<std::string> HostFileSystem::host_path(std::string_view path) {
  return resolve(path, true);
}

bool writable_directory(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(host_path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace vk
