// Open files, whole-file reads, the still-named check and claims.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/host_files_impl.h"
#include "platform/quiet_write.h"

namespace vk {

using namespace hostfs;
namespace {

class HostFile : public File {
 public:
  // `opened_as` is the path the program gave, `host` the host path it led
  // to and `st` the file's own status when it was opened; `fault` is the
  // file system's, where failures are noted.
  // `size` is the size it is known to have at least.
  // `kept`, when given, takes the descriptor back when the File goes, to be
  // opened again in `mode`.
  HostFile(int fd, std::string_view opened_as, std::string host, const struct stat& st,
           std::uint64_t size, std::shared_ptr<FileFault> fault,
           std::shared_ptr<KeptFiles> kept = nullptr, KeptFiles::Mode mode = KeptFiles::Mode::read)
      : fd_(fd),
        opened_as_(opened_as),
        host_(std::move(host)),
        dev_(st.st_dev),
        ino_(st.st_ino),
        known_size_(size),
        fault_(std::move(fault)),
        kept_(std::move(kept)),
        mode_(mode),
        forks_(KeptFiles::forks()) {}
  ~HostFile() override {
    if (mapped_) ::munmap(const_cast<char*>(view_->data()), view_->size());
    if (!kept_) {
      ::close(fd_);
      return;
    }
    // Kept open, the file must hold none of its locks, as a closed one does.
    if (!locks_.empty()) set_lock(fd_, F_UNLCK, 0, 0, false);
    kept_->keep(std::move(host_), mode_, dev_, ino_, fd_, forks_);
  }

  std::string read(std::size_t n) override {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_, out.data() + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
      // A read cut short at or past the size the file is known to have
      // met its end: asking again would only say so (a round trip on a
      // network file system).
      if (got < n && at_known_end()) break;
    }
    out.resize(got);
    return out;
  }
  // The file's pages shared with the page cache, so that going over them
  // again costs no read and no fresh memory; a file system that cannot map
  // files (some network and user-space ones) gives a copy.
  std::optional<std::string_view> view() override {
    if (view_) return view_;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return view_ = std::string_view();
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (at != MAP_FAILED) {
      mapped_ = true;
      return view_ = std::string_view(static_cast<const char*>(at), size);
    }
    try {
      copy_.resize(size);
    } catch (const std::bad_alloc&) {
      *fault_ = FileFault::too_large;
      return std::nullopt;
    }
    std::size_t got = 0;
    while (got < size) {
      const ssize_t r = ::pread(fd_, copy_.data() + got, size - got, static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        *fault_ = fault_of(errno);
        copy_.clear();
        return std::nullopt;
      }
      if (r == 0) break;  // cut shorter meanwhile
      got += static_cast<std::size_t>(r);
    }
    copy_.resize(got);
    return view_ = std::string_view(copy_);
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
    if (!set_lock(fd_, F_WRLCK, offset, length, true)) return false;
    locks_.emplace_back(offset, length);
    return true;
  }
  int fd() const { return fd_; }
  bool at_known_end() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at >= 0 && static_cast<std::uint64_t>(at) >= known_size_;
  }
  void knows_size(std::uint64_t size) { known_size_ = std::max(known_size_, size); }
  // True while the host path this file was opened at leads to it; nothing
  // when `path` is not the one it was opened by.
  std::optional<bool> still_at(std::string_view path) const {
    if (path != opened_as_) return std::nullopt;
    struct stat named {};
    return ::stat(host_.c_str(), &named) == 0 && named.st_dev == dev_ && named.st_ino == ino_;
  }
  void unlock(std::uint64_t offset, std::uint64_t length) override {
    set_lock(fd_, F_UNLCK, offset, length, false);
    if (offset == 0 && length == 0)
      locks_.clear();
    else
      std::erase(locks_, std::pair(offset, length));
  }

 private:
  int fd_;
  std::string opened_as_, host_;
  dev_t dev_;
  ino_t ino_;
  std::uint64_t known_size_;  // the file has at least this many bytes
  std::shared_ptr<FileFault> fault_;
  std::optional<std::string_view> view_;  // what view() gave
  bool mapped_ = false;                   // view_ is a mapping of the file
  std::string copy_;                      // or the copy it points into
  std::shared_ptr<KeptFiles> kept_;
  KeptFiles::Mode mode_;
  unsigned forks_;  // of the process it was opened in
  // The ranges locked and not yet unlocked.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> locks_;
};

KeptFiles::Mode kept_mode(OpenMode mode) {
  switch (mode) {
    case OpenMode::read:
      return KeptFiles::Mode::read;
    case OpenMode::append:
      return KeptFiles::Mode::append;
    case OpenMode::update:
    case OpenMode::create:
      break;
  }
  return KeptFiles::Mode::update;
}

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

unsigned fork_count = 0;

}  // namespace

