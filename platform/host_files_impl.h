// The state of a HostFileSystem, which its parts share: the drive map and
// what it resolved, the current and work directories, the listings kept for
// case-insensitive matches, the leftovers cleared and the reaper of old
// files' second names. Internal to platform/ (host_*.cc).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_common.h"
#include "platform/host_files.h"
#include "platform/host_lock_file.h"

namespace vk {

// Files the program has closed, kept open for the rest of the run. A file
// opened again by the same host path in the same mode takes the descriptor
// kept for it, while the path still names the file it is open on, where
// opening it afresh would cost a lookup and an open, and a close after it
// (each a round trip on a network file system). At most `most` are kept,
// the oldest closed first; a descriptor is only ever used by one File at a
// time, so two Files still exclude each other by their locks.
//
// A child process made by fork shares each open file description with its
// parent, and with it the locks taken on it: a descriptor of the parent's is
// never kept or taken in the child (forks() tells them apart).
class KeptFiles {
 public:
  enum class Mode { read, update, append };
  struct Taken {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  // At most `most` are kept, and no more than a 32nd of the descriptors the
  // process may have: a program run with few (ulimit -n) keeps none.
  KeptFiles() : forks_(forks()) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
      cap_ = static_cast<std::size_t>(std::min<rlim_t>(most, limit.rlim_cur / 32));
  }
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;
  ~KeptFiles() {
    for (const Kept& k : kept_) ::close(k.fd);
  }
  // How many times this process is a fork's child of the one before.
  static unsigned forks();
  // The descriptor kept for `host` in `mode`, taken out of the kept ones;
  // with `st`, only one open on that file (another kept for the host is
  // closed). fd -1 when none.
  Taken take(const std::string& host, Mode mode, const struct stat* st) {
    settle();
    for (std::size_t i = kept_.size(); i-- > 0;) {
      Kept& k = kept_[i];
      if (k.host != host || k.mode != mode) continue;
      Taken t{k.fd, k.dev, k.ino};
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      if (!st || (st->st_dev == t.dev && st->st_ino == t.ino)) return t;
      ::close(t.fd);
      return {};
    }
    return {};
  }
  // Keeps `fd`, open in `mode` on the file (dev, ino) that `host` named,
  // made in the process that made this object (`forks`, of then); closed
  // otherwise.
  void keep(std::string host, Mode mode, dev_t dev, ino_t ino, int fd, unsigned forks) {
    settle();
    if (forks != forks_) {
      ::close(fd);
      return;
    }
    std::erase_if(kept_, [&](const Kept& k) {
      if (k.host != host || k.mode != mode) return false;
      ::close(k.fd);
      return true;
    });
    if (cap_ == 0) {
      ::close(fd);
      return;
    }
    if (kept_.size() >= cap_) {
      ::close(kept_.front().fd);
      kept_.erase(kept_.begin());
    }
    kept_.push_back(Kept{std::move(host), mode, dev, ino, fd});
  }
  // Closes every one kept: the process has run out of descriptors.
  bool drop_all() {
    settle();
    for (const Kept& k : kept_) ::close(k.fd);
    const bool any = !kept_.empty();
    kept_.clear();
    return any;
  }
  // Closes those kept for `host`: it was renamed over, or removed.
  void forget(const std::string& host) {
    settle();
    std::erase_if(kept_, [&](const Kept& k) {
      if (k.host != host) return false;
      ::close(k.fd);
      return true;
    });
  }
  static constexpr std::size_t most = 8;

