/*
 * Turns the list's text into entries and tests file names against them; is_unwanted takes the
 * entries in the form read_dontwant returns.
 */
#include "formats/dontwant.h"

#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

std::vector<std::string> read_dontwant(std::string_view text) {
  std::vector<std::string> out;
  for (const text_line& chunk : split_lines(text, dontwant_entry_chars)) {
    if (unfinished(chunk, text)) break;
    std::string_view entry = chunk.text;
    // The length 3 keeps the NUL in the set, which a plain literal would lose.
    entry = entry.substr(0, entry.find_first_of(std::string_view("\r\n\0", 3)));
    if (entry.empty() || entry[0] == ' ') continue;
    out.emplace_back(entry);
  }
  return out;
}

bool is_unwanted(const std::vector<std::string>& entries, std::string_view file_name) {
  for (const std::string& entry : entries)
    if (!entry.empty() && icontains(file_name, entry)) return true;
  return false;
}

}  // namespace vk
