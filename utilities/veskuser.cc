#include "utilities/veskuser.h"

#include <algorithm>
#include <optional>

#include "editor/dos_output.h"
#include "editor/title_screen.h"
#include "formats/bytes.h"

namespace vk {

// The counts are read as unsigned 16-bit numbers and the sums done in full
// width: read as signed, a count above 32767 would turn negative, and 6 x
// uploads would wrap in 16 bits. The credit is kept within what the record's
// 16-bit field holds.
int starting_credit(long uploads, long downloads) {
  long credit;
  if (uploads <= 0) {
    credit = downloads < 10 ? 10 - downloads : 0;
  } else {
    long t = 6 * uploads - downloads;
    credit = t >= 0 ? t : t >= -5 ? t + 7 : 0;
  }
  return static_cast<int>(std::clamp(credit, 0L, 32767L));
}

void Veskuser::extract() {
  // A length byte beyond the 35-character field (a damaged record) is taken
  // as 35, so the name never runs into the following fields.
  std::size_t length =
      std::min<std::size_t>(get_u8(bbs_record, users_bbs_name_length), users_bbs_name_chars);
  std::string name(bbs_record.substr(users_bbs_name, length));
  name = name.substr(0, name.find('\0'));
  new_user = user_rec{};
  new_user.name = name;
  new_user.credit = static_cast<std::int16_t>(starting_credit(
      get_u16(bbs_record, users_bbs_uploads), get_u16(bbs_record, users_bbs_downloads)));
  new_user.down = 0;
}

int Veskuser::main() {
  con.window(1, 1, Screen::width, Screen::height);
  con.clrscr();
  opening_screen();
  con.refresh();
  if (title_pause) clock.sleep_seconds(3);

  std::optional<std::string> users_bbs = fs.read_file("USERS.BBS");
  if (!users_bbs) {
    const FileFault why = fs.last_fault();
    print_now(con, not_there(why)
                       ? "\n\nUSERS.BBS file not found, Aborting....\n"
                       : "\n\nUSERS.BBS cannot be read" + because(why) + ", Aborting....\n");
    return 2;
  }

  std::string users_dil;
  for (std::size_t at = 0; at + users_bbs_record_size <= users_bbs->size();
       at += users_bbs_record_size) {
    bbs_record = std::string_view(*users_bbs).substr(at, users_bbs_record_size);
    extract();
    users_dil += encode(new_user);
  }
  bbs_record = {};

  // The program cannot remove its installed copy here, so nothing stops a
  // second run from replacing a user file that has earned points since: the
  // old USERS.DIL is kept as USERS.BAK (an older USERS.BAK is replaced).
  // Both files are replaced whole, so USERS.DIL is at every moment the old
  // file or the new one.
  bool written = fs.exists("USERS.DIL")
                     ? rewrite_with_backup(fs, "USERS.DIL", "USERS.BAK",
                                           [&](std::string_view) { return users_dil; })
                     : fs.replace_file("USERS.DIL", users_dil);
  if (!written) {
    print_now(con, "\n\nUSERS.DIL cannot be written, Aborting....\n");
    return 1;
  }

  print_and_wait(con, clock, "\n\n     DELETING VESKUSER.EXE \n\n", 1);
  fs.remove("VESKUSER.EXE");
  return 0;
}

void Veskuser::opening_screen() {
  vk::opening_screen(con, "         VESKUSER 1.1  ", "      Create VESKALIN User File       ",
                     colour::white);
}

}  // namespace vk
