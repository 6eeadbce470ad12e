#include "utilities/veskset.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "editor/dos_output.h"
#include "editor/title_screen.h"
#include "formats/control_file.h"
#include "formats/files_bbs.h"
#include "formats/text.h"

namespace vk {

namespace {
// A record's fname holds at most 8 characters; a longer name part is cut
// there, both when it is stored and when it is compared with the records.
constexpr std::size_t fname_chars = 8;
// Entries looked for by their own name in a directory before it is listed.
constexpr int max_lookups_before_listing = 32;

using name_key = std::uint64_t;

// The eight bytes at `p` in the order they stand (the first in the lowest
// bits), whatever the machine's byte order.
std::uint64_t load_in_order(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The key of `chars` (at most 8) characters at `p`, where 8 bytes can be
// read: the bytes past them count as NULs. They are upper-cased eight at a
// time: a byte below 0x80 that is a lower-case letter loses its 0x20 bit.
// The first character is the most significant byte, so the keys sort as
// the names do.
name_key key_at(const char* p, std::size_t chars) {
  std::uint64_t in_order = load_in_order(p);
  if (chars < fname_chars) in_order &= (std::uint64_t{1} << (8 * chars)) - 1;
  const name_key x = __builtin_bswap64(in_order);
  constexpr name_key ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  const name_key low7 = x & ~high;
  const name_key from_a = low7 + ones * (0x80 - 'a');      // high bit: at least 'a'
  const name_key past_z = low7 + ones * (0x80 - 'z' - 1);  // high bit: beyond 'z'
  const name_key lower = from_a & ~past_z & ~x & high;
  return x ^ (lower >> 2);
}

std::optional<name_key> key_of(std::string_view name) {
  if (name.size() > fname_chars) return std::nullopt;
  char bytes[fname_chars] = {};
  std::memcpy(bytes, name.data(), name.size());
  return key_at(bytes, name.size());
}

// The key of a record's fname (up to its first NUL, or all 9 bytes, as
// raw_fname reads it); none for an empty fname (a deleted record) or one of
// 9 characters, which no entry's cut name can equal.
std::optional<name_key> record_key(const char* record) {
  const std::uint64_t in_order = load_in_order(record);
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  // The lowest byte marked is the first NUL (a borrow can only mark bytes
  // above a NUL).
  const std::uint64_t nuls = (in_order - ones) & ~in_order & high;
  std::size_t chars = fname_chars;
  if (nuls != 0)
    chars = static_cast<std::size_t>(std::countr_zero(nuls)) / 8;
  else if (record[fname_chars] != '\0')
    return std::nullopt;
  if (chars == 0) return std::nullopt;
  return key_at(record, chars);
}
}  // namespace

int Veskset::main(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') continue;
    char option = to_upper(arg[1]);
    if (option == 'A') over_ride = 1;
    if (option == 'F' && arg.size() > 2) directory_list = arg.substr(2);
  }

  opening_screen();
  con.refresh();
  if (title_pause) clock.sleep_seconds(3);

  progress_window(con);

