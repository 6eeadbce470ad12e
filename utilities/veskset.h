// VESKSET, the listing importer: adds to each directory's FILES.DIL a record
// for every FILES.BBS entry that has none yet (or, with -a, writes every
// FILES.DIL anew from its FILES.BBS).
//
//   veskset [-a] [-fCONTROL.CTL]
//
// Exit code 1 when the control file cannot be read, else 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "editor/batch_tool.h"
#include "formats/file_rec.h"
#include "platform/dir_index.h"
#include "platform/files.h"

namespace vk {

class Veskset : public BatchTool {
 public:
  using BatchTool::BatchTool;

  std::string directory_list = "DF.CTL";  // the control file
  int over_ride = 0;                      // -a: rebuild instead of add
  std::string source_path;                // directory of the current control-file line
  int remote_directory = 0;               // its line marks it as kept on slow storage
  std::string source_dir;                 // source_path\FILES.BBS
  std::string dest_dir;                   // source_path\FILES.DIL
  int mode = 0;                           // 1: add what is missing; 0: write every entry
  std::string_view eline;                 // the current FILES.BBS line (in the listing read)
  std::string sline;                      // the name part of the current entry
  file_rec dfile;                         // the record being written

  // The whole run; returns the exit code.
  int main(const std::vector<std::string>& args);
  // One directory: source_path, source_dir, dest_dir and remote_directory set.
  void action();
  void opening_screen();

 private:
  // Whether the entry of eline, whose name part is `name` and key key_, is
  // to get a record (mode 1 rules).
  bool missing(std::string_view name);
  bool append_records(File* database, const std::string& records);
  // The names the records of FILES.DIL's bytes `database` hold (mode 1),
  // for missing(); every other directory's are forgotten.
  void note_recorded(std::string_view database);
  // The records to add for the entries of `listing`, FILES.BBS's text.
  std::string new_records(std::string_view listing);

  // What action() knows of the directory: the names FILES.DIL records, kept
  // up to date as records are added, and the directory's files, listed the
  // first time an entry has to be looked for on disk.
  //
  // A name is kept as a number: its (at most 8) upper-cased characters
  // packed into 64 bits. The records' names, sorted, are searched by
  // halving; the names added in this run go to a hash set.
  using name_key = std::uint64_t;
  std::vector<name_key> recorded_;
  // The same names in file order, and the next one there: a FILES.DIL made
  // from its listing holds the names in the listing's order, so an entry's
  // name is most often the next record's and needs no search.
  std::vector<name_key> in_file_order_;
  std::size_t next_recorded_ = 0;
  std::unordered_set<name_key> added_;
  name_key key_ = 0;  // the key of the current entry's name part
  std::optional<DirIndex> on_disk_;
  // How many entries of this directory were looked for by their own name
  // before the directory was listed (see missing()).
  int looked_up_ = 0;
};

}  // namespace vk
