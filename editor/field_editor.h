// The full-screen field editor shared by the set-up programs.
//
// One editor state per program, shared by all of its screens. A screen puts
// a field's text into the edit buffer `eline`, sets the field's geometry
// (`pos_x`, `pos_y`, `line_length`, `entry_length`), draws it with
// recall_entry() and lets the operator edit it with edit_entry(); how the
// field was left is then in `key_type` (a plain key's character, or the
// second code of an extended key: F1 59, F2 60, PgUp 73, PgDn 81, ...).
//
// Typing overwrites (there is no insert mode), a field spanning several lines
// word-wraps, and a field ends on Enter (on its last line), Esc, Down arrow
// from the last line, any function or paging key, or when its last position
// has been typed.
//
// The three programs that carry this engine differ in a few rules, chosen by
// EditorRules:
//   config  VESKFIG. `changed` is set when the first key of a field is not
//           Enter; `keyed_in` counts plain keys, Backspace takes back itself
//           and one key before it, Left arrow takes back one key.
//   record  VESKEDIT. No `changed`; the screens decide by `keyed_in`, and a
//           Right arrow that re-types a character counts as a typed key.
//   move    VESKMOVE. No `changed`; every plain key counts one, Backspace
//           counts two, Left arrow and extended keys count nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace vk {

enum class EditorRules { config, record, move };

class FieldEditor {
 public:
  static constexpr int eline_size = 300;
  // The `key` value that ends a field. It lies outside the byte range, so
  // every byte the keyboard can send (255 included) stays an ordinary key.
  static constexpr int ends = 256;

  explicit FieldEditor(Console& console, EditorRules rules = EditorRules::config);

  Console& con;
  EditorRules rules;

  // The edit buffer: always eline_size bytes, its text ending at the first
  // NUL; the bytes after the terminator are kept, as typing over the
  // terminator brings them back into the text.
  std::string eline;
  int pos_x = 1, pos_y = 1;       // window column and row of the field
  int line_length = 1;            // characters per line
  int entry_length = 1;           // characters in the whole field
  int last_line = 1;              // lines of the field
  int row = 0;                    // cursor offset in the current line
  int col = 0;                    // current line of the field
  int e_pos = 0;                  // cursor offset in the buffer
  int key = ' ';                  // last key read, 0 for an extended key, or `ends`
  int key_type = 0;               // how the field was left
  int keyed_in = 0;               // keys typed into the field
  int changed = 0;                // the field's text may have changed (config rules)
  int fground = 15, bground = 0;  // drawing colours
  int left = 1, top = 1, right = Screen::width, bottom = Screen::height;
  int select = 1, last_select = 1;  // field being edited on a screen, and the last one
  int key_roll = 0;                 // value shown in a toggle field

  // The editor as a tool starts with it: an empty buffer (blanks behind
  // its terminator) and no key.
  void reset();
  // The screen as a full-screen tool leaves it: the whole screen, light
  // grey on black, cleared and shown.
  void leave_screen();
  // Fills the buffer's first n - 1 positions with blanks and puts the
  // terminator at n - 1 (n is kept within the buffer).
  void clear_eline(int n);
  // Window `left`, `top`, `right`, `bottom` in `fground` on `bground`,
  // cleared (screen) or not (set_window).
  void screen();
  void set_window();
  // Draws the buffer's text in the field, through black_hole as if typed.
  void recall_entry();
  // Lets the operator edit the field; returns when the field is left.
  void edit_entry();
  // Handles the key in `key` for edit_entry and recall_entry.
  void black_hole();
  // One position back: for Backspace (`key` 8) the character there is
  // blanked, for Left arrow it is drawn again unchanged.
  void back_cursor();
  // Cuts the buffer at its first blank, line feed or terminator.
  void strip_eline();

  // ---- Helpers the screens build on ----

  // The buffer's text up to its terminator.
  std::string eline_text() const;
  // Copies text into the buffer followed by a terminator (as strcpy does);
  // the bytes after the terminator keep what they held.
  void set_eline(std::string_view text);
  // Step 1 of every text field: blank the buffer over `width`, copy `text` in.
  void load_field(int width, std::string_view text);
  // Field geometry; the entry is kept within the buffer.
  void set_field(int x, int y, int line_len, int entry_len);
  // A field of one line of `width` at (x, y) holding `text`, drawn in
  // `fground` on `bground`: load_field, set_field and recall_entry.
  void draw_field(int x, int y, int width, std::string_view text);
  void upcase_eline();
  // Decimal reading of a text: leading white space skipped, an optional
  // sign, digits up to the first other character; 0 when there are none.
  // Wraps modulo 2^32 like a 32-bit long instead of overflowing.
  static std::int32_t decimal_reading(std::string_view text);

  // The next key byte (after showing the screen). When the keyboard has
  // ended for good it reads as Esc, so every screen comes to an end.
  int read_key();
  // A key, or for an extended key (0 first) its second code. `extended`
  // tells which it was: a typed ';' and F1 give the same code, 59.
  int read_code(bool* extended = nullptr);

  // After edit_entry: the field ended by itself, its last position typed.
  // `key_type` then holds that character, which a screen takes as Enter
  // even where its code is that of a paging or function key ('I' is PgUp's).
  bool ended_full() const { return key != ends && key != 0 && key != key::Enter; }

  // After edit_entry, under the record rules: the text the operator typed
  // into the field, that is the first `keyed_in` characters of the buffer
  // (characters passed over with the Right arrow count as typed), less the
  // Enter that ended the field. A key that leaves the field without being
  // counted (F1, PgDn, Down arrow) leaves every typed character in the
  // text. Empty when nothing was typed: Enter alone, or a key that left the
  // field at once, which then keeps its value.
  std::string typed_text() const;

  // A toggle field at (x, y) of `width`: steps through `values` with any
  // key, leaves on Enter, PgUp, PgDn, F1, Esc, a zero code and, when
  // leave_on_f2, F2 (the keys themselves: a typed ';' steps like any other). Returns the chosen
  // index; `key_type` tells how the field was left. A current value outside the table is drawn as
  // blanks and kept unless stepped.
  int toggle_field(int x, int y, int width, std::span<const std::string_view> values, int current,
                   bool leave_on_f2);

  // Field loop rule for a field left with PgUp: `select` goes back by two,
  // to `last_select` when it falls below 1.
  void back_on_pgup();

  // Writes text at (x, y) of the current window in the given colours.
  void put_at(int x, int y, std::string_view text);
  void colours(int fg, int bg);

  // The frame of the set-up screens: the whole screen yellow on blue with
  // the version at (2, 1), the title at (title_x, 1), the credit at (63, 1)
  // and up to two help lines; then the inner window (2, 2, 79, 23) white on
  // black, cleared. Empty help lines are not written.
  void draw_frame(std::string_view version, int title_x, std::string_view title, int help1_x,
                  std::string_view help1, int help2_x, std::string_view help2, int help1_y = 24,
                  int help2_y = 25);

  static constexpr std::string_view credit = "(C) VESKALIN Team";

 private:
  void place_cursor();
  void extended_key();  // black_hole's steps
  void plain_key();
  void draw_char(int x, int y, std::uint8_t ch);  // at a field position, current colours
  void word_wrap();
  int eline_at(int pos) const;
};

// The PC colours by number.
namespace colour {
constexpr int black = 0, blue = 1, cyan = 3, red = 4, brown = 6, light_grey = 7, light_cyan = 11,
              yellow = 14, white = 15;
}

}  // namespace vk
