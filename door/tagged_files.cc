// The tagged-file list, read one record at a time.
#include "door/tagged_files.h"

#include <algorithm>

namespace vk {

void TaggedFiles::found(std::uint64_t size) {
  position_ = 0;
  end_ = size;
  state_ = TagFlag::present;
}

// The record after the one read last begins before the file's end. The
// first record, at 0, is passed over.
bool TaggedFiles::more() const { return position_ + record_size < end_; }

std::string TaggedFiles::next(FileSystem& files, const std::string& path, std::size_t name_chars) {
  position_ += record_size;
  std::unique_ptr<File> tags = files.open(path, OpenMode::read);
  if (!tags) return {};
  tags->seek(position_);
  std::string record = tags->read(record_size);
  std::size_t n = record.empty() ? 0 : static_cast<std::uint8_t>(record[0]);
  std::string entry = record.substr(std::min<std::size_t>(1, record.size()), n);
  // A longer entry is cut to the room of the name looked for.
  return entry.substr(0, std::min(entry.find('\0'), name_chars));
}

}  // namespace vk
