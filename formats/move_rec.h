// VESKMOVE's settings file: one 120-byte record at offset 0.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk {

constexpr std::size_t move_rec_size = 120;

struct move_rec {
  std::string scan;     // 0, char[40]: kept and edited, unused by the run
  std::string trash;    // 40, char[40]: gets the records of files found nowhere
  std::string allfile;  // 80, char[40]: the directory list to walk

  bool operator==(const move_rec&) const = default;
};

// Exactly move_rec_size bytes.
std::string encode(const move_rec& rec);

// A short input reads as zero for the bytes it lacks.
move_rec decode_move_rec(std::string_view bytes);

// A new settings file: 120 zero bytes.
std::string new_move_file();

}  // namespace vk
