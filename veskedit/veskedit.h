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
#include <optional>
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

// The control file chosen at start-up (`dir_file`), read afresh by each
// screen that walks its directories. A missing one ends the program.
class ControlList {
 public:
  ControlList(Console& con, Clock& clock, FileSystem& fs) : con_(con), clock_(clock), fs_(fs) {}

  void choose(std::string name) { dir_file_ = std::move(name); }
  // The control file's text; or, when it cannot be read, none: its message
  // is shown and the program is to end (`quit`).
  std::optional<std::string> read();
  bool missing() const { return missing_; }
  // The message that ended the program, for the caller to repeat.
  const std::string& farewell() const { return farewell_; }

 private:
  Console& con_;
  Clock& clock_;
  FileSystem& fs_;
  std::string dir_file_;
  bool missing_ = false;
  std::string farewell_;
};

// What the three screens share: the program's screen and field editor, the frame, the
// questions, the search field and the value fields, and the write-back of
// an edited record under its lock.
class RecordScreen {
 public:
  RecordScreen(ToolScreen& screen, FieldEditor& ed, FileSystem& fs, Clock& clock)
      : screen(screen), ed(ed), con_(screen.console()), fs_(fs), clock_(clock) {}

 protected:
  void frame(std::string_view title, int help_x, std::string_view help);
  // One key as the answer to a question, echoed when it is a character; an
  // extended key is one answer (0x100 and its second code is returned).
  int answer();
  // A message at (5, 4) of the work area, then any key.
  void complain(std::string_view text);
  // The prompt at (5, 2) and the search field under it; false when it was
  // left with Esc, else the typed text is in `typed`.
  bool search_field(std::string_view prompt, std::string& typed);
  // A field of `width` at (5, y) showing `text`, white on blue, edited:
  // returns what was typed (FieldExit::typed); a field typed full is taken as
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
  // Once the record's lock is held: the record of `size` at `at` is read
  // again and, unless its name (in its first `name_width` bytes) is no
  // longer `name`, written back with `change` made to its bytes; the lock
  // is let go. `what` names the file in the messages.
  void write_back(File& file, std::string_view what, std::uint64_t at, std::size_t size,
                  std::size_t name_width, std::string_view name,
                  const std::function<void(std::string&)>& change);

  ToolScreen& screen;  // the program's one screen
  FieldEditor& ed;     // the program's one field editor; ed.last_key() is the last key
  Console& con_;
  FileSystem& fs_;
  Clock& clock_;
};

// The user editor (menu choice 1): USERS.DIL's records of the BBS type's
// layout, found by any part of the name and edited in place.
class UserEditor : private RecordScreen {
 public:
  UserEditor(ToolScreen& screen, FieldEditor& ed, FileSystem& fs, Clock& clock, int bbs_type)
      : RecordScreen(screen, ed, fs, clock), bbs_type_(bbs_type) {}

  // The whole screen, until Esc or a saved record.
  void edit_user();

 private:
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
  // Writes the edited record back at e_user, `before` being the record as
  // it was shown (see the .cc file).
  void write_user(const user_entry& before);

  const int bbs_type_;
  std::unique_ptr<File> diluser;  // USERS.DIL, open for the whole screen
  user_rec user;                  // the record offered or edited
  user_totals add_on;             // its totals (bbs_type 1)
  std::uint64_t e_user = 0;       // its offset
  std::string name;               // the search text, upper-cased
  bool user_found = false;
  std::string users_;            // USERS.DIL as read for the current search
  std::uint64_t next_user_ = 0;  // where the search goes on
};

// The file editor (menu choice 2): a FILES.DIL record of any directory of
// the control file, found by any part of its name, edited or deleted in
// place.
class FileEditor : private RecordScreen {
 public:
  FileEditor(ToolScreen& screen, FieldEditor& ed, FileSystem& fs, Clock& clock, ControlList& list)
      : RecordScreen(screen, ed, fs, clock), list_(list) {}

  // The whole screen, until Esc or a saved record.
  void edit_file();

 private:
  // Offers each match in every directory of the control file; true
  // (`file_found`) when one was confirmed.
  bool file_search();
  // The next record of the current FILES.DIL whose upper-cased name contains
  // `target`; sets dfile and e_file. False (`more_dil` 0) at its end.
  bool search_data();
  void recall_file();
  // Writes the edited record back at e_file (or marks it deleted), `before`
  // being the record as it was shown.
  void write_file_rec(const file_rec& before, bool remove);

  ControlList& list_;
  std::string target;        // the search text, cut and upper-cased
  std::string source_path;   // the directory of the current control-file line
  std::string dil_path;      // its FILES.DIL
  file_rec dfile;            // the record offered or edited
  std::uint64_t e_file = 0;  // its offset in dil_path
  std::string dil_bytes_;    // the current FILES.DIL as read for the search
  std::uint64_t next_file_ = 0;
};

// The purge (menu choice 3): each FILES.DIL of the control file loses its
// deleted and duplicate records, after DIL.BAK.
class Purge : private RecordScreen {
 public:
  Purge(ToolScreen& screen, FieldEditor& ed, FileSystem& fs, Clock& clock)
      : RecordScreen(screen, ed, fs, clock) {}

  // Every directory of the control file's text `list`; what could not be
  // done is shown at the end until a key is pressed.
  void roll_dups(const std::string& list);
  // Purges the FILES.DIL of directory `source_path`.
  void search_dups(const std::string& source_path);

 private:
  void purge_database(File& file);  // the held FILES.DIL of source_path
  bool mark_backup(const std::vector<bool>& goes, bool whole);
  bool backup_holds(std::string_view dil);

  std::string source_path_;        // the directory being purged
  std::string dil_path, dil_back;  // FILES.DIL and DIL.BAK of the directory
  std::vector<std::string> purge_problems_;
};

class Veskedit {
 public:
  Veskedit(Console& console, FileSystem& fs, Clock& clock);

  // The whole run: start-up, then the menu until Q. Returns the exit status,
  // always 0.
  int run();
  // A message that ended the program early, for the caller to repeat once
  // the screen is given back; empty when none did.
  const std::string& farewell() const;

 private:
  void menu();

  Console& con_;
  FileSystem& fs_;
  Clock& clock_;
  ToolScreen screen_;    // the screen the screens draw on and read keys from
  FieldEditor ed_;       // the field editor's state, shared by the screens
  FileChooser chooser_;  // avail_name, avail_cfg, selected_cfg
  ControlList list_;
  config_rec config_;  // read once; only bbs_type is used
  std::string farewell_;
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
