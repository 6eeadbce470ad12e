// An in-memory FileSystem for tests: the same path rules as HostFileSystem
// (drive letters, both separators, letter case ignored, spelling kept),
// with files held as strings. Locks and appends are trivially exclusive.
// A directory exists once made, or once put() has placed a file in it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/files.h"

namespace vk {

class MemFileSystem : public FileSystem {
 public:
  MemFileSystem();  // current directory C:\ ; every drive exists

  // Test helpers.
  void put(std::string_view path, std::string contents);
  std::optional<std::string> get(std::string_view path) const;
  void set_free_space(std::uint64_t bytes) { free_ = bytes; }
  // A full disk: from now on the files may grow by `bytes` in all; a write,
  // append or replacement that needs more fails and changes nothing (as the
  // real file system leaves it once it has taken the torn part back).
  void set_write_room(std::uint64_t bytes) { room_ = bytes; }
  std::vector<std::string> paths() const;  // every file, in the spelling stored

  std::unique_ptr<File> open(std::string_view path, OpenMode mode) override;
  std::optional<std::string> read_file(std::string_view path) override;
  bool do_replace_file(std::string_view path, std::string_view contents, Flush flush) override;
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
  std::optional<std::uint64_t> free_space(std::string_view path) override;
  char current_drive() override;
  bool set_drive(char letter) override;
  bool change_directory(std::string_view path) override;
  std::string current_directory() override;
  std::optional<std::string> host_path(std::string_view path) override;

 private:
  struct Entry {
    std::string spelled;  // full path as created
    std::string contents;
  };
  std::string key(std::string_view path) const;  // absolute, upper case, '\'; "" when invalid
  // The absolute path with its components as spelled (existing directories
  // in their stored spelling); "" when the path is invalid.
  std::string spelled(std::string_view path) const;
  static std::string parent_key(const std::string& key);
  bool dir_exists(const std::string& key) const;
  void add_parents(const std::string& spelled_path);
  std::map<std::string, Entry> files_;
  std::map<std::string, std::string> dirs_;  // key -> spelling
  std::string cwd_ = "C:\\";                 // key of the current directory
  std::map<char, std::string> drive_dir_;    // remembered directory of the other drives
  std::set<std::string> claimed_;            // keys of the files claimed now
  std::uint64_t free_ = 1ull << 40;
  std::uint64_t room_ = UINT64_MAX;
  // Takes `growth` bytes of the write room; false when they are not there.
  bool grow(std::uint64_t growth);
  friend class MemFile;
};

}  // namespace vk
