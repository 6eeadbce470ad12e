// CNTPREP, the download-counter preparer: for every directory of DF.CTL it
// keeps FILES.BBS as FILES.BAK and gives every entry of FILES.BBS a
// three-digit counter "[000]" right after the file name.
//
// Exit code 1 when DF.CTL cannot be read, 3 when a FILES.BAK cannot be made
// or a FILES.BBS cannot be rewritten, else 0.
#pragma once

#include <string>
#include <string_view>

#include "editor/batch_tool.h"

namespace vk {

// One line of FILES.BBS, its line end included, as it is to be written.
std::string add_counter(std::string_view line);

// A whole listing. Text from a ^Z end-of-file mark on is no part of the
// listing and is kept as it stands.
std::string add_counters(std::string_view listing);
// The same, in place of what `out` held (its room is kept for the next one).
void add_counters(std::string_view listing, std::string& out);

class Cntprep : public BatchTool {
 public:
  using BatchTool::BatchTool;

  std::string source_path;  // directory of the current DF.CTL line
  std::string fresh;        // the listing being built, kept from one directory to the next

  int main();
  // Rewrites source_path's FILES.BBS; returns the exit code to end with, or
  // 0 to go on with the next directory.
  int action();
};

}  // namespace vk
