// Splitting DOS and host path text into drive, root and components, shared
// by both file systems so that they read paths the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Longest path text accepted; anything longer cannot name a file.
constexpr std::size_t max_path_text = 4096;

struct DosPath {
  bool ok = false;                 // false: NUL byte, empty or over-long text
  char drive = 0;                  // 'A'..'Z' when the path starts with a drive letter
  bool absolute = false;           // starts at a root ('\' or '/')
  std::vector<std::string> parts;  // components as spelled; "." and ".." kept
};

DosPath parse_dos_path(std::string_view text);

// ASCII upper case, the way DOS compares names.
std::string upper_name(std::string_view s);
bool same_name(std::string_view a, std::string_view b);

// Orders names the way a directory listing shows them: letter case ignored,
// ties broken by the exact bytes so that the order is always the same.
bool name_less(const std::string& a, const std::string& b);

}  // namespace vk
