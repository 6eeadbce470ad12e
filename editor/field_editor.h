// The full-screen field editor shared by the set-up programs.
//
// One editor per program, shared by all of its screens. A screen loads a
// field's text into the edit buffer (load_field), gives the field its place
// and size (set_field), draws it with recall_entry() and lets the operator
// edit it with edit_entry(); how the field was left is then last_key() (a
// plain key's character, or the second code of an extended key: F1 59, F2
// 60, PgUp 73, PgDn 81, ...). draw_field does the first three steps at once.
//
// Typing overwrites (there is no insert mode), a field spanning several lines
// word-wraps, and a field ends on Enter (on its last line), Esc, Down arrow
// from the last line, any function or paging key, or when its last position
// has been typed.
//
// The three programs that carry this engine differ in a few rules, chosen by
// EditorRules:
//   config  VESKFIG. changed() tells whether the first key of the field was
//           other than Enter; keys_counted() counts plain keys, Backspace
//           takes back itself and one key before it, Left arrow takes back
//           one key.
//   record  VESKEDIT. The screens decide by keys_counted(), and a Right arrow
//           that re-types a character counts as a typed key.
//   move    VESKMOVE. Every plain key counts one, Backspace counts two, Left
//           arrow and extended keys count nothing.
//
// The parts the editor is made of stand on their own: EditBuffer (the text),
// FieldShape (a field's place and size), Pane (the window and its colours),
// and, for the screens' field loops, FieldLoop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace vk {

enum class EditorRules { config, record, move };

// How the operator left a field or answered a key prompt (the tools'
// `key_type`): a plain key's byte, or for an extended key its second code.
// The names are the codes the screens act on; any other byte is a value
// too (key_code('Q')). A plain key and an extended one may share a code: a
// typed ';' and F1 are both 59, and a screen that looks at the code alone
// takes them alike, as the tools always have.
enum class KeyCode : int {
  none = 0,
  backspace = key::Backspace,
  enter = key::Enter,
  esc = key::Esc,
  blank = ' ',
  f1 = key::F1,
  f2 = key::F2,
  f3 = key::F3,
  f4 = key::F4,
  home = key::Home,
  up = key::Up,
  pgup = key::PgUp,
  left = key::Left,
  right = key::Right,
  end = key::End,
  down = key::Down,
  pgdn = key::PgDn,
};
constexpr KeyCode key_code(int code) { return static_cast<KeyCode>(code); }
constexpr int code_of(KeyCode k) { return static_cast<int>(k); }

// The edit buffer (the tools' `eline`): always `size` bytes, its text ending
// at the first NUL; the bytes after the terminator are kept, as typing over
// the terminator brings them back into the text.
class EditBuffer {
 public:
  static constexpr int size = 300;

  EditBuffer() : bytes_(size, '\0') {}

  // The text up to its terminator.
  std::string text() const { return bytes_.substr(0, bytes_.find('\0')); }
  // All `size` bytes, the terminator and what lies behind it included.
  const std::string& bytes() const { return bytes_; }
  // Copies text in followed by a terminator (as strcpy does; cut to the
  // buffer); the bytes after the terminator keep what they held.
  void set(std::string_view text);
  // Blanks the first n - 1 positions and puts the terminator at n - 1 (n is
  // kept within the buffer).
  void clear(int n);
  // Cuts the text at its first blank, line feed or terminator.
  void strip();
  void upcase();

  // The byte at pos (0 outside the buffer); writes outside it are dropped.
  int at(int pos) const;
  void put(int pos, char c);

 private:
  std::string bytes_;
};

// A field's place on the screen and its size: `line_length` characters to a
// line, `entry_length` in all (kept within the edit buffer, and the line
// within the entry).
class FieldShape {
 public:
  FieldShape() = default;
  FieldShape(int x, int y, int line_length, int entry_length);

