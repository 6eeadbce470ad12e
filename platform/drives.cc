/*
 * Builds the table of drive letters and host directories from environment variables and looks
 * letters up in it, an empty string meaning an unmapped drive.
 */
#include "platform/drives.h"

#include <cstdlib>

namespace vk {

DriveMap DriveMap::from_environment() {
  DriveMap map;
  std::string name = "VESKALIN_DRIVE_A";
  for (int i = 0; i < 26; ++i) {
    // Only the last character changes, so the name must end in the drive letter.
    name.back() = static_cast<char>('A' + i);
    if (std::optional<std::string> v = env_var(name.c_str())) map.host[i] = *v;
  }
  return map;
}

const std::string* DriveMap::find(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return nullptr;
  const std::string& h = host[letter - 'A'];
  return h.empty() ? nullptr : &h;
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace vk
