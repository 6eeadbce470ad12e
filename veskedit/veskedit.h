// VESKEDIT, the record editor: from one menu the sysop edits USERS.DIL's
// records (a caller's name, credit, reward points and, with BBS type 1, the
// transfer totals), edits or deletes the FILES.DIL records of every
// directory of a control file, and purges each FILES.DIL of its deleted and
// duplicate records.
//
// Works in the current directory: the configuration file (only its BBS
// type is used) and the control file are chosen among the .CFG and .CTL
// files there. Records are changed in place under the same byte-range locks
// the door's bookings take, so a node booking at the same moment loses
// nothing; the purge replaces FILES.DIL whole, after DIL.BAK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/field_editor.h"
#include "editor/file_chooser.h"
#include "formats/config_rec.h"
#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vk {

class Veskedit {
 public:
  Veskedit(Console& console, FileSystem& fs, Clock& clock);

  // The whole run: start-up, then the menu until Q. Returns the exit status,
  // always 0. `farewell` then holds a message that ended the program early,
  // for the caller to repeat once the screen is given back.
  int run();

  // ---- The user editor (menu choice 1) ----
  void edit_user();
  // The search, until a record is confirmed (true) or Esc (false).
  bool find_user();
  // The fields of the confirmed record, until Esc or F1 (which saves it).
  void edit_user_fields();
  // Field `number` (1 to 7) of the record, as select numbers them.
  void user_field(int number);
  // The next record after the one last offered whose upper-cased name
  // contains `name`; sets user, add_on, e_user. False at the end of the file.
  bool get_user();
  void recall_user();

  // ---- The file editor (menu choice 2) ----
  void edit_file();
  // Offers each match in every directory of the control file; file_found is
  // 1 when one was confirmed.
  void file_search();
  // The next record of the current FILES.DIL whose upper-cased name contains
  // `target`; sets dfile and e_file. False (more_dil 0) at its end.
  bool search_data();
  void recall_file();

  // ---- The purge (menu choice 3) ----
  void roll_dups();
  // Purges the FILES.DIL of source_path.
  void search_dups();
  void purge_database(File& file);  // the held FILES.DIL of source_path
  bool mark_backup(const std::vector<bool>& goes, bool whole);

  FieldEditor ed;       // the field editor's state; ed.key_type is the last key
  FileChooser chooser;  // avail_name, avail_cfg, selected_cfg
  config_rec config;    // read once; only bbs_type is used
  std::string config_file, dir_file;

  // The user editor.
  std::unique_ptr<File> diluser;  // USERS.DIL, open for the whole screen
  user_rec user;                  // the record offered or edited
  user_totals add_on;             // its totals (bbs_type 1)
  std::uint64_t e_user = 0;       // its offset
  std::string name;               // the search text, upper-cased
  int user_found = 0;

  // The file editor and the purge.
  std::string target;              // the search text, cut and upper-cased
  std::string source_path;         // the directory of the current control-file line
  std::string dil_path, dil_back;  // its FILES.DIL and DIL.BAK
  file_rec dfile;                  // the record offered or edited
  std::uint64_t e_file = 0;        // its offset in dil_path
  int file_found = 0;
  int more_dil = 0;

  bool quit = false;  // the program ends (the control file is missing)
  std::string farewell;

 private:
  void frame(std::string_view title, int help_x, std::string_view help);
  void menu();
  // One key as the answer to a question, echoed when it is a character; an
  // extended key is one answer (its second code is returned).
  int answer();
  // A message at (5, 4) of the work area, then any key.
  void complain(std::string_view text);
  // The control file's text, or the program ends with its message.
  bool read_list(std::string& text);

  // The prompt at (5, 2) and the search field under it; false when it was
  // left with Esc, else the typed text is in `typed`.
  bool search_field(std::string_view prompt, std::string& typed);
  // A field of `width` at (5, y) showing `text`, white on blue, edited:
  // returns what was typed (typed_text); a field typed full is taken as
  // left with Enter.
  std::string edit_at(int y, int width, std::string_view text);
  // A text field of `width` at (5, y): `value` takes the typed text unless
  // nothing was typed or Esc or F1 ended the field.
  void text_field(int y, int width, std::string& value);
  // A number field at (5, y): `value` takes the typed number when it is 0
  // to 31999; any other is refused. Either way the value is shown again.
  void number_field(int y, std::int16_t& value);
  // A value drawn in white on black, in the field's own way, after its area
  // is blanked.
  void show_text(int y, int width, std::string_view text);
  void show_number(int y, std::int16_t value);
  // Text from a record for a line of the screen: control bytes would move
  // the cursor, so they show as blanks.
  static std::string shown(std::string_view text);
  // Writes the edited record back at e_user / e_file, `before` being the
  // record as it was shown (see the .cc files).
  void write_user(const user_entry& before);
  void write_file_rec(const file_rec& before, bool remove);
  // What both do once the record's lock is held: the record of `size` at
  // `at` is read again and, unless its name (in its first `name_width`
  // bytes) is no longer `name`, written back with `change` made to its
  // bytes; the lock is let go. `what` names the file in the messages.
  void write_back(File& file, std::string_view what, std::uint64_t at, std::size_t size,
                  std::size_t name_width, std::string_view name,
                  const std::function<void(std::string&)>& change);

  Console& con_;
  FileSystem& fs_;
  Clock& clock_;

  std::string users_;            // USERS.DIL as read for the current search
  std::uint64_t next_user_ = 0;  // where the search goes on
  std::string dil_bytes_;        // the current FILES.DIL as read for the search
  std::uint64_t next_file_ = 0;
  std::vector<std::string> purge_problems_;
};

// The purge of one FILES.DIL held in memory, as the purge does it to the
// files: of each group of records whose names are equal ignoring case, the
// first that names an uploader stays, else the first; deleted records go; a
// trailing part-record is dropped. `backup` is DIL.BAK, every whole record
// with the removed ones marked deleted (their first byte 0); `kept` is the
// new FILES.DIL, the records not removed, in order.
struct Purged {
  std::string backup;
  std::string kept;
};
Purged purge_records(std::string_view dil);

// Moves the 16-bit number at `offset` of a record's bytes by the sysop's
// change from `was` to `now`, so that what a node booked meanwhile stays;
// kept within what the field holds (signed or not).
void move_number(std::string& bytes, std::size_t offset, int was, int now, bool is_signed);

}  // namespace vk
