// Files, paths and drives as the system's programs see them.
//
// The programs name files the DOS way ("C:\BBS\FILES.DIL", "users.dil",
// "VESKALIN.000"); a FileSystem resolves every such path before it is used.
// HostFileSystem (host_files.h) is the real backend; MemFileSystem
// (mem_files.h) is an in-memory one for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// One open file. Positions and sizes are 64-bit byte offsets.
class File {
 public:
  virtual ~File() = default;

  // Reads up to n bytes at the current position; shorter at end of file.
  virtual std::string read(std::size_t n) = 0;
  // The whole file as it is at the call, read only, for a reader that goes
  // over it more than once: the file's own pages where the system can map
  // them (no byte copied), else a copy read at once. Valid while the File
  // lives; a later call gives the same bytes again. What is written to the
  // file meanwhile may or may not show in it, so a writer reads a part from
  // it before writing that part. Nothing when the file cannot be read.
  // A mapped file must not be cut shorter meanwhile (hold a lock on it).
  virtual std::optional<std::string_view> view() = 0;
  // Writes all of bytes at the current position; false on any failure. A
  // write that fails (a full disk) takes back what it added beyond the
  // file's former end, so no part-record is left there.
  virtual bool write(std::string_view bytes) = 0;
  virtual bool seek(std::uint64_t offset) = 0;
  virtual std::uint64_t tell() = 0;
  virtual std::uint64_t size() = 0;

  // Appends bytes at the end of the file as one write: another process
  // appending to the same file at the same time never interleaves with it.
  // Whole or not at all: an append that cannot be written whole (a full
  // disk) is taken back to the file's former length and gives false. Hold a
  // lock on the file while appending where others may append meanwhile.
  virtual bool append(std::string_view bytes) = 0;

  // Exclusive lock on a byte range, shared with other processes (and other
  // File objects) on the same file; waits until it is granted. A length of 0
  // locks to the end of the file and beyond. Released by unlock or by
  // destroying the File. (On a kernel without locks per open file, two File
  // objects of one process share their locks; separate processes, the
  // multi-node case, always exclude each other.)
  virtual bool lock(std::uint64_t offset, std::uint64_t length) = 0;
  virtual void unlock(std::uint64_t offset, std::uint64_t length) = 0;
};

// Why a call on a file failed, as far as the system says, for the messages
// that tell the sysop what to mend.
enum class FileFault { unknown, missing, denied, read_only, full, too_large, too_many_open };

// The fault in words for a message, in parentheses after a blank
// (" (the disk is full)"); empty when the reason is unknown.
std::string because(FileFault fault);
// The same for a file that could not be written, where an unknown reason is
// most likely a full disk: " (is the disk full?)".
std::string because_not_written(FileFault fault);
// True when the fault may be that the file is not there, so that a message
// saying it was not found is right.
inline bool not_there(FileFault fault) {
  return fault == FileFault::missing || fault == FileFault::unknown;
}

enum class OpenMode {
  read,    // existing file, read only
  update,  // existing file, read and write, not truncated
  create,  // read and write; created when missing, truncated when present
  append,  // write at end; created when missing
};

// A file found by FileSystem::find.
struct FoundFile {
  std::string name;  // the name as it stands in the directory
  std::uint64_t size = 0;
};

// What a directory holds under one name, the name itself: a symbolic link
// there is a link, whatever it leads to.
struct DirEntry {
  enum class Type { none, file, link, other };
  Type type = Type::none;
  std::string name;        // as it stands in the directory
  std::uint64_t size = 0;  // of a file
  bool shared = false;     // a file that has other names too (hard links)
};

// A claim on a file that marks a run of programs as under way (see
// FileSystem::claim_new): held while the Claim lives.
class Claim {
 public:
  virtual ~Claim() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // nullptr when the file cannot be opened in that mode.
  virtual std::unique_ptr<File> open(std::string_view path, OpenMode mode) = 0;

  // The whole contents of an ordinary file, or nothing when it cannot be read.
  virtual std::optional<std::string> read_file(std::string_view path) = 0;

  // Appends bytes to the file (created when missing) as one write, whole or
  // not at all, under a lock on the file.
  bool append_file(std::string_view path, std::string_view bytes);

  // Opens the file and takes the lock of File::lock on it, on the file that
  // `path` names once the lock is granted. A tool that replaces a file
  // holds the old one locked from its reading to the rename of the new one
  // over it; a writer that waited for that lock would otherwise write into
  // the old file, gone from the directory, and its change would be lost.
  // Such a writer opens the new file and waits for its lock instead.
  // nullptr when the file cannot be opened in that mode.
  std::unique_ptr<File> open_locked(std::string_view path, OpenMode mode, std::uint64_t offset,
                                    std::uint64_t length) {
    return do_open_locked(path, mode, offset, length);
  }

