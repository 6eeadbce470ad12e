/*
 * Turns keys into matching changes of the edit buffer and the screen. A screen loads the text,
 * sets the geometry, then calls recall_entry to draw and edit_entry to edit; both pass one key at
 * a time through black_hole, which sends it to extended_key or plain_key and then wraps a full
 * line. These steps share the cursor, and each must keep e_pos equal to col * line_length + row.
 * The key that ended the field stays in key and key_type for the caller.
 */
#include "editor/field_editor.h"

#include <algorithm>

#include "formats/text.h"

namespace vk {

FieldEditor::FieldEditor(Console& console, EditorRules r)
    : con(console), rules(r), eline(eline_size, '\0') {}

void FieldEditor::clear_eline(int n) {
  // With n at 1 the text is empty; at 300 the terminator takes the last byte, 299.
  n = std::clamp(n, 1, eline_size);
  std::fill(eline.begin(), eline.begin() + (n - 1), ' ');
  eline[n - 1] = '\0';
}

void FieldEditor::reset() {
  clear_eline(eline_size);
  // The blanks stay behind this terminator, so a character typed over it is followed by blanks and
  // not by old text.
  eline[0] = '\0';
  key_type = 0;
}

void FieldEditor::leave_screen() {
  // The window must be widened first, as clrscr clears only the current window, in the colours
  // just set.
  con.window(1, 1, Screen::width, Screen::height);
  colours(colour::light_grey, colour::black);
  con.clrscr();
  con.refresh();
}

void FieldEditor::screen() {
  set_window();
  con.clrscr();
}

void FieldEditor::set_window() {
  con.window(left, top, right, bottom);
  colours(fground, bground);
}

int FieldEditor::eline_at(int pos) const {
  // A position outside the buffer reads as a terminator.
  if (pos < 0 || pos >= eline_size) return 0;
  return static_cast<unsigned char>(eline[pos]);
}

// row is the offset across the line and col counts lines downwards, so row goes with x and col
// with y.
void FieldEditor::place_cursor() { con.gotoxy(pos_x + row, pos_y + col); }

void FieldEditor::draw_char(int x, int y, std::uint8_t ch) {
  con.gotoxy(x, y);
  con.putch(ch == 0 ? ' ' : ch);
}

void FieldEditor::recall_entry() {
  key_type = row = col = e_pos = keyed_in = 0;
  key = ' ';
  colours(fground, bground);
  // Rounded up: 7 characters in lines of 5 make 2 lines.
  last_line = entry_length / line_length + (entry_length % line_length ? 1 : 0);
  // set_field keeps entry_length at 299 or less, so this stays inside the buffer. It also cuts a
  // text longer than the field.
  eline[entry_length] = '\0';
  // The stored text is handed over as if typed; it is read from a copy so
  // that a word moved down by the word wrap is not read a second time.
  const std::string stored = eline.substr(0, entry_length);
  // The loop stops at a NUL, so black_hole is never given key 0 here and drawing takes nothing
  // from the keyboard.
  for (int d = 0; col < last_line && d < entry_length && stored[d] != '\0'; ++d) {
    place_cursor();
    key = static_cast<unsigned char>(stored[d]);
    black_hole();
  }
}

void FieldEditor::edit_entry() {
  row = col = e_pos = key_type = keyed_in = 0;
  key = ' ';
  last_line = entry_length / line_length + (entry_length % line_length ? 1 : 0);
  // The field ends when its last position is filled, when Enter or Down arrow goes below the last
  // line, or when a key sets ends.
  while (e_pos < entry_length && col < last_line && key != ends) {
    place_cursor();
    key = read_key();
    // The first code of an extended key is 0, not Enter, so PgDn pressed at once also sets
    // changed.
    if (rules == EditorRules::config && e_pos == 0 && key != key::Enter) changed = 1;
    black_hole();
  }
}

void FieldEditor::black_hole() {
  key_type = key;
  ++keyed_in;
  if (key == 0) {
    // Takes back the count just made, so an extended key counts nothing by itself.
    --keyed_in;
    key_type = read_key();
    extended_key();
  }
  // Not an else: the Right arrow leaves the character under the cursor in key, and it is typed
  // here. The other extended keys leave key at 0 or ends and skip this.
  if (key != 0 && key != ends) plain_key();
  if (row >= line_length && col + 1 < last_line && key != ends) word_wrap();
}

// The second code of an extended key, in key_type: a function or paging
// key ends the field, the arrows move the cursor; the Right arrow passes
// over a character as if it were typed again.
void FieldEditor::extended_key() {
  switch (key_type) {
    case key::F1:
    case key::F2:
    case key::F3:
    case key::F4:
    case key::Home:
    case key::PgUp:
    case key::End:
    case key::PgDn:
      key = ends;
      break;
    case key::Up:
      if (col > 0) {
        --col;
        e_pos -= line_length;
      }
      break;
    case key::Left:
      back_cursor();
      break;
    case key::Right:
      // On the terminator this gives 0, so the cursor stays where it is.
      key = key_type = eline_at(e_pos);
      if (key != 0 && rules == EditorRules::record) ++keyed_in;
      break;
    case key::Down:
      ++col;
      // On a short last line this may pass the end: with 7 characters in lines of 5, offset 4
      // becomes 9 and edit_entry stops.
      e_pos += line_length;
      break;
    default:
      break;
  }
}

// A plain key: Backspace, Enter (to the next line), Esc (ends the field),
// or a character typed over the buffer.
void FieldEditor::plain_key() {
  switch (key) {
    // back_cursor takes back one count under the config and record rules, and the line below
    // another. After "AB" and Backspace the count is 3 - 2 = 1; under the move rules it is 4.
    case key::Backspace:
      back_cursor();
      if (rules == EditorRules::move)
        ++keyed_in;
      else
        --keyed_in;
      break;
    case key::Enter:
      ++col;
      // Skips the rest of the line without changing it: from offset 2 in a line of 5, e_pos
      // becomes 5.
      e_pos += line_length - row;
      row = 0;
      break;
    case key::Esc:
      key = ends;
      break;
    default:
      // Typing never writes at or beyond the end of the field.
      if (e_pos < entry_length) {
        place_cursor();
        con.putch(static_cast<std::uint8_t>(key));
        eline[e_pos] = static_cast<char>(key);
        ++e_pos;
        ++row;
      }
      break;
  }
}

void FieldEditor::word_wrap() {
  const int line_start = col * line_length;
  const int next_start = line_start + line_length;
  int blank = -1;
  // A blank typed in the last column has just ended the word, so there is nothing to move.
  if (key != ' ')
    for (int i = e_pos - 1; i >= line_start; --i)
      if (eline[i] == ' ') {
        blank = i;
        break;
      }
  // The word after the blank goes to the start of the next line. A word the
  // next line cannot hold (a short last line) stays where it is, as on a
  // line without a blank.
  if (blank >= 0 && next_start + (e_pos - blank - 1) > entry_length) blank = -1;
  int moved = 0;
  if (blank >= 0) {
    // The line is full, so e_pos equals next_start and the source and target never overlap. In
    // lines of 10, "HELLO WORL" moves the four characters from offset 6 to offset 10, and typing
    // goes on at 14. At least the blank stays behind, so the moved word cannot fill the next line.
    for (int i = blank + 1; i < e_pos; ++i, ++moved) {
      const auto ch = static_cast<std::uint8_t>(eline[i]);
      eline[next_start + moved] = static_cast<char>(ch);
      draw_char(pos_x + moved, pos_y + col + 1, ch);
      eline[i] = ' ';
      draw_char(pos_x + (i - line_start), pos_y + col, ' ');
    }
  }
  e_pos = next_start + moved;
  row = moved;
  ++col;
}

void FieldEditor::back_cursor() {
  if (e_pos > 0) {
    if (row == 0) {
      // One past the last column, as row is lowered below: from offset 5 in lines of 5 the cursor
      // goes to column 4 of the line above.
      row = line_length;
      --col;
    }
    --e_pos;
    --row;
    place_cursor();
    // key still holds Backspace when plain_key calls; for the Left arrow it is 0.
    if (key == key::Backspace) {
      eline[e_pos] = ' ';
      con.putch(' ');
    } else {
      const int ch = eline_at(e_pos);
      con.putch(static_cast<std::uint8_t>(ch == 0 ? ' ' : ch));
    }
  } else {
    row = col = e_pos = 0;
  }
  if (rules != EditorRules::move && keyed_in > 0) --keyed_in;
}

void FieldEditor::strip_eline() {
  // The length 3 is given because the set itself holds a NUL, which would otherwise end it.
  // Finding the terminator first keeps the bytes behind it untouched.
  const auto end = eline.find_first_of(std::string_view(" \n\0", 3));
  if (end != std::string::npos) eline[end] = '\0';
}

std::string FieldEditor::typed_text() const {
  // Clamped because Backspace can take the count below 0, and substr needs a length that is not
  // negative.
  const int typed = std::clamp(keyed_in - (key == key::Enter ? 1 : 0), 0, entry_length);
  const std::string text = eline.substr(0, static_cast<std::size_t>(typed));
  return text.substr(0, text.find('\0'));
}

std::string FieldEditor::eline_text() const { return eline.substr(0, eline.find('\0')); }

void FieldEditor::set_eline(std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(eline_size - 1));
  std::copy_n(text.begin(), n, eline.begin());
  eline[n] = '\0';
}

