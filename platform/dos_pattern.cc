#include "platform/dos_pattern.h"

namespace vk {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One part (name or extension): '*' takes the rest, '?' takes one character
// or, once the name part has run out, nothing.
bool match_part(std::string_view pattern, std::string_view name) {
  std::size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < name.size()) ++j;
      continue;
    }
    if (j >= name.size() || upper(p) != upper(name[j])) return false;
    ++j;
  }
  return j == name.size();
}

void split(std::string_view s, std::string_view* base, std::string_view* ext) {
  std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    *base = s;
    *ext = {};
  } else {
    *base = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

}  // namespace

bool dos_match(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  split(pattern, &pb, &pe);
  split(name, &nb, &ne);
  return match_part(pb, nb) && match_part(pe, ne);
}

}  // namespace vk