unsigned KeptFiles::forks() {
  static const bool counted = [] {
    ::pthread_atfork(nullptr, nullptr, [] { ++fork_count; });
    return true;
  }();
  (void)counted;
  return fork_count;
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
  // A descriptor kept open on the very file the walk found serves again,
  // from its start (a new file's contents cut as an open would).
  const KeptFiles::Mode kept_as = kept_mode(mode);
  if (seen) {
    const KeptFiles::Taken t = impl_->kept->take(*host, kept_as, &st);
    if (t.fd >= 0 && ::lseek(t.fd, 0, SEEK_SET) == 0 &&
        (mode != OpenMode::create || ::ftruncate(t.fd, 0) == 0)) {
      const std::uint64_t size =
          mode == OpenMode::create ? 0 : static_cast<std::uint64_t>(st.st_size);
      return std::make_unique<HostFile>(t.fd, path, std::move(*host), st, size, fault_slot(),
                                        impl_->kept, kept_as);
    }
    if (t.fd >= 0) ::close(t.fd);
  }
  int fd;
  do {
    fd = impl_->open_resolved(*host, flags);
  } while ((fd < 0 && errno == EINTR) ||
           (fd < 0 && (errno == EMFILE || errno == ENFILE) && impl_->kept->drop_all()));
  bool keepable = true;
  if (fd < 0 && mode == OpenMode::append && errno == EACCES) {
    fd = ::open(host->c_str(), (flags & ~O_RDWR) | O_WRONLY, 0666);
    keepable = false;  // not open as an append is the next time
  }
  if (fd < 0) {
    note_fault(fault_of(errno));
    return nullptr;
  }
  if (!seen && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  const std::uint64_t size = mode == OpenMode::create ? 0 : static_cast<std::uint64_t>(st.st_size);
  return std::make_unique<HostFile>(fd, path, std::move(*host), st, size, fault_slot(),
                                    keepable ? impl_->kept : nullptr, kept_as);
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
  int fd = seen ? impl_->kept->take(*host, KeptFiles::Mode::read, &st).fd : -1;
  if (fd < 0) {
    do {
      fd = impl_->open_resolved(*host, O_RDONLY | O_CLOEXEC);
    } while ((fd < 0 && errno == EINTR) ||
             (fd < 0 && (errno == EMFILE || errno == ENFILE) && impl_->kept->drop_all()));
    if (fd < 0) {
      note_fault(fault_of(errno));
      return std::nullopt;
    }
    if (!seen && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      ::close(fd);
      return std::nullopt;
    }
  }
  // Read straight into one buffer the size the file has now (plus room to
  // see its end); a file that grows meanwhile is read on to its new end.
  std::string out(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
  std::size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    // Short of the room left, at the size the file had: its end.
    if (got < out.size() && got >= static_cast<std::size_t>(st.st_size)) break;
  }
  if (!ok) {
    note_fault(fault_of(errno));
    ::close(fd);
    return std::nullopt;
  }
  impl_->kept->keep(std::move(*host), KeptFiles::Mode::read, st.st_dev, st.st_ino, fd,
                    KeptFiles::forks());
  out.resize(got);
  return out;
}

// A file opened and locked before in this run, by a path known since:
// the descriptor kept for it is locked again, and one lstat then tells
// whether the path still names that file, as the lock's holders leave it.
// That look serves both for the path and for the lock, which otherwise
// cost one each, and an open. Nothing when no such descriptor is kept, or
// the path now leads elsewhere.
std::unique_ptr<File> HostFileSystem::do_open_locked(std::string_view path, OpenMode mode,
                                                     std::uint64_t offset, std::uint64_t length) {
  if (mode != OpenMode::create) {
    const DosPath p = parse_dos_path(path);
    const std::string key = p.ok ? Impl::key_of(p, path, p.parts.size()) : std::string();
    const Impl::KnownPath* k = key.empty() ? nullptr : impl_->known_entry(p, key);
    const KeptFiles::Mode kept_as = kept_mode(mode);
    const KeptFiles::Taken t = k ? impl_->kept->take(k->host, kept_as, &k->st) : KeptFiles::Taken{};
    if (t.fd >= 0) {
      struct stat st = k->st;
      auto f = std::make_unique<HostFile>(t.fd, path, k->host, st, 0, fault_slot(), impl_->kept,
                                          kept_as);
      struct stat named {};
      if (::lseek(t.fd, 0, SEEK_SET) == 0 && f->lock(offset, length) &&
          ::lstat(k->host.c_str(), &named) == 0 && same_file(named, st) && S_ISREG(named.st_mode)) {
        f->knows_size(static_cast<std::uint64_t>(named.st_size));
        return f;
      }
      impl_->known.erase(key);
    }
  }
  return FileSystem::do_open_locked(path, mode, offset, length);
}

int hostfs::descriptor_of(File& file) {
  auto* host_file = dynamic_cast<HostFile*>(&file);
  return host_file ? host_file->fd() : -1;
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

}  // namespace vk
