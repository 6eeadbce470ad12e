// DONTWANT.DIL, the list of unwanted uploads: one text per line; an upload
// whose name contains any of them, in any letter case, is refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Lines are read this many characters at a time, so a longer line gives
// several entries.
constexpr std::size_t dontwant_entry_chars = 19;

// The entries of the list, in file order. Lines that are empty or begin with
// a blank, CR or LF are skipped; an entry ends at its CR or LF; a last line
// without a line end is not used. A NUL byte ends an entry's text, and a line
// that begins with one counts as empty, so no entry is ever empty.
std::vector<std::string> read_dontwant(std::string_view text);

// `file_name` (with its extension) contains one of the entries, ignoring case.
bool is_unwanted(const std::vector<std::string>& entries, std::string_view file_name);

}  // namespace vk
