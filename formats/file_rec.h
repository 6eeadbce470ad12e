// FILES.DIL, a directory's file database: 51-byte records in the order added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

constexpr std::size_t file_rec_size = 51;

struct file_rec {
  std::string fname;       // 0, char[9]: base name, no extension; empty: deleted
  std::string up_name;     // 9, char[40]: uploader's name, empty when unknown
  std::int16_t point = 0;  // 49: price in points, 0 free

  bool deleted() const { return fname.empty(); }
  bool operator==(const file_rec&) const = default;
};

// Exactly file_rec_size bytes; fname is cut to 8 characters.
std::string encode(const file_rec& rec);

// Reads one record; a short input reads as zero for the bytes it lacks.
file_rec decode_file_rec(std::string_view bytes);

// A record's fname as it lies in its first nine bytes, as decode_file_rec
// reads it (up to the first NUL, or all nine), for a reader that goes over
// many records and needs only their names.
inline std::string_view raw_fname(std::string_view record) {
  std::string_view f = record.substr(0, 9);
  return f.substr(0, f.find('\0'));
}

// The offset of the first whole record of `bytes` at or after `from` (a
// record boundary) whose raw_fname `names_it` accepts; none when no record
// from there on does.
template <typename Match>
std::optional<std::uint64_t> find_file_rec(std::string_view bytes, std::uint64_t from,
                                           Match&& names_it) {
  for (std::uint64_t offset = from; offset + file_rec_size <= bytes.size();
       offset += file_rec_size) {
    if (names_it(raw_fname(bytes.substr(offset, file_rec_size)))) return offset;
  }
  return std::nullopt;
}

// Every whole record, in file order; a trailing part-record is not read.
std::vector<file_rec> decode_file_recs(std::string_view bytes);

}  // namespace vk
