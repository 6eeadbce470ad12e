// The real file system, with DOS paths resolved through a drive map.
//
// Resolution rules: "X:" maps through VESKALIN_DRIVE_X (an unmapped drive is
// "not found", and its first use is reported once through the report
// callback); '\' and '/' are both separators; Unix absolute and relative
// paths work as they are; a component that does not exist as spelled is
// matched case-insensitively against its directory's entries (an exact match
// wins); new files are created with the name as spelled; dots at the end of
// a name are dropped, as DOS does. ".." never climbs above the root of a
// mapped drive, and a symbolic link leading out of the drive is not
// followed. A path found once is not walked again while one lstat of its
// host path finds the same entry there (on a drive, under the same root),
// unless a link or ".." led to it; a change on the way makes it walked
// again. NUL bytes or over-long text make a path "not found". find()
// passes over dot files, the host's hidden files. A replacement writes its
// new file as a dot file beside the old one (".FILES.DIL.tmp1"); those that
// stopped runs left are removed when a run first replaces that file, unless
// another run is in the middle of a replacement in that directory. Runs
// tell one another of their replacements through fcntl locks on a hidden
// lock file in the directory (directory_lock_file), which a cluster file
// system's lock manager holds across hosts; with `Flush::by_system` an old
// file that a rename frees keeps a second name until the replacement is
// done, and a helper thread removes that name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/files.h"

namespace vk {

class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(DriveMap drives,
                          std::function<void(const std::string&)> report = nullptr);
  ~HostFileSystem() override;

  std::unique_ptr<File> open(std::string_view path, OpenMode mode) override;
  bool still_names(File& file, std::string_view path) override;
  std::optional<std::string> read_file(std::string_view path) override;
  bool do_replace_file(std::string_view path, std::string_view contents, Flush flush) override;
  bool do_replace_file_from(std::string_view path, File& source, std::uint64_t length,
                            Flush flush) override;
  void clear_leftovers(std::string_view path) override;
  BackupResult do_replace_with_backup(std::string_view path, std::string_view backup,
                                      std::string_view contents, Flush flush) override;
  BackupResult do_replace_with_backup_from(std::string_view path, std::string_view backup,
                                           const std::function<bool(const Put&)>& fill,
                                           Flush flush) override;
  std::unique_ptr<Claim> claim_new(std::string_view path) override;
  std::unique_ptr<Claim> claim_abandoned(std::string_view path) override;
  bool exists(std::string_view path) override;
  bool is_directory(std::string_view path) override;
  bool remove(std::string_view path) override;
  bool do_rename(std::string_view from, std::string_view to, bool replace) override;
  bool make_directory(std::string_view path) override;
  DirEntry entry(std::string_view dir, std::string_view name) override;
  bool remove_entry(std::string_view dir, std::string_view name) override;
  std::vector<FoundFile> find(std::string_view pattern) override;
  std::vector<std::string> find_names(std::string_view pattern) override;
  std::optional<std::uint64_t> free_space(std::string_view path) override;
  char current_drive() override;
  bool set_drive(char letter) override;
  bool change_directory(std::string_view path) override;
  std::string current_directory() override;
  std::optional<std::string> host_path(std::string_view path) override;
  void work_in(std::string_view dir) override;
  std::unique_ptr<File> do_open_locked(std::string_view path, OpenMode mode, std::uint64_t offset,
                                       std::uint64_t length) override;

  // Resolves a DOS or host path to the host path of an existing entry, or,
  // for_create, to the path at which a new entry would be made.
  std::optional<std::string> resolve(std::string_view path, bool for_create) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The hidden file a replacement keeps in the directory of the file it
// replaces: its fcntl locks tell runs on every host which temporary files
// are live (host_lock_file.h).
inline constexpr std::string_view directory_lock_file = ".veskalin.lock";

// True when `host_path` is a directory this process may create files in.
bool writable_directory(const std::string& host_path);

}  // namespace vk
