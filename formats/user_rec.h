// USERS.DIL, the door's user file: one record per known caller, 44 bytes
// (a user_rec) with bbs_type 0, 52 bytes (a user_rec and its user_totals)
// with bbs_type 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

constexpr std::size_t user_rec_size = 44;
constexpr std::size_t user_totals_size = 8;

struct user_rec {
  std::string name;         // 0, char[40]: the caller's full name
  std::int16_t credit = 0;  // 40: credit points
  std::int16_t down = 0;    // 42: download reward points earned

  bool operator==(const user_rec&) const = default;
};

// Transfer totals kept by the door when bbs_type is 1.
struct user_totals {
  std::uint16_t k_up = 0;    // 44: kilobytes (of 1000 bytes) uploaded
  std::uint16_t k_down = 0;  // 46: kilobytes downloaded
  std::uint16_t f_up = 0;    // 48: files uploaded
  std::uint16_t f_down = 0;  // 50: files downloaded

  bool operator==(const user_totals&) const = default;
};

std::string encode(const user_rec& rec);        // user_rec_size bytes
std::string encode(const user_totals& totals);  // user_totals_size bytes
user_rec decode_user_rec(std::string_view bytes);
user_totals decode_user_totals(std::string_view bytes);

// One record of USERS.DIL. `totals` is stored only with bbs_type 1; with
// bbs_type 0 it reads as zeros and is not written.
struct user_entry {
  user_rec user;
  user_totals totals;

  bool operator==(const user_entry&) const = default;
};

// 52 for bbs_type 1, 44 for any other value (0 is the only other one a
// configuration holds; an unknown value takes the plain layout).
std::size_t user_record_size(int bbs_type);

// Every whole record, in file order; a trailing part-record is not read.
std::vector<user_entry> decode_users(std::string_view bytes, int bbs_type);

// Exactly user_record_size(bbs_type) bytes.
std::string encode_user(const user_entry& entry, int bbs_type);

// A user file as the door creates it: one placeholder record of zero bytes.
std::string new_user_file(int bbs_type);

}  // namespace vk
