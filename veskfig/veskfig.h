// VESKFIG, the door's configuration editor.
//
// Works in the current directory: chooses (or creates) the configuration
// file and the protocol table, shows the Basic Setup screen of the
// configuration record and, on F2, the Protocol Setup screen of the table;
// Esc abandons the configuration edits, F1 saves them. A protocol entry is
// written on F1 in the Protocol Setup screen, whatever happens later to the
// configuration record.
#pragma once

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

class Veskfig {
 public:
  Veskfig(Console& console, FileSystem& fs, Clock& clock);

  // The whole run. Returns the exit status: 0, or 1 when a file could be
  // neither opened nor created or the configuration could not be written
  // (the reason is in `error`).
  int run();

  // ---- Basic Setup (the configuration record) ----
  void edit_config();
  void recall_basic();
  void change_bbs_type();

  // ---- Protocol Setup (one protocol table entry at a time) ----
  void edit_proto();
  // The protocol entry to change: asked again until an answer of at least
  // one key and Enter (selection).
  void ask_selection();
  void edit_fields();  // the fields of the protocol entry profig, until ESC or F1
  void recall_protocol();

  // ---- Start-up and save ----
  void format_strings();

  FieldEditor ed;       // the field editor's state
  FileChooser chooser;  // extn, avail_name, avail_cfg, selected_cfg
  int c_type = 0;       // 0 choosing the configuration file, 1 the protocol file
  std::string config_file, pro_file;
  config_rec config;   // as read from the file; never edited
  config_rec config1;  // the working copy the screens edit
  // The configuration file's first 390 bytes as read (zero-extended): Esc
  // writes them back, so the file keeps even the bytes no field shows.
  std::string config_bytes;

  protocol_rec profig;             // the entry being edited
  std::string edit_up, edit_down;  // its commands as one line each
  int selection = 0;
  std::uint64_t e = 0;  // offset of the entry in the protocol file
  int r_col = 10;       // the row below the entry list

  std::string error;  // why the run ended with status 1

 private:
  // The field editor's edit_entry; a field that ended by itself, its last
  // position typed, is then taken as left with Enter, whatever that last
  // character was (';' must not act as F1, nor 'I' as PgUp).
  void edit_value();
  // A field of `width` at (x, y) showing `text`, drawn yellow on brown and
  // edited with edit_value: true when the text may have changed (the
  // edited text is then in ed.eline).
  bool edit_at(int x, int y, int width, std::string_view text);
  // A toggle field at (x, y), yellow on brown: `value` steps through `values`.
  void toggle_at(int x, int y, int width, std::span<const std::string_view> values,
                 std::int16_t& value, bool leave_on_f2 = false);
  // Basic Setup fields.
  void draw_basic();  // the frame, the labels and the values
  // Edits field `number`; false when it was passed over, select then being
  // the field to go to.
  bool basic_field(int number);
  void text_field(int number, std::string& value);
  void number_field(int number, int width, std::int32_t& value);
  void short_field(int number, int width, std::int16_t& value);
  void basic_toggle(int number, std::int16_t& value);
  void bbs_type_field();
  // Protocol Setup.
  void list_protocols();
  // Edits field `number` of the entry; false for a number beyond the last.
  bool protocol_field(int number);
  void enable_key();
  void save_entry();
  // Shows a message in the middle of the current window for 2 seconds.
  void notice(std::string_view text);
  // Through the console, as DOS programs write to standard output.
  void say(std::string_view line);
  bool open_or_create(const std::string& name, std::string_view what, std::string_view new_contents,
                      std::unique_ptr<File>& file);

  Console& con_;
  FileSystem& fs_;
  Clock& clock_;
  std::unique_ptr<File> cfg_;  // open from the choice to the end
  std::unique_ptr<File> pro_;  // open while the Protocol Setup screen is shown
};

// The two command lines of an entry as the screen edits them: every word
// followed by one blank.
std::string join_command(const std::array<std::string, command_words>& words);
// Back into words: up to the next blank, at most 19 characters kept, the
// blanks after it skipped; at most 12 words; a leading blank gives an empty
// first word.
std::array<std::string, command_words> split_command(std::string_view text);

}  // namespace vk
