// The record lookup in FILES.DIL and the listing lookup in FILES.BBS of the
// directory being searched.
#include "door/file_search.h"

#include <algorithm>
#include <cstdint>

#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {
constexpr std::size_t tape_info_chars = 19;
}  // namespace

int download_minutes(std::int64_t size, std::int32_t baud) {
  // 64-bit: twelve times the size of a file over 178 MB does not fit in
  // 32 bits, and the estimate would come out negative.
  std::int64_t rate = baud > 0 ? baud : 2400;
  std::int64_t minutes = (size * 12 / rate) / 60;
  if (minutes == 0) minutes = 1;
  return static_cast<int>(std::clamp<std::int64_t>(minutes, INT32_MIN, INT32_MAX));
}

void FileSearch::ask(const std::string& name, bool wildcard) {
  name_ = name;
  // The search key: the base name, upper-cased.
  std::size_t cut = name.find_first_of(std::string_view(" .\n\r\0", 5));
  key_ = to_upper(std::string_view(name).substr(0, cut));
  wildcard_ = wildcard;
  found_ = Found::none;
}

void FileSearch::end_wildcard() {
  wildcard_ended_ = true;
  wildcard_ = false;
}

void FileSearch::enter(const control_line& line) {
  storage_ = SlowStorage::none;
  if (line.marker == '|') {
    storage_ = SlowStorage::tape;
    tape_info_ = line.marker_text.substr(0, tape_info_chars);
  } else if (line.marker == '?') {
    storage_ = SlowStorage::cdrom;
    cdrom_ = line.marker_text;
  }
  directory_ = line.path;
  more_ = true;
  e_more_ = 0;
  found_ = Found::none;
}

const std::optional<std::string>& FileSearch::records() {
  std::string path = directory_ + "\\FILES.DIL";
  // A wildcard search going on in the same directory reuses what was read.
  if (!dil_cache_.loaded || dil_cache_.path != path || e_more_ == 0) {
    dil_cache_.path = path;
    dil_cache_.bytes = files_.read_file(path);
    dil_cache_.loaded = true;
    bbs_cache_.loaded = false;
  }
  return dil_cache_.bytes;
}

Found FileSearch::next_download() {
  offline_.clear();
  found_ = Found::none;
  const std::optional<std::string>& dil = records();
  if (!dil) {
    more_ = false;
    return found_;
  }
  // A deleted record (empty name) stands for no file, so it is never
  // offered, not even to a wildcard that matches every name.
  const std::optional<std::uint64_t> at = find_file_rec(*dil, e_more_, [&](std::string_view fname) {
    return !fname.empty() && (wildcard_ ? icontains(fname, key_) : iequals(fname, key_));
  });
  if (!at) {
    more_ = false;
    return found_;
  }
  e_dil_ = *at;
  record_ = decode_file_rec(std::string_view(*dil).substr(*at, file_rec_size));
  e_more_ = *at + file_rec_size;
  look_up_listing();
  if (!wildcard_) more_ = false;
  return found_;
}

Found FileSearch::check_upload() {
  offline_.clear();
  found_ = Found::none;
  const std::optional<std::string>& dil = records();
  if (!dil) {
    more_ = false;
    return found_;
  }
  const std::optional<std::uint64_t> at =
      find_file_rec(*dil, e_more_, [&](std::string_view fname) { return iequals(fname, key_); });
  if (!at) {
    more_ = false;
    return found_;
  }
  e_dil_ = *at;
  record_ = decode_file_rec(std::string_view(*dil).substr(*at, file_rec_size));
  found_ = Found::listed;
  return found_;
}

void FileSearch::look_up_listing() {
  std::string path = directory_ + "\\FILES.BBS";
  if (!bbs_cache_.loaded || bbs_cache_.path != path) {
    bbs_cache_.path = path;
    bbs_cache_.bytes = files_.read_file(path);
    bbs_cache_.loaded = true;
  }
  if (!bbs_cache_.bytes) return;  // no listing: not found here
  const std::string& text = *bbs_cache_.bytes;
  for (const text_line& line : split_lines(text, listing_line_chars)) {
    if (unfinished(line, text)) break;  // a last line without a line end is not used
    if (!is_entry(line.text)) continue;
    std::string word = entry_name(line.body());
    if (word.find(record_.fname) == std::string::npos) continue;

    e_bbs_ = line.offset;
    if (storage_ != SlowStorage::none) found_size_ = listed_size(line.body());
    path_ = directory_ + "\\" + word;
    found_name_ = word.substr(0, target_chars);
    const FoundFile* on_disk = nullptr;
    std::vector<FoundFile> hits = files_.find(path_);
    for (const FoundFile& hit : hits) {
      if (iequals(hit.name, word)) {
        on_disk = &hit;
        break;
      }
    }
    if (on_disk) {
      found_ = Found::ready;
      found_size_ = static_cast<std::int64_t>(on_disk->size);
    } else if (storage_ != SlowStorage::none) {
      found_ = Found::slow;
    } else {
      offline_ = word;
      found_ = Found::none;
    }
    return;
  }
}

TransferEntry FileSearch::as_found(TransferEntry entry) const {
  entry.file = found_name_;
  entry.path = directory_;
  entry.size = found_size_;
  entry.dil = e_dil_;
  entry.bbs = e_bbs_;
  return entry;
}

}  // namespace vk
