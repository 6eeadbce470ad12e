// The search of the file directories for one file (what the door calls
// target): the directory being searched and its slow storage, where a
// wildcard lookup goes on, and the file found last. The directory's
// FILES.DIL and FILES.BBS are read once per directory visit rather than
// once per record or per match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/transfer_list.h"
#include "formats/control_file.h"
#include "formats/file_rec.h"
#include "platform/files.h"

namespace vk {

// Result of the last search (found).
enum class Found {
  none,      // not listed, or listed and off line
  slow,      // listed, its file on slow storage (tape or CD-ROM)
  listed,    // upload: the name is listed already
  ready,     // download: listed, and its file is there
  unwanted,  // upload: the name is on the unwanted list
};

// The minutes a download of `size` bytes takes at `baud` bit/s (2400 at
// the console, baud 0): at least 1.
int download_minutes(std::int64_t size, std::int32_t baud);

class FileSearch {
 public:
  // A found file is known by its FILES.BBS word cut to this, and FILES.BBS
  // is read in lines of at most listing_line_chars characters.
  static constexpr std::size_t target_chars = 14;
  static constexpr std::size_t listing_line_chars = 159;

  explicit FileSearch(FileSystem& files) : files_(files) {}

  // A search for `name`, of every name holding it when `wildcard`: its key
  // is the base name, upper-cased. Nothing is found yet.
  void ask(const std::string& name, bool wildcard);
  const std::string& name() const { return name_; }  // the name asked for
  const std::string& key() const { return key_; }    // what records are matched with

  Found found() const { return found_; }
  void set_found(Found found) { found_ = found; }

  bool wildcard() const { return wildcard_; }  // wild_mode
  void set_wildcard(bool wildcard) { wildcard_ = wildcard; }
  // The caller ended a wildcard search (end_wild): it stays ended.
  bool wildcard_ended() const { return wildcard_ended_; }
  void end_wildcard();

  // The length of the name the caller typed last (gi).
  std::size_t typed() const { return typed_; }
  void set_typed(std::size_t chars) { typed_ = chars; }

  // The directory `line` names becomes the one searched, from its first
  // record on.
  void enter(const control_line& line);
  const std::string& directory() const { return directory_; }  // source_path
  SlowStorage storage() const { return storage_; }             // slow_stor_mode
  const std::string& tape_info() const { return tape_info_; }  // after the tape marker
  const std::string& cdrom() const { return cdrom_; }          // the directory's CD-ROM
  // True while the directory may hold more wildcard matches (more_wild).
  bool more() const { return more_; }

  // A download: the next record of the directory that matches the key
  // (holds it, for a wildcard) and its listing line. Found::ready when its
  // file is there, Found::slow when it is on slow storage, Found::none when
  // it is off line (offline() names it then) or nothing more matches.
  Found next_download();
  // An upload: Found::listed when a record of the directory has the key's
  // name.
  Found check_upload();
  // The listed name of the file found off line by the last lookup; empty
  // when there was none.
  const std::string& offline() const { return offline_; }

  // The file found last: its FILES.DIL record and its path (keep_path:
  // directory, backslash, listed name).
  const file_rec& record() const { return record_; }
  const std::string& path() const { return path_; }
  // `entry` with the file found: its listed name, directory, size and
  // offsets in FILES.DIL and FILES.BBS.
  TransferEntry as_found(TransferEntry entry) const;

 private:
  // FILES.DIL or FILES.BBS of the directory being searched.
  struct Listing {
    std::string path;                  // the file read
    bool loaded = false;               // true once it has been read
    std::optional<std::string> bytes;  // its bytes; none when it is missing
  };
  // The directory's FILES.DIL: read afresh for a new directory or a
  // search from its first record.
  const std::optional<std::string>& records();
  void look_up_listing();  // the found record's FILES.BBS line and file

  FileSystem& files_;
  std::string name_, key_;
  Found found_ = Found::none;
  bool wildcard_ = false;
  bool wildcard_ended_ = false;
  std::size_t typed_ = 0;
  std::string directory_;
  SlowStorage storage_ = SlowStorage::none;
  std::string tape_info_;
  std::string cdrom_;
  bool more_ = false;
  std::uint64_t e_more_ = 0;     // where the next lookup goes on in FILES.DIL
  std::uint64_t e_dil_ = 0;      // offset of the FILES.DIL record found last
  std::uint64_t e_bbs_ = 0;      // offset of the FILES.BBS line found last
  file_rec record_;              // dfile
  std::string path_;             // keep_path
  std::string found_name_;       // its listed name, at most target_chars characters
  std::int64_t found_size_ = 0;  // its size, on disk or as listed
  std::string offline_;
  Listing dil_cache_, bbs_cache_;
};

}  // namespace vk
