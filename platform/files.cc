#include "platform/files.h"

#include <algorithm>

namespace vk {

std::string because(FileFault fault) {
  switch (fault) {
    case FileFault::missing:
      return " (not found)";
    case FileFault::denied:
      return " (permission denied)";
    case FileFault::read_only:
      return " (the drive is read-only)";
    case FileFault::full:
      return " (the disk is full)";
    case FileFault::too_large:
      return " (over the file-size limit)";
    case FileFault::too_many_open:
      return " (too many open files)";
    case FileFault::unknown:
      break;
  }
  return "";
}

std::string because_not_written(FileFault fault) {
  return fault == FileFault::unknown ? " (is the disk full?)" : because(fault);
}

bool FileSystem::append_file(std::string_view path, std::string_view bytes) {
  // Held while appending, so that an append taken back on a full disk
  // cannot take another node's line with it.
  std::unique_ptr<File> f = open_locked(path, OpenMode::append, 0, 0);
  if (!f) return false;
  bool ok = f->append(bytes);
  f->unlock(0, 0);
  return ok;
}

std::unique_ptr<File> FileSystem::do_open_locked(std::string_view path, OpenMode mode,
                                                 std::uint64_t offset, std::uint64_t length) {
  // A file can be replaced again while its successor's lock is awaited; a
  // few rounds settle any run of tools, and the last file opened is used
  // whatever happens to it afterwards.
  for (int round = 0;; ++round) {
    std::unique_ptr<File> f = open(path, mode);
    if (!f) return nullptr;
    f->lock(offset, length);
    if (round == 8 || still_names(*f, path)) return f;
  }
}

bool FileSystem::do_replace_file_from(std::string_view path, File& source, std::uint64_t length,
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
FileSystem::BackupResult FileSystem::do_replace_with_backup(std::string_view path,
                                                            std::string_view backup,
                                                            std::string_view contents,
                                                            Flush flush) {
  std::optional<std::string> old = read_file(path);
  if (!old || !replace_file(backup, *old, flush)) return BackupResult::no_backup;
  return replace_file(path, contents, flush) ? BackupResult::done : BackupResult::not_replaced;
}

// The parts gathered in memory, then replaced as one.
FileSystem::BackupResult FileSystem::do_replace_with_backup_from(
    std::string_view path, std::string_view backup, const std::function<bool(const Put&)>& fill,
    Flush flush) {
  std::string contents;
  if (!fill([&](std::string_view part) {
        contents += part;
        return true;
      }))
    return BackupResult::not_written;
  return replace_with_backup(path, backup, contents, flush);
}

std::vector<std::string> FileSystem::find_names(std::string_view pattern) {
  std::vector<std::string> names;
  for (FoundFile& f : find(pattern)) names.push_back(std::move(f.name));
  return names;
}

}  // namespace vk
