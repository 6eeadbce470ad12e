// The field editor's edit buffer.
#pragma once

#include <string>
#include <string_view>

namespace vk {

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

}  // namespace vk