  std::optional<std::string> list = fs.read_file(directory_list);
  if (!list) {
    const FileFault why = fs.last_fault();
    print_and_wait(con, clock,
                   " " + directory_list +
                       (not_there(why) ? " file not found....\n"
                                       : " cannot be read" + because(why) + "....\n"),
                   3);
    return 1;
  }
  for (const control_line& line : read_control_file(*list)) {
    remote_directory = line.remote() ? 1 : 0;
    source_path = line.path;
    source_dir = source_path + "\\FILES.BBS";
    dest_dir = source_path + "\\FILES.DIL";
    progress_line(con, "Checking " + source_dir);
    con.refresh();
    fs.work_in(source_path);
    action();
  }
  fs.work_in("");
  con.refresh();
  return 0;
}

void Veskset::action() {
  std::optional<std::string> listing = fs.read_file(source_dir);
  if (!listing) {
    print_and_wait(con, clock, "            " + source_dir + " Not Found!!!!\n", 3);
    return;
  }

  // FILES.DIL is held from its reading to its writing: a node adding an
  // upload's record meanwhile would have it written over by the records
  // added here, or lost in the file a rebuild replaces. The node waits, and
  // then adds its record to the file as this run leaves it.
  std::unique_ptr<File> held = fs.open_locked(dest_dir, OpenMode::update, 0, 0);
  // Its records are read where they lie, through the held descriptor (the
  // lock keeps other nodes from cutting it shorter meanwhile).
  std::optional<std::string_view> database;
  std::optional<std::string> read;
  if (!over_ride) {
    if (held) database = held->view();
    if (!database && (read = fs.read_file(dest_dir))) database = *read;
    // A FILES.DIL that is there but cannot be read is not written over:
    // that would throw away the records it holds.
    if (!database && fs.exists(dest_dir)) {
      print_and_wait(con, clock, "            " + dest_dir + " cannot be read!!!!\n", 3);
      return;
    }
  }
  mode = database ? 1 : 0;
  // Records are only appended here, but a rebuild (-a, or of a missing
  // FILES.DIL) stopped part-way may have left its temporary file beside
  // it: that goes now.
  if (mode == 1) fs.clear_leftovers(dest_dir);
  note_recorded(database.value_or(std::string_view()));

  // The records to add, written in one go at the end: appended in mode 1,
  // as the whole new file in mode 0 (which replaces the old one only once
  // it is complete, so an interrupted rebuild leaves the old file).
  const std::string added = new_records(*listing);
  bool written = mode == 1 ? added.empty() || append_records(held.get(), added)
                           : fs.replace_file(dest_dir, added);
  if (!written)
    print_and_wait(con, clock, "            " + dest_dir + " cannot be written!!!!\n", 3);
}

void Veskset::note_recorded(std::string_view database) {
  recorded_.clear();
  in_file_order_.clear();
  next_recorded_ = 0;
  added_.clear();
  on_disk_.reset();
  looked_up_ = 0;
  if (mode != 1) return;
  // A record's name longer than 8 characters (a damaged record) can equal
  // no entry, whose name is cut to 8.
  // Record by record (a trailing part-record is no record): only the
  // names are kept.
  recorded_.reserve(database.size() / file_rec_size);
  for (std::size_t at = 0; at + file_rec_size <= database.size(); at += file_rec_size)
    if (std::optional<name_key> k = record_key(database.data() + at)) recorded_.push_back(*k);
  in_file_order_ = recorded_;
  std::sort(recorded_.begin(), recorded_.end());
}

std::string Veskset::new_records(std::string_view listing) {
  std::string added;
  // A line is the whole line up to its line end: the tail of an over-long
  // description is no entry of its own. The last line without a line end
  // is not used.
  const char* const text = listing.data();
  const std::size_t size = listing.size();
  for (std::size_t at = 0; at < size;) {
    const void* lf = std::memchr(text + at, '\n', size - at);
    if (!lf) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
    eline = listing.substr(at, end - at);
    at = end;
    if (!is_entry(eline)) continue;
    // The name part: the file name (up to its first blank or line end)
    // before its first '.'. A line such as ".ZIP" has no name to record: a
    // record with an empty fname would be a deleted one.
    const std::string_view name = entry_name_part_view(eline);
    if (name.empty()) continue;
    const std::size_t key_chars = std::min(name.size(), fname_chars);
    key_ = name.data() + sizeof(name_key) <= text + size ? key_at(name.data(), key_chars)
                                                         : *key_of(name.substr(0, key_chars));
    if (mode == 1 && !missing(name)) continue;
    sline.assign(name);
    dfile = file_rec{};
    dfile.fname = sline.substr(0, fname_chars);
    dfile.point = 1;
    added += encode(dfile);
    if (mode == 1) added_.insert(key_);
    progress_line(con, "Adding " + dfile.fname);
  }
  eline = {};  // it pointed into the listing
  return added;
}

// The new records go after the last whole record: a part-record at the end
// (an append cut short by a crash) is written over, so the records added
// now and later are not read misaligned. The entries it belonged to are
// not recorded, so they are added again here.
bool Veskset::append_records(File* f, const std::string& records) {
  if (!f) return false;
  const std::uint64_t size = f->size();
  return f->seek(size - size % file_rec_size) && f->write(records);
}

bool Veskset::missing(std::string_view name) {
  if (next_recorded_ < in_file_order_.size() && in_file_order_[next_recorded_] == key_) {
    ++next_recorded_;
    return false;
  }
  if (std::binary_search(recorded_.begin(), recorded_.end(), key_) ||
      (!added_.empty() && added_.contains(key_)))
    return false;
  if (remote_directory) return true;
  // Most entries that need a record name a file that is there as listed: a
  // look at that one name answers without listing the directory, which
  // costs more than everything else done for a directory with few new
  // entries. A plain name (no path, pattern or leading dot, one dot at most)
  // found that way has this name part, so the answer is the one the listing
  // gives. Other names, and names not found as they stand, are looked for in
  // the listing; at most max_lookups_before_listing entries of a directory
  // are looked up one by one, so a directory of many new entries still costs
  // a single listing.
  if (!on_disk_ && looked_up_ < max_lookups_before_listing) {
    const std::string file = entry_name(eline);
    const bool plain = !file.empty() && file[0] != '.' &&
                       std::count(file.begin(), file.end(), '.') <= 1 &&
                       file.find_first_of("\\/:*?") == std::string::npos;
    if (plain) {
      ++looked_up_;
      if (fs.exists(source_path + "\\" + file)) return true;
    }
  }
  if (!on_disk_) on_disk_ = DirIndex::of(fs, source_path);
  return on_disk_->has(name);
}

void Veskset::opening_screen() {
  vk::opening_screen(con, "          VESKSET 1.1     ", " Adds FILES.BBS Listings to VESKALIN ");
}

}  // namespace vk
