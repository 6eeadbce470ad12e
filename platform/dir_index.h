// Which files a directory holds, by name part: "is there a file FOO with any
// extension here?" answered from one listing of the directory.
//
// VESKSET and VESKMOVE ask this for every record or entry they handle. Asking
// the file system each time (find FOO.*) costs a directory scan per question,
// so a run over a directory of n files would cost n scans; the index is built
// from one scan and answers in constant time, with the same answer find would
// give.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/files.h"

namespace vk {

class DirIndex {
 public:
  DirIndex() = default;
  explicit DirIndex(std::vector<std::string> names);

  // The ordinary files of `dir` (a directory path without the trailing
  // backslash); an empty index when the directory cannot be listed.
  static DirIndex of(FileSystem& fs, std::string_view dir);

  // True when a file named `name_part` with any extension (the pattern
  // name_part.*) is in the directory, ignoring letter case. A name part that
  // holds '*' or '?' is matched as the DOS pattern it makes, as find would.
  bool has(std::string_view name_part) const;

  // How many files the directory holds.
  std::size_t size() const { return names_.size(); }

  // Upper-cased name parts (the text before the last '.') of every file.
  const std::unordered_set<std::string>& name_parts() const { return parts_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string> parts_;
};

}  // namespace vk