void FieldEditor::load_field(int width, std::string_view text) {
  // The blanking must come first: "AB" in a width of 5 then has blanks behind its terminator, and
  // typing X over that gives "ABX" and two blanks.
  clear_eline(width + 1);
  set_eline(text);
}

void FieldEditor::set_field(int x, int y, int line_len, int entry_len) {
  pos_x = x;
  pos_y = y;
  entry_length = std::clamp(entry_len, 1, eline_size - 1);
  // Limited by the entry_length just set, and at least 1, since recall_entry and edit_entry divide
  // by it.
  line_length = std::clamp(line_len, 1, entry_length);
}

void FieldEditor::draw_field(int x, int y, int width, std::string_view text) {
  load_field(width, text);
  set_field(x, y, width, width);
  recall_entry();
}

void FieldEditor::upcase_eline() {
  for (char& c : eline) {
    if (c == '\0') break;
    c = to_upper(c);
  }
}

std::int32_t FieldEditor::decimal_reading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned, so that too many digits wrap instead of overflowing: 4294967297 gives 1.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

int FieldEditor::read_key() {
  con.refresh();
  const int k = con.read_key();
  return k < 0 ? key::Esc : k & 0xFF;
}

int FieldEditor::read_code(bool* extended) {
  int k = read_key();
  if (extended) *extended = k == 0;
  if (k == 0) k = read_key();
  return k;
}