  // True while `path` names the very file `file` has open: false once
  // another file has been renamed over it or it has been removed (the host
  // backend's; files in memory are replaced in place).
  virtual bool still_names(File& /*file*/, std::string_view /*path*/) { return true; }

  // How a replacement meets a power cut. With `to_disk` the new bytes are
  // flushed to disk before they are renamed over the file, and the
  // directory after, so the file comes back whole and new. With `by_system`
  // the rename does not wait for the disk and the system writes the bytes
  // out in its own time: a stopped program still leaves the file old or new,
  // whole, and so does a power cut on a file system that writes a file's
  // bytes before a rename over another file (ext4, the usual Linux one, does
  // by default). A tool that rewrites every listing of the file base in one
  // run takes `by_system`, as a flush per file costs more than all its other
  // work together.
  enum class Flush { to_disk, by_system };

  // Replaces the file's contents so that the file is at every moment either
  // the old contents or the new, whole: the new bytes go to a temporary file
  // in the same directory and are renamed over the file. The temporary files
  // that stopped runs left for the file go with its first replacement in a
  // run (the host backend's).
  bool replace_file(std::string_view path, std::string_view contents,
                    Flush flush = Flush::to_disk) {
    return do_replace_file(path, contents, flush);
  }
  // replace_file with the next `length` bytes of `source` as the new
  // contents, read and written a part at a time (a large file's copy);
  // false, with the file as it was, when `source` gives fewer.
  bool replace_file_from(std::string_view path, File& source, std::uint64_t length,
                         Flush flush = Flush::to_disk) {
    return do_replace_file_from(path, source, length, flush);
  }

  // Removes the temporary files that replacements of the file stopped
  // part-way left beside it (the host backend's; once a run, and not while
  // another run is replacing a file in that directory). Replacements do it
  // themselves; a program that only appends to a file it also rewrites at
  // other times calls it.
  virtual void clear_leftovers(std::string_view) {}

  // What replace_with_backup did: `no_backup` and `not_written` leave
  // `path` as it was and make no back-up, `no_backup` because none could be
  // made, `not_written` because the new contents could not be written (the
  // older back-up stays, unless a rename failed at the very end);
  // `not_replaced` has made the back-up, a file of its own, but left `path`
  // as it was.
  enum class BackupResult { done, no_backup, not_written, not_replaced };

  // Keeps the file at `path` as it is now under the name `backup` (an older
  // back-up is replaced), then replaces the file with `contents` as
  // replace_file does. Each of the two files is at every moment whole, old
  // or new, so a run stopped at any moment leaves `path` as it was or
  // replaced, and a replaced file always has its back-up beside it. Only the
  // new contents are flushed to disk (with `to_disk`): the host backend keeps
  // the old file itself under the back-up's name, which writes no bytes,
  // where the file system allows that, and otherwise copies it.
  BackupResult replace_with_backup(std::string_view path, std::string_view backup,
                                   std::string_view contents, Flush flush = Flush::to_disk) {
    return do_replace_with_backup(path, backup, contents, flush);
  }
  // replace_with_backup with new contents made a part at a time, for a file
  // too large to hold twice in memory: fill(put) hands put each part in
  // order and gives false when it cannot make them all (put gives false
  // when a part cannot be written); then the file stays as it was.
  using Put = std::function<bool(std::string_view part)>;
  BackupResult replace_with_backup_from(std::string_view path, std::string_view backup,
                                        const std::function<bool(const Put&)>& fill,
                                        Flush flush = Flush::to_disk) {
    return do_replace_with_backup_from(path, backup, fill, flush);
  }

  // Makes the file `path`, which must not exist yet, and claims it: the
  // claim is held until the Claim is destroyed, and also, since they
  // inherit it, by every program started meanwhile (and theirs) until each
  // has ended. Nothing when the file exists or cannot be made.
  virtual std::unique_ptr<Claim> claim_new(std::string_view path) = 0;
  // Claims the file `path` when nobody holds a claim on it any more: the run
  // that made it is over. Nothing while a claim on it is held, or when the
  // file is not there.
  virtual std::unique_ptr<Claim> claim_abandoned(std::string_view path) = 0;

