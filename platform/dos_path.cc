/*
 * Cuts path text into a drive letter, a root flag and components, and compares names after folding
 * ASCII letters to upper case, so bytes above 127 match only themselves.
 */
#include "platform/dos_path.h"

namespace vk {

DosPath parse_dos_path(std::string_view text) {
  DosPath p;
  if (text.empty() || text.size() > max_path_text) return p;
  if (text.find('\0') != std::string_view::npos) return p;
  std::size_t i = 0;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43) and leaves capitals alone.
    p.drive = static_cast<char>(text[0] & ~0x20);
    i = 2;
  }
  if (i < text.size() && (text[i] == '\\' || text[i] == '/')) p.absolute = true;
  std::string part;
  // Runs one step past the end so that the last component is stored too. Doubled separators give
  // empty parts, which are dropped.
  for (; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\\' || text[i] == '/') {
      // DOS ignores dots at the end of a name: "FOO." is FOO.
      if (part != "." && part != "..")
        while (!part.empty() && part.back() == '.') part.pop_back();
      if (!part.empty()) p.parts.push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  p.ok = true;
  return p;
}

std::string upper_name(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return upper_name(a) == upper_name(b);
}

bool name_less(const std::string& a, const std::string& b) {
  std::string ua = upper_name(a), ub = upper_name(b);
  if (ua != ub) return ua < ub;
  return a < b;
}

}  // namespace vk
