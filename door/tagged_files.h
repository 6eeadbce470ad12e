// The caller's tagged files (what the door calls the tag file, BBSTAGFL.1):
// records of 101 bytes, a length byte and a name, that the board leaves for
// the door to offer. The first record is never offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"

namespace vk {

// How far the tagged files have come (tag_flag). Ordered: from offered on
// the board is not to offer them again.
enum class TagFlag {
  none,     // no tag file
  present,  // the tag file is there, its files not offered yet
  offered,  // its files were just offered, each confirmed as it came
  done,     // offered in an earlier round: files are asked for by name
};

class TaggedFiles {
 public:
  static constexpr std::size_t record_size = 101;

  // The tag file was there at start-up, `size` bytes long (flag_end).
  void found(std::uint64_t size);
  // True while a record is left to offer.
  bool more() const;
  // The next record's name, cut to `name_chars`: empty when the record
  // cannot be read or names nothing.
  std::string next(FileSystem& files, const std::string& path, std::size_t name_chars);

  TagFlag state() const { return state_; }
  // The offer of the tagged files ended, or the round after it.
  void mark_offered() { state_ = TagFlag::offered; }
  void mark_done() { state_ = TagFlag::done; }

  std::uint64_t size() const { return end_; }           // flag_end
  std::uint64_t position() const { return position_; }  // e_flag: the record read last

 private:
  TagFlag state_ = TagFlag::none;
  std::uint64_t end_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace vk
