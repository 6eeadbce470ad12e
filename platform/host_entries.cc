// A directory's entries: their status, removal, renames, new directories,
// find-first listings and free space.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/host_files.h"
#include "platform/host_files_impl.h"

namespace vk {

using namespace hostfs;
namespace {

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

// A plain name, which names an entry of one directory and nothing else.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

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
  std::optional<std::string> host = impl_->resolve(path, false, nullptr);
  const bool file =
      host && (impl_->found_known ? S_ISREG(impl_->found.st_mode) : is_regular(*host));
  if (file) impl_->kept->forget(*host);
  return file && ::unlink(host->c_str()) == 0;
}

bool HostFileSystem::do_rename(std::string_view from, std::string_view to, bool replace) {
  std::optional<std::string> src = resolve(from, false);
  std::optional<std::string> dst = resolve(to, true);
  if (!src || !dst) return false;
  impl_->kept->forget(*src);
  impl_->kept->forget(*dst);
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

bool HostFileSystem::Impl::open_entry(std::string_view dir, std::string_view name, int* dfd,
                                      std::string* spelled, struct stat* st) {
  *dfd = -1;
  if (!plain_name(name)) return false;
  std::optional<std::string> host = resolve(dir, false, nullptr);
  if (!host) return false;
  entry_dir = *host;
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
      out.shared = st.st_nlink > 1;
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
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
  if (ok) {
    impl_->kept->forget(join(impl_->entry_dir, spelled));
    ok = ::unlinkat(dfd, spelled.c_str(), 0) == 0;
  }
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
  // The directory's status as the walk took it a moment ago serves for
  // the listing kept, which is known by the directory as it was before it
  // was read.
  Listing all;
  bool keep = found_known && S_ISDIR(found.st_mode);
  if (keep) all.st = found;
  const struct timespec listed_at = coarse_now();
  const int dfd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return out;
  if (!keep) keep = ::fstat(dfd, &all.st) == 0;
  each_entry(dfd, [&](std::string_view entry, unsigned char type) {
    if (keep && entry != "." && entry != "..") all.names.emplace_back(entry);
    // Dot files are the host's hidden files; find-first passes over them.
    if (entry.empty() || entry[0] == '.' || !dos_match(name, entry)) return;
    const std::string n(entry);
    struct stat st {};
    bool link = type == DT_LNK;
    if (with_sizes || type == DT_UNKNOWN || link) {
      if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
      link = S_ISLNK(st.st_mode);
      if (link && ::fstatat(dfd, n.c_str(), &st, 0) != 0) return;
      if (!S_ISREG(st.st_mode)) return;
    } else if (type != DT_REG) {
      return;
    }
    // An entry that is no link lies in the directory, which resolve kept
    // on the drive; a link is followed to where it leads.
    if (link && !root.empty()) {
      std::optional<std::string> r = real_path(join(*host, n));
      if (!r || !inside(*r, root)) return;
    }
    out.push_back(FoundFile{n, static_cast<std::uint64_t>(st.st_size)});
  });
  ::close(dfd);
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

bool writable_directory(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(host_path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace vk
