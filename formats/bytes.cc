/*
 * Reads and writes little-endian integers and zero-terminated text fields at byte offsets in a
 * string. Reads past the end yield zero bytes or empty text, while writes go through at(), which
 * throws std::out_of_range, so the output must already have its full size.
 */
#include "formats/bytes.h"

#include <algorithm>

namespace vk {

std::uint8_t get_u8(std::string_view bytes, std::size_t offset) {
  // The cast stops a byte such as 0xFF from widening to a negative number when it is combined with
  // others.
  return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
}

std::uint16_t get_u16(std::string_view bytes, std::size_t offset) {
  // Bytes 34 12 (hex) give 0x1234; if only the 34 is present, the result is 0x0034.
  return static_cast<std::uint16_t>(get_u8(bytes, offset) | (get_u8(bytes, offset + 1) << 8));
}

std::int16_t get_i16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::int16_t>(get_u16(bytes, offset));
}

std::int32_t get_i32(std::string_view bytes, std::size_t offset) {
  // Assembling in unsigned keeps the shift into the top bit well defined; FE FF FF FF becomes -2
  // on the final cast.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(get_u8(bytes, offset + i)) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void put_u16(std::string& out, std::size_t offset, std::uint16_t value) {
  out.at(offset) = static_cast<char>(value & 0xff);
  out.at(offset + 1) = static_cast<char>(value >> 8);
}

void put_i16(std::string& out, std::size_t offset, std::int16_t value) {
  put_u16(out, offset, static_cast<std::uint16_t>(value));
}

void put_i32(std::string& out, std::size_t offset, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out.at(offset + i) = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::string get_text(std::string_view bytes, std::size_t offset, std::size_t width) {
  if (offset >= bytes.size()) return {};
  std::string_view field = bytes.substr(offset, width);
  // Without a zero byte, find() returns npos and the whole field is kept.
  return std::string(field.substr(0, field.find('\0')));
}

void put_text(std::string& out, std::size_t offset, std::size_t width, std::string_view text) {
  if (width == 0) return;
  // One byte is held back for the terminator: width 4 turns "ABCDE" into "ABC" and a zero. The
  // zero-width return above keeps width - 1 from wrapping round.
  std::string_view cut = text.substr(0, width - 1);
  // Asking at() for the field's last byte checks the whole range before anything is changed.
  char* field = &out.at(offset + width - 1) - (width - 1);
  std::fill(field, field + width, '\0');
  std::copy(cut.begin(), cut.end(), field);
}

}  // namespace vk
