// VESKFIG, the door's configuration editor.
//
// Works in the current directory: chooses (or creates) the configuration
// file and the protocol table, shows the Basic Setup screen of the
// configuration record and, on F2, the Protocol Setup screen of the table;
// Esc abandons the configuration edits, F1 saves them. A protocol entry is
// written on F1 in the Protocol Setup screen, whatever happens later to the
// configuration record.
//
// Veskfig is the program's flow (the files chosen and opened, the record
// saved or abandoned); BasicSetup and ProtocolSetup are its two screens.
// All three share the program's one screen and field editor: how a field was
// left (the editor's last_key(), the tools' `key_type`) carries from one
// screen to the next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "editor/field_editor.h"
#include "editor/file_chooser.h"
#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vk {

// The field steps both screens build on, in yellow on brown.
class SetupFields {
 public:
  SetupFields(ToolScreen& screen, FieldEditor& ed, Clock& clock)
      : screen_(screen), ed_(ed), clock_(clock) {}

  ToolScreen& screen() const { return screen_; }
  FieldEditor& editor() const { return ed_; }
  // The field editor's edit_entry; a field that ended by itself, its last
  // position typed, is then taken as left with Enter, whatever that last
  // character was (';' must not act as F1, nor 'I' as PgUp).
  FieldExit edit_value() const;
  // A field of `width` at (x, y) showing `text`, edited with edit_value:
  // true when the text may have changed (the edited text is then in the
  // editor's buffer).
  bool edit_at(int x, int y, int width, std::string_view text) const;
  // A toggle field at (x, y): `value` steps through `values`.
  void toggle_at(int x, int y, int width, std::span<const std::string_view> values,
                 std::int16_t& value, bool leave_on_f2 = false) const;
  // Shows a message in the middle of the current window for 2 seconds.
  void notice(std::string_view text) const;

 private:
  ToolScreen& screen_;
  FieldEditor& ed_;
  Clock& clock_;
};

// The Basic Setup screen: every field of the configuration record but the
// two reserved ones.
class BasicSetup {
 public:
  BasicSetup(const SetupFields& fields, FileSystem& fs, Clock& clock)
      : fields_(fields), screen_(fields.screen()), ed_(fields.editor()), fs_(fs), clock_(clock) {}

  // Edits the working copy `config1` until the screen is left with Esc, F1
  // or F2, which is returned (and is the editor's last_key()); the key that
  // brought the operator here is acted on first. `config` is the record as read: a BBS
  // type changed from its own asks first whether USERS.DIL is to be
  // renamed (`change_bbs_type`).
  KeyCode edit_config(config_rec& config1, const config_rec& config);

 private:
  void draw_basic(const config_rec& config1);  // the frame, the labels and the values
  void recall_basic(const config_rec& config1);
  // Edits field `number`; false when it was passed over, `loop` then being
  // on the field to go to.
  bool basic_field(int number, FieldLoop& loop, config_rec& config1, const config_rec& config);
  void text_field(int number, std::string& value);
  void number_field(int number, int width, std::int32_t& value);
  void short_field(int number, int width, std::int16_t& value);
  void basic_toggle(int number, std::int16_t& value);
  void bbs_type_field(config_rec& config1, const config_rec& config);
  void change_bbs_type(config_rec& config1, const config_rec& config);

  const SetupFields& fields_;
  ToolScreen& screen_;
  FieldEditor& ed_;
  FileSystem& fs_;
  Clock& clock_;
};

// The Protocol Setup screen: lists the 16 entries of the protocol table,
// edits the one chosen by number and writes that entry back on F1.
class ProtocolSetup {
 public:
  ProtocolSetup(const SetupFields& fields, FileSystem& fs)
      : fields_(fields), screen_(fields.screen()), ed_(fields.editor()), fs_(fs) {}

  // The screen over the protocol table `pro_file`, opened for it and
  // closed again, until it is left with Esc, F1 or F2; the editor's
  // last_key() is then a blank.
  void edit_proto(const std::string& pro_file);

 private:
  void list_protocols();
  // The protocol entry to change: asked again until an answer of at least
  // one key and Enter (`selection`).
  int ask_selection();
  void edit_fields();  // the fields of the entry `profig`, until Esc or F1
  void recall_protocol();
  // Edits field `number` of the entry; false for a number beyond the last.
  bool protocol_field(int number);
  void enable_key();
  void save_entry();

  const SetupFields& fields_;
  ToolScreen& screen_;
  FieldEditor& ed_;
  FileSystem& fs_;
  static constexpr int r_col = 10;  // the row below the entry list

  std::unique_ptr<File> pro_;        // open while the screen is shown
  protocol_rec profig_;              // the entry being edited
  std::string edit_up_, edit_down_;  // its commands as one line each
  std::uint64_t e_ = 0;              // offset of the entry in the protocol file
};

class Veskfig {
 public:
  Veskfig(Console& console, FileSystem& fs, Clock& clock);

  // The whole run. Returns the exit status: 0, or 1 when a file could be
  // neither opened nor created or the configuration could not be written
  // (the reason is then in error()).
  int run();
  const std::string& error() const { return error_; }

 private:
  // The upload directory as saved: cut at its first blank, line feed or
  // NUL, one trailing backslash dropped (`format_strings`).
  static void format_strings(config_rec& config1);
  // Through the console, as DOS programs write to standard output.
  void say(std::string_view line);
  bool open_or_create(const std::string& name, std::string_view what, std::string_view new_contents,
                      std::unique_ptr<File>& file);
  // The configuration record read from the open file: `config_bytes`,
  // its first 390 bytes (zero-extended), which Esc writes back so the file
  // keeps even the bytes no field shows.
  std::string read_config();
  // Esc or F1 at the end: the record abandoned or saved; the exit status.
  int abandon(const std::string& config_bytes);
  int save(config_rec config1);

  Console& con_;
  FileSystem& fs_;
  Clock& clock_;
  ToolScreen screen_;    // the screen the screens draw on and read keys from
  FieldEditor ed_;       // the field editor's state, shared by the screens
  FileChooser chooser_;  // extn, avail_name, avail_cfg, selected_cfg
  SetupFields fields_;
  std::string config_file_;
  std::unique_ptr<File> cfg_;  // open from the choice to the end
  std::string error_;          // why the run ended with status 1
};

// The two command lines of an entry as the screen edits them: every word
// followed by one blank.
std::string join_command(const std::array<std::string, command_words>& words);
// Back into words: up to the next blank, at most 19 characters kept, the
// blanks after it skipped; at most 12 words; a leading blank gives an empty
// first word.
std::array<std::string, command_words> split_command(std::string_view text);

}  // namespace vk