 private:
  // In a fork's child, what was kept is closed (the child's copies: the
  // parent's stay open), and the child keeps its own from then on.
  void settle() {
    if (forks_ == forks()) return;
    for (const Kept& k : kept_) ::close(k.fd);
    kept_.clear();
    forks_ = forks();
  }
  unsigned forks_;
  std::size_t cap_ = most;
  struct Kept {
    std::string host;
    Mode mode;
    dev_t dev;
    ino_t ino;
    int fd;
  };
  std::vector<Kept> kept_;
};

// Counts the changes of the process's current directory made through any
// HostFileSystem, so that each one knows when its own record of it is old.
extern unsigned directory_changes;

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
    bool plain = false;  // the mapping is its real path: no link on the way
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
    return ::lstat(work.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           hostfs::same_file(st, work.st);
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

  // Paths resolved earlier in the run, each to an existing entry that is
  // no link, by steps that neither follow a link nor climb with "..": the
  // host path, the root of the drive it was confined to and the entry's
  // lstat. Such a path is not walked again while one lstat of its host path
  // finds the same entry there (and, for a path on a drive, the drive's
  // root is the one it was found under): a directory on the way renamed, or
  // replaced by another or by a link, leads the host path to another entry
  // or none, and the path is walked again as it is now. Only paths of the
  // current directory's generation (directory_changes) are kept, and only
  // the last known_paths of them.
  struct KnownPath {
    std::string host, root;
    std::string cwd;  // of a relative path: the current directory it was walked from
    struct stat st {};
  };
  static constexpr std::size_t known_paths = 256;
  std::unordered_map<std::string, KnownPath> known;
  unsigned known_change = 0;
  // The host path `key` (parsed as `p`) was resolved to when it still leads
  // there; nothing otherwise.
  std::optional<std::string> known_path(const DosPath& p, const std::string& key,
                                        std::string* root_out);
  // What `key` (parsed as `p`) was resolved to, as far as can be told
  // without a look at the path itself: its drive's root and the current
  // directory still the ones it was found under. Nothing otherwise.
  const KnownPath* known_entry(const DosPath& p, const std::string& key);
  // The key a path (parsed as `p` from `text`) is known by, made of its
  // first `n` parts: one for every spelling of the same walk ("C:\\A\\B",
  // "c:/A/B"). Empty for a path that is always walked, or whose first `n`
  // parts hold "." or "..".
  static std::string key_of(const DosPath& p, std::string_view text, std::size_t n);
  void remember(std::string key, KnownPath path);

  // The last few directories listed, for case-insensitive matches.
  static constexpr std::size_t kept_listings = 4;
  std::vector<hostfs::Listing> listings;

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
      if (::stat(host->c_str(), &st) == 0 && hostfs::same_file(st, r.st) &&
          (*host == r.real || (::lstat(r.real.c_str(), &real_st) == 0 && S_ISDIR(real_st.st_mode) &&
                               hostfs::same_file(real_st, r.st))))
        return &r.real;
      r.known = false;
    }
    std::optional<std::string> real = hostfs::real_path(*host);
    if (!real || ::stat(real->c_str(), &r.st) != 0 || !S_ISDIR(r.st.st_mode)) return nullptr;
    r.plain = *real == *host;
    r.real = std::move(*real);
    r.known = true;
    return &r.real;
  }
  // The drive's root as last resolved, without a look, where a path below
  // it names its mapping as it stands: then that path's own lstat judges
  // the mapping as it is now too. Nothing when the root must be looked at.
  const std::string* plain_root(char letter) const {
    const Root& r = roots[letter - 'A'];
    const std::string* host = drives.find(letter);
    return r.known && r.plain && host && *host == r.real ? &r.real : nullptr;
  }

  // The drive whose root holds `host` (longest root wins), or 0.
  char drive_of(const std::string& host, std::string* root_out) {
    char best = 0;
    std::string best_root;
    for (int i = 0; i < 26; ++i) {
      if (drives.host[i].empty()) continue;
      const std::string* r = root(static_cast<char>('A' + i));
      if (r && hostfs::inside(host, *r) && (best == 0 || r->size() > best_root.size())) {
        best = static_cast<char>('A' + i);
        best_root = *r;
      }
    }
    if (root_out) *root_out = best_root;
    return best;
  }

  // The real path of the current directory.
  // cwd_seen tells that cwd_st is the status its last call took.
  bool cwd_seen = false;
  const std::string* cwd() {
    cwd_seen = false;
    if (cwd_known && cwd_change == directory_changes) {
      struct stat st {};
      if (::lstat(cwd_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          hostfs::same_file(st, cwd_st)) {
        cwd_st = st;
        cwd_seen = true;
        return &cwd_path;
      }
    }
    std::optional<std::string> now = hostfs::current_host_dir();
    cwd_known = now && ::stat(now->c_str(), &cwd_st) == 0;
    cwd_seen = cwd_known;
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
  // A walk relative to the current directory sets *root_later instead: the
  // drive it lies on is looked for only where a step could leave it.
  bool walk_start(const DosPath& p, std::string_view path, std::string* root, std::string* cur,
                  bool* root_later);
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
  // `seen`, when given, is the directory's status taken a moment ago.
  std::optional<std::string> match_entry(const std::string& dir, std::string_view name,
                                         const struct stat* seen = nullptr);
  // The directory `dir` opened, and its entry `name` as it stands there
  // (spelled as the directory has it) with its own lstat; false when there
  // is no such entry. *dfd is left open for the caller, or -1.
  bool open_entry(std::string_view dir, std::string_view name, int* dfd, std::string* spelled,
                  struct stat* st);
  std::string entry_dir;  // the host path of the directory open_entry last opened
  void keep_listing(hostfs::Listing listing);
  void clear_leftovers(const std::string& dir, const std::string& base);
  // Replacements at resolved host paths: the new file made by `fill`.
  using Fill = std::function<bool(int fd)>;
  using Flush = FileSystem::Flush;
  using Put = FileSystem::Put;
  bool replace_whole(const std::string& host, const Fill& fill, Flush flush);
  // `before_rename`, when given, runs once the new file is complete, and
  // the file is replaced only when it succeeds.
  bool replace_host(const std::string& host, const Fill& fill, Flush flush,
                    const hostfs::DirHold& hold, std::vector<std::string>& sides,
                    const std::function<bool()>& before_rename = nullptr);
  FileSystem::BackupResult replace_backed_up(const std::string& host, const std::string& bak,
                                             const struct stat& st,
                                             const std::function<bool(const Put&)>& fill,
                                             Flush flush, const hostfs::DirHold& hold,
                                             std::vector<std::string>& sides);
  // Hands the second names a replacement made, and the hold they were made
  // under, to the reaper; with none, the hold is given back now.
  void finish(std::vector<std::string> sides, hostfs::DirHold&& hold);

  // The directory a drive-relative path starts from.
  std::string drive_base(char letter, const std::string& root) {
    const std::string* now = cwd();
    std::string cwd_root;
    if (now && drive_of(*now, &cwd_root) == letter && cwd_root == root) return *now;
    // The remembered directory is taken where it really is now (a link may
    // have been put in its place), as resolve counts on a real start.
    const std::string& d = drive_dir[letter - 'A'];
    if (d.empty()) return root;
    std::optional<std::string> r = hostfs::real_path(d);
    if (r && hostfs::inside(*r, root) && hostfs::is_dir(*r)) return *r;
    return root;
  }

  hostfs::Reaper reaper;
  // Shared with the files opened here, which hand their descriptors back.
  std::shared_ptr<KeptFiles> kept = std::make_shared<KeptFiles>();
};

}  // namespace vk