  int x() const { return x_; }
  int y() const { return y_; }
  int line_length() const { return line_length_; }
  int entry_length() const { return entry_length_; }
  // Lines of the field.
  int lines() const {
    return entry_length_ / line_length_ + (entry_length_ % line_length_ ? 1 : 0);
  }

 private:
  int x_ = 1, y_ = 1;  // window column and row of the field's start
  int line_length_ = 1;
  int entry_length_ = 1;
};

// A window of the screen (screen coordinates, 1-based, inclusive) and the
// colours it is cleared in and its fields are drawn in.
class Pane {
 public:
  Pane() = default;  // the whole screen, white on black
  Pane(int left, int top, int right, int bottom, int fg, int bg)
      : left_(left), top_(top), right_(right), bottom_(bottom), fg_(fg), bg_(bg) {}

  // The same window in other colours.
  Pane in(int fg, int bg) const { return Pane(left_, top_, right_, bottom_, fg, bg); }
  int left() const { return left_; }
  int top() const { return top_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }

 private:
  int left_ = 1, top_ = 1, right_ = Screen::width, bottom_ = Screen::height;
  int fg_ = 15, bg_ = 0;
};

// The field a screen's loop is on (the tools' `select`), from 1. A field
// left with PgUp steps the loop back by two, as the loop then steps on by
// one, and to `wrap_to` (`last_select`) when that falls below 1.
class FieldLoop {
 public:
  explicit FieldLoop(int wrap_to) : wrap_to_(wrap_to) {}

  int field() const { return field_; }
  void go_to(int field) { field_ = field; }
  // The PgUp rule, applied when the last field was left with PgUp.
  void step_back_on(KeyCode left_with) {
    if (left_with != KeyCode::pgup) return;
    field_ -= 2;
    if (field_ < 1) field_ = wrap_to_;
  }

 private:
  int field_ = 1;
  int wrap_to_;
};

class FieldEditor {
 public:
  explicit FieldEditor(Console& console, EditorRules rules = EditorRules::config);

  Console& console() const { return con_; }
  EditBuffer& buffer() { return buffer_; }
  const EditBuffer& buffer() const { return buffer_; }

  // ---- A field ----

  // Step 1 of every text field: blank the buffer over `width`, copy `text` in.
  void load_field(int width, std::string_view text);
  // The field's place and size (see FieldShape).
  void set_field(int x, int y, int line_len, int entry_len);
  // A field of one line of `width` at (x, y) holding `text`, drawn in the
  // pane's colours: load_field, set_field and recall_entry.
  void draw_field(int x, int y, int width, std::string_view text);
  // Draws the buffer's text in the field as if typed (last_key() is then 0).
  void recall_entry();
  // Lets the operator edit the field; returns when the field is left.
  void edit_entry();

  // A toggle field at (x, y) of `width`: steps through `values` with any
  // key, leaves on Enter, PgUp, PgDn, F1, Esc, a zero code and, when
  // leave_on_f2, F2 (the keys themselves: a typed ';' steps like any
  // other). Returns the chosen index; last_key() tells how the field was
  // left. A current value outside the table is drawn as blanks and kept
  // unless stepped.
  int toggle_field(int x, int y, int width, std::span<const std::string_view> values, int current,
                   bool leave_on_f2);

  // ---- How the last field was left ----

  // The key that left the last field or answered the last prompt; the
  // screens set it too, to carry a choice from one screen to the next.
  KeyCode last_key() const { return last_key_; }
  void set_last_key(KeyCode k) { last_key_ = k; }
  // After edit_entry: the field ended by itself, its last position typed.
  // last_key() then holds that character, which a screen takes as Enter
  // even where its code is that of a paging or function key ('I' is PgUp's).
  bool ended_full() const { return key_ != ends && key_ != 0 && key_ != key::Enter; }
  // After edit_entry: the field was left with Esc, a function or a paging key.
  bool left_by_command() const { return key_ == ends; }
  // After edit_entry: the keys counted by the program's rule (`keyed_in`);
  // it may fall below 0.
  int keys_counted() const { return keyed_in_; }
  // After edit_entry, under the config rules: the first key was not Enter,
  // so the field's text may have changed.
  bool changed() const { return changed_; }
  // After edit_entry, under the record rules: the text the operator typed
  // into the field, that is the first keys_counted() characters of the
  // buffer (characters passed over with the Right arrow count as typed),
  // less the Enter that ended the field. A key that leaves the field without
  // being counted (F1, PgDn, Down arrow) leaves every typed character in
  // the text. Empty when nothing was typed: Enter alone, or a key that left
  // the field at once, which then keeps its value.
  std::string typed_text() const;

