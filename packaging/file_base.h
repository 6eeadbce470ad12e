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
  std::size_t size = 0;  // the file's length, all 'x' unless `bytes` is given
  bool recorded = true;  // false: no FILES.DIL record
  std::string bytes{};   // the file's contents, when not empty (then `size` is not used)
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

// A zip archive of exactly `size` bytes holding one stored (uncompressed)
// member named `member`, a line of text repeated to fill it: a real archive
// that unzip lists and tests, for the files of a BBS that are archives by
// name. "" when `size` is below zip_size(member, 0).
std::string zip_archive(const std::string& member, std::size_t size);

// The length of such an archive whose member holds `data` bytes.
std::size_t zip_size(const std::string& member, std::size_t data);

// Writes a whole host file; false when it cannot be written.
bool write_host_file(const std::string& path, std::string_view bytes);

}  // namespace vk
