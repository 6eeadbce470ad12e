#include "platform/dir_index.h"

#include "formats/text.h"
#include "platform/dos_pattern.h"

namespace vk {

namespace {
// A DOS pattern splits a name at its last '.', so NAME.* matches the files
// whose text before the last '.' is NAME (and NAME itself, without a dot).
std::string_view before_last_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}
}  // namespace

DirIndex::DirIndex(std::vector<std::string> names) : names_(std::move(names)) {
  parts_.reserve(names_.size());
  for (const std::string& name : names_) parts_.insert(to_upper(before_last_dot(name)));
}

DirIndex DirIndex::of(FileSystem& fs, std::string_view dir) {
  return DirIndex(fs.find_names(std::string(dir) + "\\*.*"));
}

bool DirIndex::has(std::string_view name_part) const {
  if (name_part.find_first_of("*?") == std::string_view::npos)
    return parts_.contains(to_upper(name_part));
  std::string pattern = std::string(name_part) + ".*";
  for (const std::string& name : names_)
    if (dos_match(pattern, name)) return true;
  return false;
}

}  // namespace vk
