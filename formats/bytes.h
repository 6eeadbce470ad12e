// Little-endian integers and fixed-width text fields inside a record's bytes.
//
// Every record of the system's binary files is read and written through these
// helpers, by explicit byte offset, so the files come out the same on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A record's layout is written once, as a generic lambda `fields(f, r)`
// naming every field with its offset: f.i16(0, r.new_point),
// f.text(12, 40, r.up_dir), ... encode_record runs it with a RecordWriter,
// decode_record with a RecordReader, so the two ways cannot differ.
struct RecordWriter {
  std::string bytes;  // the record, zero-filled to its full size first
  void u8(std::size_t offset, char value) { bytes.at(offset) = value; }
  void u16(std::size_t offset, std::uint16_t value) { put_u16(bytes, offset, value); }
  void i16(std::size_t offset, std::int16_t value) { put_i16(bytes, offset, value); }
  void i32(std::size_t offset, std::int32_t value) { put_i32(bytes, offset, value); }
  void text(std::size_t offset, std::size_t width, std::string_view value) {
    put_text(bytes, offset, width, value);
  }
};

struct RecordReader {
  std::string_view bytes;  // the record; what it lacks reads as zero
  void u8(std::size_t offset, char& value) const {
    value = static_cast<char>(get_u8(bytes, offset));
  }
  void u16(std::size_t offset, std::uint16_t& value) const { value = get_u16(bytes, offset); }
  void i16(std::size_t offset, std::int16_t& value) const { value = get_i16(bytes, offset); }
  void i32(std::size_t offset, std::int32_t& value) const { value = get_i32(bytes, offset); }
  void text(std::size_t offset, std::size_t width, std::string& value) const {
    value = get_text(bytes, offset, width);
  }
};

// The record's `size` bytes.
template <typename Record, typename Fields>
std::string encode_record(const Record& r, std::size_t size, Fields fields) {
  RecordWriter w{std::string(size, '\0')};
  fields(w, r);
  return std::move(w.bytes);
}

// The record from the first `size` bytes of `bytes`; a short input reads as
// zero for the bytes it lacks.
template <typename Record, typename Fields>
Record decode_record(std::string_view bytes, std::size_t size, Fields fields) {
  RecordReader f{bytes.substr(0, size)};
  Record r;
  fields(f, r);
  return r;
}

// Every whole record of `size` bytes in `bytes`, in file order, each read
// with `decode`; a trailing part-record is not read.
template <typename Decode>
auto decode_records(std::string_view bytes, std::size_t size, Decode decode) {
  std::vector<decltype(decode(bytes))> out;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size)
    out.push_back(decode(bytes.substr(at, size)));
  return out;
}

}  // namespace vk
