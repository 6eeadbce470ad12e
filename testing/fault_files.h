// The in-memory file system with the faults a test sets: refused opens, a
// file that opens read-only, refused replacements, a failing write, little
// room or free space, and another process at work between two calls. One
// mechanism for every test of what a program does when the files let it
// down; MemFileSystem's own rules hold for everything else.
//
//   FaultFileSystem fs;
//   fs.refuse_open("VESKALIN.CFG", OpenMode::update);
//   fs.fail_write(3);                        // the third write from now
//   fs.after_first(FaultFileSystem::Call::exists, "USERS.DIL",
//                  [&] { fs.put("USERS.DIL", other_node); });
//
// A fault names a file as the programs do ("USERS.DIL", "C:\A\FILES.BAK");
// it is resolved when it is set, so any spelling of the same file meets it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mem_files.h"

namespace vk {

class FaultFileSystem : public MemFileSystem {
 public:
  // Opens of the file in `mode` give nothing, for the reason `why`; with
  // OpenMode::read, so does read_file.
  void refuse_open(std::string_view path, OpenMode mode, FileFault why = FileFault::denied);
  // Opens of the file for update give it read only: every write fails, as
  // on a read-only drive.
  void open_read_only(std::string_view path);
  // Replacements of the file fail and leave it as it was.
  void refuse_replace(std::string_view path, FileFault why = FileFault::unknown);
  // The n-th write or append from now (1: the next), to any file opened
  // here, fails and changes nothing, as on a full disk.
  void fail_write(int n);
  // Reads of the file (opening it, read_file) run out of memory: they throw
  // std::bad_alloc, as the allocator does for a file too large for the
  // memory the process may have.
  void exhaust_memory(std::string_view path);
  // free_space gives `bytes` (nothing: unknown) for every path, and keeps
  // the path asked about in `space_asked`.
  void report_space(std::optional<std::uint64_t> bytes);
  std::string space_asked;

  // Another process at work: `act` runs once, just after the first call of
  // this kind on the file has had its answer (and before the program's next
  // step).
  enum class Call { exists, open, rename, replace };
  void after_first(Call call, std::string_view path, std::function<void()> act);

  // How often find_names was asked for each pattern, as given.
  std::map<std::string, int> listings;

  std::unique_ptr<File> open(std::string_view path, OpenMode mode) override;
  std::optional<std::string> read_file(std::string_view path) override;
  bool do_replace_file(std::string_view path, std::string_view contents, Flush flush) override;
  bool exists(std::string_view path) override;
  bool do_rename(std::string_view from, std::string_view to, bool replace) override;
  std::vector<std::string> find_names(std::string_view pattern) override;
  std::optional<std::uint64_t> free_space(std::string_view path) override;

 private:
  friend class FaultFile;
  std::string key(std::string_view path);  // the file's full name in upper case
  void happened(Call call, std::string_view path);
  bool write_fails();  // counts a write; true for the one that is to fail
  void fault(FileFault why) { note_fault(why); }

  std::map<std::pair<std::string, OpenMode>, FileFault> refused_;
  std::map<std::string, FileFault> no_replace_;
  std::set<std::string> read_only_, too_large_;
  int writes_to_failure_ = 0;  // 0: none is to fail
  bool space_set_ = false;
  std::optional<std::uint64_t> space_;
  std::map<std::pair<Call, std::string>, std::function<void()>> races_;
};

}  // namespace vk
