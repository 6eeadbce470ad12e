/*
 * Edits text inside a fixed-length array by moving its NUL, never resizing it.
 */
#include "editor/edit_buffer.h"

#include <algorithm>

#include "formats/text.h"

namespace vk {

void EditBuffer::set(std::string_view text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(text.begin(), n, bytes_.begin());
  bytes_[n] = '\0';
}

void EditBuffer::clear(int n) {
  // Clamping to 1 keeps n - 1 a valid index: clear(0) just empties the text.
  n = std::clamp(n, 1, size);
  std::fill(bytes_.begin(), bytes_.begin() + (n - 1), ' ');
  bytes_[n - 1] = '\0';
}

void EditBuffer::strip() {
  // The explicit length 3 keeps the NUL in the set, so blanks behind the terminator are never
  // reached.
  const auto end = bytes_.find_first_of(std::string_view(" \n\0", 3));
  if (end != std::string::npos) bytes_[end] = '\0';
}

void EditBuffer::upcase() {
  for (char& c : bytes_) {
    if (c == '\0') break;
    c = to_upper(c);
  }
}

int EditBuffer::at(int pos) const {
  if (pos < 0 || pos >= size) return 0;
  // Bytes above 127 come back as 128 to 255, not negative.
  return static_cast<unsigned char>(bytes_[pos]);
}

void EditBuffer::put(int pos, char c) {
  if (pos >= 0 && pos < size) bytes_[pos] = c;
}

}  // namespace vk
