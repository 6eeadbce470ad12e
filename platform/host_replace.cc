// Replacements, with back-ups or without: the new file written under a
// temporary name and renamed over the old one.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_files.h"
#include "platform/host_files_impl.h"
#include "platform/quiet_write.h"

namespace vk {

using namespace hostfs;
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
  // A file of this file system is copied by the kernel, page cache to page
  // cache, as cp copies, with no byte brought into the program; where it
  // cannot (another file system, an old kernel), what is left goes through
  // the program.
  const int from = descriptor_of(source);
  if (impl_->replace_whole(
          *host,
          [&](int fd) {
            std::uint64_t left = length;
            for (off_t at = from < 0 ? -1 : ::lseek(from, 0, SEEK_CUR); at >= 0 && left > 0;) {
              const ssize_t n = ::copy_file_range(
                  from, &at, fd, nullptr,
                  static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 30)), 0);
              if (n < 0 && errno == EINTR) continue;
              if (n <= 0 || ::lseek(from, at, SEEK_SET) != at) break;
              left -= static_cast<std::uint64_t>(n);
            }
            for (; left > 0;) {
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
  kept->forget(host);  // the file those are open on goes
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
  kept->forget(host);
  kept->forget(bak);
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

}  // namespace vk
