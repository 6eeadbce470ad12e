/*
 * Letter case, control bytes, number reading and printf-style formatting for text. The comparisons
 * fold both sides through the inline to_upper for one char, and strprintf only wraps vstrprintf.
 */
#include "formats/text.h"

#include <algorithm>
#include <cstdio>

namespace vk {

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as much of b as a is long.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_upper(x) == to_upper(y);
         });
}

bool icontains(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [](char x, char y) { return to_upper(x) == to_upper(y); });
  // With both texts empty the search returns end(), so an empty part needs its own test.
  return it != text.end() || part.empty();
}

std::string strprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vstrprintf(fmt, args);
  va_end(args);
  return out;
}

std::string vstrprintf(const char* fmt, va_list args) {
  va_list again;
  // The measuring pass uses up args, so the writing pass needs a copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string out;
  if (n > 0) {
    // One more for the NUL that vsnprintf writes, cut off again below.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

std::string without_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!is_control_byte(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::int32_t decimal_reading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned, so overflow wraps: 4294967297 reads as 1.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

}  // namespace vk
