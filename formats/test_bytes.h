// Hand-built record bytes for this folder's record tests, written from the
// offset tables independently of the encoders under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk::testing {

struct Bytes {
  std::string b;
  explicit Bytes(std::size_t size, char fill = '\0') : b(size, fill) {}

  Bytes& u8(std::size_t at, unsigned v) {
    b.at(at) = static_cast<char>(v);
    return *this;
  }
  // Little-endian: low byte first.
  Bytes& le16(std::size_t at, unsigned v) { return u8(at, v & 0xff).u8(at + 1, (v >> 8) & 0xff); }
  Bytes& le32(std::size_t at, std::uint32_t v) {
    return le16(at, v & 0xffff).le16(at + 2, v >> 16);
  }
  // Raw characters; a terminator is written only when the text says so.
  Bytes& raw(std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = text[i];
    return *this;
  }
  Bytes& cstr(std::size_t at, std::string_view text) {
    return raw(at, text).u8(at + text.size(), 0);
  }
};

}  // namespace vk::testing