int FieldEditor::toggle_field(int x, int y, int width, std::span<const std::string_view> values,
                              int current, bool leave_on_f2) {
  const int count = static_cast<int>(values.size());
  auto draw = [&](int value) {
    if (value >= 0 && value < count)
      set_eline(values[value]);
    else
      clear_eline(width + 1);
    set_field(x, y, width, width);
    recall_entry();
  };
  draw(current);
  key_type = 0;
  key_roll = current;
  for (;;) {
    bool extended = false;
    key_type = read_code(&extended);
    const int k = key_type;
    if (extended ? (k == key::PgUp || k == key::PgDn || k == key::F1 || k == 0 ||
                    (leave_on_f2 && k == key::F2))
                 : (k == key::Enter || k == key::Esc))
      break;
    // An index outside the table goes to 0, as does the step after the last value.
    key_roll = (key_roll >= 0 && key_roll + 1 < count) ? key_roll + 1 : 0;
    draw(key_roll);
    key_type = k;  // drawing resets it
  }
  return key_roll;
}

void FieldEditor::back_on_pgup() {
  if (key_type != key::PgUp) return;
  select -= 2;
  if (select < 1) select = last_select;
}

void FieldEditor::put_at(int x, int y, std::string_view text) {
  con.gotoxy(x, y);
  con.cputs(text);
}

void FieldEditor::colours(int fg, int bg) {
  con.textcolor(fg);
  con.textbackground(bg);
}

void FieldEditor::draw_frame(std::string_view version, int title_x, std::string_view title,
                             int help1_x, std::string_view help1, int help2_x,
                             std::string_view help2, int help1_y, int help2_y) {
  left = 1, top = 1, right = Screen::width, bottom = Screen::height;
  fground = colour::yellow, bground = colour::blue;
  screen();
  put_at(2, 1, version);
  put_at(title_x, 1, title);
  put_at(63, 1, credit);
  if (!help1.empty()) put_at(help1_x, help1_y, help1);
  if (!help2.empty()) put_at(help2_x, help2_y, help2);
  // The frame's texts had to be written before this, as put_at counts from the window's corner.
  // These bounds and colours stay set for the screen's later drawing.
  left = 2, top = 2, right = 79, bottom = 23;
  fground = colour::white, bground = colour::black;
  screen();
}

}  // namespace vk