  // ---- Keys ----

  // The next key byte (after showing the screen). When the keyboard has
  // ended for good it reads as Esc, so every screen comes to an end.
  int read_key();
  // A key, or for an extended key (0 first) its second code. `extended`
  // tells which it was: a typed ';' and F1 give the same code, 59.
  int read_code(bool* extended = nullptr);

  // ---- The screen ----

  // The editor as a tool starts with it: an empty buffer (blanks behind
  // its terminator) and no key.
  void reset();
  // The window and colours of what is drawn next; screen() clears it.
  const Pane& pane() const { return pane_; }
  void set_pane(const Pane& pane) { pane_ = pane; }
  // The colours fields are drawn in (and the window cleared in) from now on.
  void use_colours(int fg, int bg) { pane_ = pane_.in(fg, bg); }
  // The pane's window in its colours, cleared.
  void screen();
  // The screen as a full-screen tool leaves it: the whole screen, light
  // grey on black, cleared and shown.
  void leave_screen();
  // Writes text at (x, y) of the current window in the current colours;
  // colours sets those for what is written next.
  void put_at(int x, int y, std::string_view text);
  void colours(int fg, int bg);
  // The frame of the set-up screens: the whole screen yellow on blue with
  // the version at (2, 1), the title at (title_x, 1), the credit at (63, 1)
  // and up to two help lines; then the inner window (2, 2, 79, 23) white on
  // black, cleared. Empty help lines are not written.
  void draw_frame(std::string_view version, int title_x, std::string_view title, int help1_x,
                  std::string_view help1, int help2_x, std::string_view help2, int help1_y = 24,
                  int help2_y = 25);

  // Decimal reading of a text: leading white space skipped, an optional
  // sign, digits up to the first other character; 0 when there are none.
  // Wraps modulo 2^32 like a 32-bit long instead of overflowing.
  static std::int32_t decimal_reading(std::string_view text);

  static constexpr std::string_view credit = "(C) VESKALIN Team";

 private:
  // The `key` value that ends a field. It lies outside the byte range, so
  // every byte the keyboard can send (255 included) stays an ordinary key.
  static constexpr int ends = 256;

  void set_window();  // the pane's window in its colours, not cleared
  void black_hole();  // handles key_ for edit_entry and recall_entry
  void extended_key();
  void plain_key();
  // One position back: for Backspace (key_ 8) the character there is
  // blanked, for Left arrow it is drawn again unchanged.
  void back_cursor();
  void word_wrap();
  void place_cursor();
  void draw_char(int x, int y, std::uint8_t ch);  // at a field position, current colours
  void begin_field();                             // the cursor home, nothing counted

  Console& con_;
  EditorRules rules_;
  EditBuffer buffer_;
  FieldShape shape_;
  Pane pane_;
  // The cursor: its offset in the current line (`row`), the current line of
  // the field (`col`) and its offset in the buffer (`e_pos`).
  int row_ = 0, col_ = 0, e_pos_ = 0;
  int key_ = ' ';  // the key being handled: a byte, 0 for an extended key, or `ends`
  KeyCode last_key_ = KeyCode::none;
  int keyed_in_ = 0;
  bool changed_ = false;
};

// The PC colours by number.
namespace colour {
constexpr int black = 0, blue = 1, cyan = 3, red = 4, brown = 6, light_grey = 7, light_cyan = 11,
              yellow = 14, white = 15;
}

}  // namespace vk
