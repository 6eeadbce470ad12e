#include "editor/field_editor.h"

#include <algorithm>

namespace vk {

FieldEditor::FieldEditor(ToolScreen& screen, EditorRules r)
    : screen_(screen), con_(screen.console()), rules_(r) {}

void FieldEditor::reset() {
  buffer_.clear(EditBuffer::size);
  buffer_.put(0, '\0');
  last_key_ = KeyCode::none;
}

void FieldEditor::place_cursor() { con_.gotoxy(shape_.x() + row_, shape_.y() + col_); }

void FieldEditor::draw_char(int x, int y, std::uint8_t ch) {
  con_.gotoxy(x, y);
  con_.putch(ch == 0 ? ' ' : ch);
}

void FieldEditor::begin_field() {
  row_ = col_ = e_pos_ = keyed_in_ = 0;
  last_key_ = KeyCode::none;
  key_ = ' ';
}

void FieldEditor::recall_entry() {
  begin_field();
  screen_.colours(screen_.pane().fg(), screen_.pane().bg());
  const int entry_length = shape_.entry_length();
  buffer_.put(entry_length, '\0');
  // The stored text is handed over as if typed; it is read from a copy so
  // that a word moved down by the word wrap is not read a second time.
  const std::string stored = buffer_.bytes().substr(0, entry_length);
  for (int d = 0; col_ < shape_.lines() && d < entry_length && stored[d] != '\0'; ++d) {
    place_cursor();
    key_ = static_cast<unsigned char>(stored[d]);
    black_hole();
  }
}

FieldExit FieldEditor::edit_entry() {
  begin_field();
  bool changed = false;
  while (e_pos_ < shape_.entry_length() && col_ < shape_.lines() && key_ != ends) {
    place_cursor();
    key_ = screen_.read_key();
    if (rules_ == EditorRules::config && e_pos_ == 0 && key_ != key::Enter) changed = true;
    black_hole();
  }
  return {.key = last_key_,
          .ended_full = key_ != ends && key_ != 0 && key_ != key::Enter,
          .by_command = key_ == ends,
          .keys_counted = keyed_in_,
          .changed = changed,
          .typed = typed_text()};
}

void FieldEditor::black_hole() {
  last_key_ = key_code(key_);
  ++keyed_in_;
  if (key_ == 0) {
    --keyed_in_;
    last_key_ = key_code(screen_.read_key());
    extended_key();
  }
  if (key_ != 0 && key_ != ends) plain_key();
  if (row_ >= shape_.line_length() && col_ + 1 < shape_.lines() && key_ != ends) word_wrap();
}

// The second code of an extended key, in last_key_: a function or paging
// key ends the field, the arrows move the cursor; the Right arrow passes
// over a character as if it were typed again.
void FieldEditor::extended_key() {
  switch (last_key_) {
    case KeyCode::f1:
    case KeyCode::f2:
    case KeyCode::f3:
    case KeyCode::f4:
    case KeyCode::home:
    case KeyCode::pgup:
    case KeyCode::end:
    case KeyCode::pgdn:
      key_ = ends;
      break;
    case KeyCode::up:
      if (col_ > 0) {
        --col_;
        e_pos_ -= shape_.line_length();
      }
      break;
    case KeyCode::left:
      back_cursor();
      break;
    case KeyCode::right:
      key_ = buffer_.at(e_pos_);
      last_key_ = key_code(key_);
      if (key_ != 0 && rules_ == EditorRules::record) ++keyed_in_;
      break;
    case KeyCode::down:
      ++col_;
      e_pos_ += shape_.line_length();
      break;
    default:
      break;
  }
}

// A plain key: Backspace, Enter (to the next line), Esc (ends the field),
// or a character typed over the buffer.
void FieldEditor::plain_key() {
  switch (key_) {
    case key::Backspace:
      back_cursor();
      if (rules_ == EditorRules::move)
        ++keyed_in_;
      else
        --keyed_in_;
      break;
    case key::Enter:
      ++col_;
      e_pos_ += shape_.line_length() - row_;
      row_ = 0;
      break;
    case key::Esc:
      key_ = ends;
      break;
    default:
      // Typing never writes at or beyond the end of the field.
      if (e_pos_ < shape_.entry_length()) {
        place_cursor();
        con_.putch(static_cast<std::uint8_t>(key_));
        buffer_.put(e_pos_, static_cast<char>(key_));
        ++e_pos_;
        ++row_;
      }
      break;
  }
}

void FieldEditor::word_wrap() {
  const int line_length = shape_.line_length();
  const int line_start = col_ * line_length;
  const int next_start = line_start + line_length;
  int blank = -1;
  if (key_ != ' ')
    for (int i = e_pos_ - 1; i >= line_start; --i)
      if (buffer_.at(i) == ' ') {
        blank = i;
        break;
      }
  // The word after the blank goes to the start of the next line. A word the
  // next line cannot hold (a short last line) stays where it is, as on a
  // line without a blank.
  if (blank >= 0 && next_start + (e_pos_ - blank - 1) > shape_.entry_length()) blank = -1;
  int moved = 0;
  if (blank >= 0) {
    for (int i = blank + 1; i < e_pos_; ++i, ++moved) {
      const auto ch = static_cast<std::uint8_t>(buffer_.at(i));
      buffer_.put(next_start + moved, static_cast<char>(ch));
      draw_char(shape_.x() + moved, shape_.y() + col_ + 1, ch);
      buffer_.put(i, ' ');
      draw_char(shape_.x() + (i - line_start), shape_.y() + col_, ' ');
    }
  }
  e_pos_ = next_start + moved;
  row_ = moved;
  ++col_;
}

void FieldEditor::back_cursor() {
  if (e_pos_ > 0) {
    if (row_ == 0) {
      row_ = shape_.line_length();
      --col_;
    }
    --e_pos_;
    --row_;
    place_cursor();
    if (key_ == key::Backspace) {
      buffer_.put(e_pos_, ' ');
      con_.putch(' ');
    } else {
      const int ch = buffer_.at(e_pos_);
      con_.putch(static_cast<std::uint8_t>(ch == 0 ? ' ' : ch));
    }
  } else {
    row_ = col_ = e_pos_ = 0;
  }
  if (rules_ != EditorRules::move && keyed_in_ > 0) --keyed_in_;
}

std::string FieldEditor::typed_text() const {
  const int typed = std::clamp(keyed_in_ - (key_ == key::Enter ? 1 : 0), 0, shape_.entry_length());
  const std::string text = buffer_.bytes().substr(0, static_cast<std::size_t>(typed));
  return text.substr(0, text.find('\0'));
}

void FieldEditor::load_field(int width, std::string_view text) {
  buffer_.clear(width + 1);
  buffer_.set(text);
}

void FieldEditor::set_field(int x, int y, int line_len, int entry_len) {
  shape_ = FieldShape(x, y, line_len, entry_len);
}

void FieldEditor::draw_field(int x, int y, int width, std::string_view text) {
  load_field(width, text);
  set_field(x, y, width, width);
  recall_entry();
}

int FieldEditor::toggle_field(int x, int y, int width, std::span<const std::string_view> values,
                              int current, bool leave_on_f2) {
  const int count = static_cast<int>(values.size());
  auto draw = [&](int value) {
    if (value >= 0 && value < count)
      buffer_.set(values[value]);
    else
      buffer_.clear(width + 1);
    set_field(x, y, width, width);
    recall_entry();
  };
  draw(current);
  int shown = current;
  for (;;) {
    bool extended = false;
    const int k = screen_.read_code(&extended);
    last_key_ = key_code(k);
    if (extended ? (k == key::PgUp || k == key::PgDn || k == key::F1 || k == 0 ||
                    (leave_on_f2 && k == key::F2))
                 : (k == key::Enter || k == key::Esc))
      break;
    shown = (shown >= 0 && shown + 1 < count) ? shown + 1 : 0;
    draw(shown);
    last_key_ = key_code(k);  // drawing resets it
  }
  return shown;
}

}  // namespace vk
