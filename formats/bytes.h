// Little-endian integers and fixed-width text fields inside a record's bytes.
//
// Every record of the system's binary files is read and written through these
// helpers, by explicit byte offset, so the files come out the same on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// Reads past the end of `bytes` give zero: a short record reads as if it were
// padded with zero bytes.
std::uint8_t get_u8(std::string_view bytes, std::size_t offset);
std::uint16_t get_u16(std::string_view bytes, std::size_t offset);
std::int16_t get_i16(std::string_view bytes, std::size_t offset);
std::int32_t get_i32(std::string_view bytes, std::size_t offset);

// `out` must already hold the field (records are built as zero-filled strings
// of their full size first).
void put_u16(std::string& out, std::size_t offset, std::uint16_t value);
void put_i16(std::string& out, std::size_t offset, std::int16_t value);
void put_i32(std::string& out, std::size_t offset, std::int32_t value);

// A NUL-terminated text in a field of `width` bytes. The text ends at the
// first NUL; a field with no NUL in it is taken whole (all `width` bytes), so
// a record written by a careless writer still yields its text rather than
// running on into the next field.
std::string get_text(std::string_view bytes, std::size_t offset, std::size_t width);

// Writes `text` cut to width - 1 bytes, then a NUL, then zero bytes to the
// end of the field. Nothing outside the field is touched.
void put_text(std::string& out, std::size_t offset, std::size_t width, std::string_view text);

}  // namespace vk
