// A field's place on the screen and its size.
#pragma once

#include <algorithm>

#include "editor/edit_buffer.h"

namespace vk {

// A field's place on the screen and its size: `line_length` characters to a
// line, `entry_length` in all (kept within the edit buffer, and the line
// within the entry).
class FieldShape {
 public:
  FieldShape() = default;
  FieldShape(int x, int y, int line_length, int entry_length)
      : x_(x),
        y_(y),
        line_length_(std::clamp(line_length, 1, std::clamp(entry_length, 1, EditBuffer::size - 1))),
        entry_length_(std::clamp(entry_length, 1, EditBuffer::size - 1)) {}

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

}  // namespace vk