  virtual bool exists(std::string_view path) = 0;  // an ordinary file
  virtual bool is_directory(std::string_view path) = 0;
  virtual bool remove(std::string_view path) = 0;  // ordinary files only
  // DOS rename: fails when `to` exists, unless replace is set.
  bool rename(std::string_view from, std::string_view to, bool replace = false) {
    return do_rename(from, to, replace);
  }
  virtual bool make_directory(std::string_view path) = 0;

  // The directory's own entry `name` (a plain name; letter case is ignored
  // as for any path, an exact match first), never followed: for names that
  // came from outside, where a link planted in the directory must not lead
  // a check or a delete to a file elsewhere.
  virtual DirEntry entry(std::string_view dir, std::string_view name) = 0;
  // Removes the directory's own entry `name`, a file or a link itself, never
  // what a link leads to.
  virtual bool remove_entry(std::string_view dir, std::string_view name) = 0;

  // Find first / find next: `pattern` is a directory part (optional) and a
  // DOS name pattern ("C:\FILES\*.*", "FOO.*", "*.CFG"); ordinary files only,
  // sorted by name. Matching follows dos_match (dos_pattern.h).
  virtual std::vector<FoundFile> find(std::string_view pattern) = 0;
  // The names find(pattern) gives, in no particular order and without their
  // sizes, which a backend may list much more cheaply (no stat per file).
  virtual std::vector<std::string> find_names(std::string_view pattern);

  // Free bytes of the drive of `path` (or of the file system that holds the
  // directory when it has no drive letter). Nothing when unknown.
  virtual std::optional<std::uint64_t> free_space(std::string_view path) = 0;

  // Current drive as a letter 'A'..'Z'; 0 when no drive contains the current
  // directory.
  virtual char current_drive() = 0;
  virtual bool set_drive(char letter) = 0;
  virtual bool change_directory(std::string_view path) = 0;
  // The current directory in the system's notation ("C:\BBS") when it lies on
  // a drive, else as a host path.
  virtual std::string current_directory() = 0;

  // A tool about to work through the entries of one directory names it
  // here. Until the next call, a path made of `dir` as spelled here and one
  // plain name is looked up in the directory as this call finds it: the
  // directory's own path (its drive, letter case and links) is checked once
  // for the directory, not again for every entry. An empty `dir` ends it.
  virtual void work_in(std::string_view /*dir*/) {}

  // The host path for a path, for handing to outside programs; for a file
  // that does not exist yet, the path at which it would be created.
  virtual std::optional<std::string> host_path(std::string_view path) = 0;

  // Why the last call here (or on a File opened here) that failed did; a
  // call that succeeds leaves it as it was.
  FileFault last_fault() const { return *fault_; }

 protected:
  // What the backends do for the calls above, which carry the defaults: a
  // default argument on a virtual function would be taken from the static
  // type of the call, not from the backend that runs it.
  virtual bool do_replace_file(std::string_view path, std::string_view contents, Flush flush) = 0;
  virtual bool do_replace_file_from(std::string_view path, File& source, std::uint64_t length,
                                    Flush flush);
  virtual BackupResult do_replace_with_backup(std::string_view path, std::string_view backup,
                                              std::string_view contents, Flush flush);
  virtual BackupResult do_replace_with_backup_from(std::string_view path, std::string_view backup,
                                                   const std::function<bool(const Put&)>& fill,
                                                   Flush flush);
  virtual bool do_rename(std::string_view from, std::string_view to, bool replace) = 0;
  virtual std::unique_ptr<File> do_open_locked(std::string_view path, OpenMode mode,
                                               std::uint64_t offset, std::uint64_t length);

  void note_fault(FileFault fault) { *fault_ = fault; }
  // Where the faults are noted, shared with the files opened here.
  const std::shared_ptr<FileFault>& fault_slot() const { return fault_; }

 private:
  std::shared_ptr<FileFault> fault_ = std::make_shared<FileFault>(FileFault::unknown);
};

// The system's "copy it to a back-up, then write it anew from the copy":
// keeps `path` as `backup` (replacing an older back-up; none when `backup`
// is empty), then replaces `path` with build(old contents), through
// replace_with_backup, so a run stopped at any moment leaves `path` either
// as it was or as rebuilt. False (with `path` untouched) when `path` cannot
// be read or a step fails.
template <typename Build>
bool rewrite_with_backup(FileSystem& fs, std::string_view path, std::string_view backup,
                         Build&& build) {
  std::optional<std::string> old = fs.read_file(path);
  if (!old) return false;
  if (backup.empty()) return fs.replace_file(path, build(std::string_view(*old)));
  return fs.replace_with_backup(path, backup, build(std::string_view(*old))) ==
         FileSystem::BackupResult::done;
}

}  // namespace vk
