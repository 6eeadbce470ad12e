// The full-screen field editor shared by the set-up programs.
//
// One editor per program, shared by all of its screens, drawing through the
// program's ToolScreen in its pane's colours. A screen loads a field's text
// into the edit buffer (load_field), gives the field its place and size
// (set_field), draws it with recall_entry() and lets the operator edit it
// with edit_entry(), which returns how the field was left (a FieldExit).
// draw_field does the first three steps at once.
//
// The key that left the last field or answered the last prompt, last_key()
// (a plain key's character, or the second code of an extended key: F1 59,
// F2 60, PgUp 73, PgDn 81, ...), is kept by the editor: it carries a choice
// from one screen to the next.
//
// Typing overwrites (there is no insert mode), a field spanning several lines
// word-wraps, and a field ends on Enter (on its last line), Esc, Down arrow
// from the last line, any function or paging key, or when its last position
// has been typed.
//
// The three programs that carry this engine differ in a few rules, chosen by
// EditorRules:
//   config  VESKFIG. FieldExit::changed tells whether the first key of the
//           field was other than Enter; keys_counted counts plain keys,
//           Backspace takes back itself and one key before it, Left arrow
//           takes back one key.
//   record  VESKEDIT. The screens decide by keys_counted, and a Right arrow
//           that re-types a character counts as a typed key.
//   move    VESKMOVE. Every plain key counts one, Backspace counts two, Left
//           arrow and extended keys count nothing.
//
// The parts the editor is made of stand on their own: EditBuffer (the text),
// FieldShape (a field's place and size), and, for the screens' field loops,
// FieldLoop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/edit_buffer.h"
#include "editor/field_loop.h"
#include "editor/field_shape.h"
#include "editor/key_code.h"
#include "editor/tool_screen.h"

namespace vk {

enum class EditorRules { config, record, move };

// How the operator left a field: what edit_entry returns.
struct FieldExit {
  // The key that left it, as last_key() then is.
  KeyCode key = KeyCode::none;
  // The field ended by itself, its last position typed. `key` then holds
  // that character, which a screen takes as Enter even where its code is
  // that of a paging or function key ('I' is PgUp's).
  bool ended_full = false;
  // Left with Esc, a function or a paging key.
  bool by_command = false;
  // The keys counted by the program's rule (`keyed_in`); it may fall below 0.
  int keys_counted = 0;
  // Under the config rules: the first key was not Enter, so the field's
  // text may have changed.
  bool changed = false;
  // The text the operator typed into the field, as the record rules take
  // it: the first keys_counted characters of the buffer (characters passed
  // over with the Right arrow count as typed), less the Enter that ended
  // the field. A key that leaves the field without being counted (F1, PgDn,
  // Down arrow) leaves every typed character in the text. Empty when
  // nothing was typed: Enter alone, or a key that left the field at once,
  // which then keeps its value.
  std::string typed;
};

class FieldEditor {
 public:
  explicit FieldEditor(ToolScreen& screen, EditorRules rules = EditorRules::config);

  EditBuffer& buffer() { return buffer_; }
  const EditBuffer& buffer() const { return buffer_; }

  // Step 1 of every text field: blank the buffer over `width`, copy `text` in.
  void load_field(int width, std::string_view text);
  // The field's place and size (see FieldShape).
  void set_field(int x, int y, int line_len, int entry_len);
  // A field of one line of `width` at (x, y) holding `text`, drawn in the
  // pane's colours: load_field, set_field and recall_entry.
  void draw_field(int x, int y, int width, std::string_view text);
  // Draws the buffer's text in the field as if typed; last_key() is then
  // the last character drawn (none for an empty text).
  void recall_entry();
  // Lets the operator edit the field; returns when the field is left, with
  // how it was left.
  FieldExit edit_entry();

  // A toggle field at (x, y) of `width`: steps through `values` with any
  // key, leaves on Enter, PgUp, PgDn, F1, Esc, a zero code and, when
  // leave_on_f2, F2 (the keys themselves: a typed ';' steps like any
  // other). Returns the chosen index; last_key() tells how the field was
  // left. A current value outside the table is drawn as blanks and kept
  // unless stepped.
  int toggle_field(int x, int y, int width, std::span<const std::string_view> values, int current,
                   bool leave_on_f2);

  // The key that left the last field or answered the last prompt; the
  // screens set it too, to carry a choice from one screen to the next.
  KeyCode last_key() const { return last_key_; }
  void set_last_key(KeyCode k) { last_key_ = k; }

  // The editor as a tool starts with it: an empty buffer (blanks behind
  // its terminator) and no key.
  void reset();

 private:
  // The `key` value that ends a field. It lies outside the byte range, so
  // every byte the keyboard can send (255 included) stays an ordinary key.
  static constexpr int ends = 256;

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
  std::string typed_text() const;                 // FieldExit::typed

  ToolScreen& screen_;
  Console& con_;
  EditorRules rules_;
  EditBuffer buffer_;
  FieldShape shape_;
  // The cursor: its offset in the current line (`row`), the current line of
  // the field (`col`) and its offset in the buffer (`e_pos`).
  int row_ = 0, col_ = 0, e_pos_ = 0;
  int key_ = ' ';  // the key being handled: a byte, 0 for an extended key, or `ends`
  KeyCode last_key_ = KeyCode::none;
  int keyed_in_ = 0;
};

}  // namespace vk
