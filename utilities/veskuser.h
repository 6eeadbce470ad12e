// VESKUSER, the user file builder: writes USERS.DIL anew from the bulletin
// board's USERS.BBS, one record per user with a starting credit, then
// removes VESKUSER.EXE from the current directory.
//
// Exit code 2 when USERS.BBS cannot be read, 1 when USERS.DIL cannot be
// written, else 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/batch_tool.h"
#include "formats/user_rec.h"

namespace vk {

// USERS.BBS: 158-byte records; the fields used.
constexpr std::size_t users_bbs_record_size = 158;
constexpr std::size_t users_bbs_name_length = 0;  // length byte of the name
constexpr std::size_t users_bbs_name = 1;         // the name, 35 bytes
constexpr std::size_t users_bbs_name_chars = 35;
constexpr std::size_t users_bbs_uploads = 136;    // 16-bit count
constexpr std::size_t users_bbs_downloads = 138;  // 16-bit count

// The starting credit for a user with `uploads` and `downloads` files.
int starting_credit(long uploads, long downloads);

class Veskuser : public BatchTool {
 public:
  using BatchTool::BatchTool;

  std::string_view bbs_record;  // the USERS.BBS record being read
  user_rec new_user;            // the USERS.DIL record made from it

  int main();
  // bbs_record to new_user.
  void extract();
  void opening_screen();
};

}  // namespace vk
