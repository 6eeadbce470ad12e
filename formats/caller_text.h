// The text between the door and the caller's terminal: the character set
// the terminal shows and sends, and the keys taken out of what it sends.
//
// The door's own text is code page 437, as its files are. A caller whose
// terminal speaks UTF-8 is sent every byte above 0x7F as the UTF-8 form of
// its CP437 character, and what that caller types is turned back into
// CP437, so that the rest of the door sees the same bytes from every
// caller. Bytes below 0x80 are the same in both.
//
// Keys: DEL (0x7F), which the Backspace key of today's terminals sends, is
// a backspace (8). The sequences that arrow, function and editing keys send
// are taken out whole and dropped, however the bytes are split between
// reads: CSI (ESC [, then parameter bytes 0x30 to 0x3F, intermediate bytes
// 0x20 to 0x2F and one final byte 0x40 to 0x7E) and SS3 (ESC O, then the
// same). ESC itself is never a key. After an ESC, a byte that cannot go on
// a sequence (any byte but [ or O after the ESC; a control byte or a byte
// above 0x7E inside one) ends it and is a key of its own, so a lone ESC
// the caller presses costs nothing and nothing waits for the rest of a
// sequence: the next key the caller types is taken as it comes.
//
// UTF-8 from the caller: a character with a CP437 form above 0x7F is that
// byte; any other character (one without a CP437 form, one whose CP437
// form is a control byte's glyph, an over-long form, a stray or malformed
// byte) is '?'. A sequence cut short by an ASCII byte is dropped and the
// ASCII byte taken as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

enum class Charset : std::uint8_t { cp437, utf8 };

// The character set a setting names: "cp437" (or "437"), "utf-8" (or
// "utf8"), in any letter case; none for anything else.
std::optional<Charset> charset_named(std::string_view name);
const char* charset_name(Charset charset);  // "cp437", "utf-8"

// The bytes that show the CP437 character `byte` on a terminal of
// `charset`, appended to *out.
void put_caller_byte(Charset charset, std::uint8_t byte, std::string* out);
std::string caller_bytes(Charset charset, std::string_view text);

// The caller's keys out of the bytes the terminal sends.
class CallerKeys {
 public:
  explicit CallerKeys(Charset charset = Charset::cp437) : charset_(charset) {}

  // One byte from the terminal: the key it completes (a CP437 byte), or -1
  // when it completes none (part of a sequence or of a character).
  int take(std::uint8_t byte);
  // Forgets a sequence or character begun: the bytes before a child
  // program's run, or before input is purged, are not continued after it.
  void reset();

 private:
  enum class State : std::uint8_t { text, escape, sequence };
  int text_byte(std::uint8_t byte);

  Charset charset_;
  State state_ = State::text;
  std::uint8_t utf8_left_ = 0;  // continuation bytes still to come
  std::uint8_t utf8_size_ = 0;  // bytes of the character begun
  char32_t code_ = 0;           // its bits so far
};

}  // namespace vk
