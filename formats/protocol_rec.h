// The protocol table: exactly 16 records of 567 bytes, entry n at (n - 1) * 567.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

constexpr std::size_t protocol_rec_size = 567;
constexpr std::size_t protocol_count = 16;
constexpr std::size_t command_words = 12;      // words of one command line
constexpr std::size_t command_word_size = 20;  // bytes of one word, NUL included

struct protocol_rec {
  char pro_key = 0;   // 0: the menu key; 0 or a blank marks an empty slot
  std::string pname;  // 1, char[40]: short name
  std::string desc;   // 41, char[40]: menu description
  // 81: p[0] download command, 321: p[1] upload command; 12 words of char[20].
  // The first index is the transfer direction (the door's mode).
  std::array<std::array<std::string, command_words>, 2> p;
  std::int16_t batch = 0;     // 561: most files in one transfer
  std::int16_t log_type = 0;  // 563: 0 none, 1 DSZ log, 2 BiModem, 3 full duplex
  std::int16_t blind = 0;     // 565: 1 uploads may be named after the transfer

  bool operator==(const protocol_rec&) const = default;
};

// Exactly protocol_rec_size bytes.
std::string encode(const protocol_rec& rec);

// Reads one record; a short input reads as zero for the bytes it lacks.
protocol_rec decode_protocol_rec(std::string_view bytes);

// The whole records of a protocol file, in file order, at most 16: a
// trailing part-record is not read, and bytes past the 16th record are no
// part of the table. A well-formed file gives 16.
std::vector<protocol_rec> decode_protocol_table(std::string_view bytes);

// A new protocol file: 16 records with pname and desc of 38 blanks, every
// command word of 19 blanks, batch 1, everything else 0.
protocol_rec new_protocol_rec();
std::string new_protocol_file();

}  // namespace vk
