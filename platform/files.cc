#include "platform/files.h"

#include <algorithm>

namespace vk {

bool FileSystem::append_file(std::string_view path, std::string_view bytes) {
  std::unique_ptr<File> f = open(path, OpenMode::append);
  if (!f) return false;
  // Held while appending, so that an append taken back on a full disk
  // cannot take another node's line with it.
  f->lock(0, 0);
  bool ok = f->append(bytes);
  f->unlock(0, 0);
  return ok;
}

bool FileSystem::replace_file_from(std::string_view path, File& source, std::uint64_t length,
                                   Flush flush) {
  std::string contents;
  while (contents.size() < length) {
    std::string part = source.read(static_cast<std::size_t>(
        std::min<std::uint64_t>(length - contents.size(), std::uint64_t{1} << 16)));
    if (part.empty()) return false;
    contents += part;
  }
  return replace_file(path, contents, flush);
}

// Two replacements, each whole: the back-up from the contents read now.
FileSystem::BackupResult FileSystem::replace_with_backup(std::string_view path,
                                                         std::string_view backup,
                                                         std::string_view contents,
                                                         Flush flush) {
  std::optional<std::string> old = read_file(path);
  if (!old || !replace_file(backup, *old, flush)) return BackupResult::no_backup;
  return replace_file(path, contents, flush) ? BackupResult::done : BackupResult::not_replaced;
}

std::vector<std::string> FileSystem::find_names(std::string_view pattern) {
  std::vector<std::string> names;
  for (FoundFile& f : find(pattern)) names.push_back(std::move(f.name));
  return names;
}

}  // namespace vk
