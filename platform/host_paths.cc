// Path resolution through the drive map, the current directory of each
// drive and the work directory.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/host_files_impl.h"

namespace vk {

using namespace hostfs;

unsigned directory_changes = 0;

// The entry of `dir` whose name equals `name` ignoring letter case; the
// first in name order when several do. A listing of the directory kept from
// earlier in the run answers while the directory is unchanged.
std::optional<std::string> HostFileSystem::Impl::match_entry(const std::string& dir,
                                                             std::string_view name,
                                                             const struct stat* seen) {
  struct stat st {};
  if (seen)
    st = *seen;
  else if (::stat(dir.c_str(), &st) != 0)
    return std::nullopt;
  for (Listing& l : listings)
    if (l.dir == dir && same_file(l.st, st) && same_time(l.st.st_ctim, st.st_ctim))
      return l.match(name);
  const struct timespec listed_at = coarse_now();
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return std::nullopt;
  // The listing is known by the directory as it was before it was read: a
  // change made since has given the directory a later change time (or put
  // another directory in its place), and the listing is read again then.
  Listing l;
  l.st = st;
  const bool read = each_entry(d, [&](std::string_view n, unsigned char) {
    if (n != "." && n != "..") l.names.emplace_back(n);
  });
  ::close(d);
  if (!read) return std::nullopt;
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
                                      std::string* cur, bool* root_later) {
  if (p.drive) {
    // A plain mapping is taken as it stands: the walk's first lstat goes
    // through it, as it is now.
    const std::string* r = plain_root(p.drive);
    if (!r) r = this->root(p.drive);
    if (!r) return false;
    *root = *r;
    *cur = p.absolute ? *root : drive_base(p.drive, *root);
  } else if (path[0] == '/') {
    cur->assign(1, '/');  // a host path, as it stands
  } else if (!p.absolute) {
    // Names relative to the current drive stay on it; which drive that is
    // matters only to a step that could leave it, a link or "..", and
    // finding it looks at every mapped drive's root.
    const std::string* now = cwd();
    if (!now) return false;
    *cur = *now;
    *root_later = true;
  } else {
    const std::string* now = cwd();
    if (!now) return false;
    std::string cwd_root;
    if (drive_of(*now, &cwd_root)) {
      // Names rooted at the current drive stay on it.
      *root = cwd_root;
      *cur = *root;
    } else {
      *cur = "/";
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

  // A path on a drive ("C:\\BBS\\USERS.DIL"), a host path or one relative to
  // the current directory may be known from earlier in the run, and so may
  // a directory on its way, where the walk then goes on. One rooted at the
  // current drive ("\\BBS") or relative to a drive's own directory ("C:BBS")
  // is always walked: which directory it starts from is judged anew each
  // time.
  const std::string key = key_of(p, path, p.parts.size());
  if (!key.empty())
    if (std::optional<std::string> host = known_path(p, key, root_out)) return host;
  bool plain = true;  // no link followed, no ".." climbed

  std::string root;  // confinement: the real root of the drive, or "" for none
  std::string cur;
  bool root_later = false;
  std::size_t from = 0;  // the first part the walk looks at
  const bool relative = !p.drive && !p.absolute;
  for (std::size_t n = key.empty() ? 0 : p.parts.size() - 1; n >= 1; --n) {
    const std::string dir_key = key_of(p, path, n);
    if (!known.count(dir_key)) continue;
    std::optional<std::string> dir = known_path(p, dir_key, relative ? nullptr : &root);
    if (dir && S_ISDIR(found.st_mode)) {
      cur = std::move(*dir);
      root_later = relative;
      from = n;
    }
    break;
  }
  if (from == 0 && !walk_start(p, path, &root, &cur, &root_later)) return std::nullopt;
  // A step in the directory it starts from, or below it, by names that are
  // no links, stays inside the drive that holds that directory.
  const std::string start = root_later ? cwd_path : std::string();
  const auto confine = [&] {
    if (root_later) drive_of(start, &root);
    root_later = false;
  };
  found_known = false;
  // The status of `cur` when a look a moment ago took it, for the listing
  // of a name not there as spelled.
  bool cur_seen = false;
  struct stat cur_st {};
  if (from > 0) {
    cur_seen = true;
    cur_st = found;
  } else if (!p.drive && !p.absolute && path[0] != '/') {
    cur_seen = cwd_seen;
    cur_st = cwd_st;
  }

  for (std::size_t i = from; i < p.parts.size(); ++i) {
    const std::string& part = p.parts[i];
    const bool last = i + 1 == p.parts.size();
    if (part == ".") continue;
    if (part == "..") {
      confine();
      if (cur != "/" && cur != root) cur = parent_of(cur);
      plain = false;
      cur_seen = false;
      continue;
    }
    std::string candidate = join(cur, part);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      std::optional<std::string> m = im.match_entry(cur, part, cur_seen ? &cur_st : nullptr);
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
    cur_seen = !S_ISLNK(st.st_mode);
    cur_st = st;
    if (S_ISLNK(st.st_mode)) {
      std::optional<std::string> r = real_path(candidate);
      if (!r) return std::nullopt;  // a dangling link
      candidate = std::move(*r);
      plain = false;
      confine();
    }
    if (!root.empty() && !inside(candidate, root)) return std::nullopt;
    cur = std::move(candidate);
    found_known = last && !S_ISLNK(st.st_mode);
    if (found_known) found = st;
    if (!last && plain && !key.empty() && S_ISDIR(st.st_mode))
      remember(key_of(p, path, i + 1), KnownPath{cur, root, relative ? cwd_path : "", st});
  }
  // A path ending in "." ends at a directory the walk has just looked at.
  if (!found_known && cur_seen && !p.parts.empty() && p.parts.back() == ".") {
    found_known = true;
    found = cur_st;
  }
  if (root_out) {
    confine();
    *root_out = root;
  }
  if (!key.empty() && plain && found_known)
    remember(key, KnownPath{cur, root, relative ? cwd_path : "", found});
  return cur;
}

std::string HostFileSystem::Impl::key_of(const DosPath& p, std::string_view text, std::size_t n) {
  const bool host_text = text[0] == '/';
  if (p.parts.empty() || !(p.drive ? p.absolute : !p.absolute || host_text)) return {};
  const char sep = host_text ? '/' : '\\';
  std::string key;
  if (p.drive) key = std::string(1, p.drive) + ':';
  if (p.absolute) key += sep;
  for (std::size_t i = 0; i < n; ++i) {
    if (p.parts[i] == "." || p.parts[i] == "..") return {};
    if (i) key += sep;
    key += p.parts[i];
  }
  return key;
}

const HostFileSystem::Impl::KnownPath* HostFileSystem::Impl::known_entry(const DosPath& p,
                                                                         const std::string& key) {
  if (known_change != directory_changes) {
    known.clear();
    known_change = directory_changes;
    return nullptr;
  }
  auto it = known.find(key);
  if (it == known.end()) return nullptr;
  const KnownPath& k = it->second;
  const std::string* r = nullptr;
  if (p.drive && !(r = plain_root(p.drive))) r = root(p.drive);
  const bool relative = !p.drive && !p.absolute;
  if ((p.drive && (!r || *r != k.root)) || (relative && (!cwd_known || cwd_path != k.cwd))) {
    known.erase(it);
    return nullptr;
  }
  return &k;
}

std::optional<std::string> HostFileSystem::Impl::known_path(const DosPath& p,
                                                            const std::string& key,
                                                            std::string* root_out) {
  const KnownPath* k = known_entry(p, key);
  if (!k) return std::nullopt;
  struct stat st {};
  if (::lstat(k->host.c_str(), &st) != 0 || !same_file(st, k->st) ||
      (st.st_mode & S_IFMT) != (k->st.st_mode & S_IFMT)) {
    known.erase(key);
    return std::nullopt;
  }
  found_known = true;
  found = st;
  if (root_out) {
    // A relative path's drive is looked for only when it is asked for.
    if (!p.drive && !p.absolute)
      drive_of(k->cwd, root_out);
    else
      *root_out = k->root;
  }
  return k->host;
}

void HostFileSystem::Impl::remember(std::string key, KnownPath path) {
  if (known_change != directory_changes) {
    known.clear();
    known_change = directory_changes;
  }
  if (known.size() >= known_paths) known.clear();
  known[std::move(key)] = std::move(path);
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

}  // namespace vk
