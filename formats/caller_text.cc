#include "formats/caller_text.h"

#include "formats/cp437.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr std::uint8_t esc = 0x1b, del = 0x7f, backspace = 8;
constexpr int unknown = '?';

void put_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Every CP437 character lies in the basic multilingual plane.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The CP437 byte a typed character becomes: only a byte above 0x7F. The
// glyphs CP437 shows for control bytes (a typed musical note is 13, CR)
// and the house (127, DEL) would make a typed character a control key.
int cp437_key(char32_t c) {
  int b = cp437_from_unicode(c);
  return b >= 0x80 ? b : unknown;
}

}  // namespace

std::optional<Charset> charset_named(std::string_view name) {
  std::string n = to_upper(name);
  if (n == "CP437" || n == "437") return Charset::cp437;
  if (n == "UTF-8" || n == "UTF8") return Charset::utf8;
  return std::nullopt;
}

const char* charset_name(Charset charset) { return charset == Charset::utf8 ? "utf-8" : "cp437"; }

void put_caller_byte(Charset charset, std::uint8_t byte, std::string* out) {
  if (charset == Charset::cp437 || byte < 0x80) {
    out->push_back(static_cast<char>(byte));
    return;
  }
  put_utf8(cp437_unicode[byte], out);
}

std::string caller_bytes(Charset charset, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) put_caller_byte(charset, static_cast<std::uint8_t>(c), &out);
  return out;
}

void CallerKeys::reset() {
  state_ = State::text;
  utf8_left_ = 0;
}

int CallerKeys::take(std::uint8_t byte) {
  switch (state_) {
    case State::escape:
      if (byte == '[' || byte == 'O') {
        state_ = State::sequence;
        return -1;
      }
      state_ = State::text;
      break;  // the ESC is dropped; the byte is a key of its own
    case State::sequence:
      if (byte >= 0x20 && byte <= 0x3F) return -1;  // parameter or intermediate
      state_ = State::text;
      if (byte >= 0x40 && byte <= 0x7E) return -1;  // the final byte
      break;                                        // not part of a sequence: a key of its own
    case State::text:
      break;
  }
  return text_byte(byte);
}

int CallerKeys::text_byte(std::uint8_t byte) {
  if (charset_ == Charset::utf8 && byte >= 0x80) {
    if (utf8_left_ > 0 && byte < 0xC0) {
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--utf8_left_ > 0) return -1;
      static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (code_ < least[utf8_size_] || code_ > 0x10FFFF) return unknown;  // over-long
      return cp437_key(code_);
    }
    // A new character: a lead byte begins it, anything else is not one.
    if (byte >= 0xC2 && byte <= 0xF4) {
      utf8_size_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      utf8_left_ = static_cast<std::uint8_t>(utf8_size_ - 1);
      code_ = byte & (0x7F >> utf8_size_);
      return -1;
    }
    utf8_left_ = 0;
    return unknown;
  }
  utf8_left_ = 0;  // an ASCII byte cuts a character short
  if (byte == esc) {
    state_ = State::escape;
    return -1;
  }
  if (byte == del) return backspace;
  return byte;
}

}  // namespace vk
