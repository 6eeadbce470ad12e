// File bases on the host for the demonstration BBS and the benchmarks: each
// area a directory holding its files, their FILES.BBS listing and their
// FILES.DIL records, and the DF.CTL line that names it.
//
// A tool for test data, not one of the system's programs: it writes plain
// host files directly, which is much faster for hundreds of thousands of
// them than a replacement through the platform's file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct BaseFile {
  std::string name;         // NAME.EXT, on disk and in the listing
  std::string description;  // the listing's text
  std::string more;         // a continuation line's text; none when empty
  std::string up_name;      // the record's uploader
  int point = 1;
  std::size_t size = 0;  // the file's length, all 'x'
  bool recorded = true;  // false: no FILES.DIL record
};

struct FileArea {
  std::string dir;      // the host directory, relative to the root
  std::string listed;   // the directory as DF.CTL names it
  std::string comment;  // after it on DF.CTL's line
  std::vector<BaseFile> files;
};

// Writes the area under `root`: the directory, every file, FILES.BBS (an
// entry "NAME.EXT [000] description" a file, or "NAME.EXT  description"
// without `counters`, each continuation line below its entry) and FILES.DIL.
// "" when done, else what could not be made.
std::string write_area(const std::string& root, const FileArea& area, bool counters = true);

// The area's line in DF.CTL: its name, two blanks and the comment, CR LF.
std::string control_line(const FileArea& area);

// Writes a whole host file; false when it cannot be written.
bool write_host_file(const std::string& path, std::string_view bytes);

}  // namespace vk
