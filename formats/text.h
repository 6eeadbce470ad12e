// Small text rules shared by every program: DOS-style letter case handling,
// control bytes, the decimal reading of a typed number, formatting.
//
// Only the ASCII letters change case; every other byte (including the PC's
// accented letters above 127) is left as it is, as the DOS C library did.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

// Inline: the purge and the searches upper-case every name they compare.
inline char to_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string to_upper(std::string_view text);

// Equal ignoring the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

// `text` contains `part` ignoring case; an empty `part` is contained in any text.
bool icontains(std::string_view text, std::string_view part);

// A control byte: below the blank, or DEL. Text that other callers, the
// logs and the sysop's tools show later (names, descriptions) never keeps
// one: ESC sequences and bells would act on every screen that shows it, a
// CR would split a log line and a ^Z ends a text file for DOS readers.
inline bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }
// `text` without its control bytes.
std::string without_control_bytes(std::string_view text);

// Decimal reading of a text: leading white space skipped, an optional
// sign, digits up to the first other character; 0 when there are none.
// Wraps modulo 2^32 like a 32-bit long instead of overflowing.
std::int32_t decimal_reading(std::string_view text);

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same over a va_list, which it leaves for the caller to end.
std::string vstrprintf(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace vk
