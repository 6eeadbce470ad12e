// The purge: every FILES.DIL of the control file loses its deleted records
// and all but one record of each group that names the same file.
//
// Of a group of records whose names are equal ignoring case, the one that
// stays is the first that names an uploader, or the first of all when none
// does. That is what comparing every pair of records in file order gives
// (an earlier record without an uploader gives way to a later one with one;
// otherwise the later one goes), found here in one pass with the names held
// in a table instead of reading the file again for every pair.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "formats/control_file.h"
#include "formats/text.h"
#include "veskedit/veskedit.h"

namespace vk {

namespace {

// A name of at most 9 bytes, upper-cased, as two integers: equal names give
// equal keys, and a NUL-terminated name needs no length beside them.
struct NameKey {
  std::uint64_t low = 0;
  std::uint8_t high = 0;
  bool operator==(const NameKey&) const = default;
};

NameKey key_of(std::string_view name) {
  char upper[9] = {};
  for (std::size_t i = 0; i < name.size() && i < 9; ++i) upper[i] = to_upper(name[i]);
  NameKey k;
  std::memcpy(&k.low, upper, 8);
  k.high = static_cast<std::uint8_t>(upper[8]);
  return k;
}

std::uint64_t hash_of(const NameKey& k) {
  std::uint64_t h = (k.low ^ (std::uint64_t{k.high} << 56)) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

Purged purge_records(std::string_view dil) {
  const std::size_t count = dil.size() / file_rec_size;
  Purged out;
  out.backup.assign(dil.substr(0, count * file_rec_size));

  // Open addressing: each slot holds a name and, plus one, the record that
  // stays for it so far (0: free). At most half the slots are used.
  struct Slot {
    NameKey key;
    std::size_t keeper = 0;
  };
  const std::size_t slots = std::bit_ceil(count * 2 + 2);
  std::vector<Slot> table(slots);
  std::vector<std::uint8_t> removed(count, 0);
  auto names_uploader = [&](std::size_t record) { return dil[record * file_rec_size + 9] != '\0'; };

  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view name = raw_fname(dil.substr(r * file_rec_size, file_rec_size));
    if (name.empty()) {
      removed[r] = 1;  // deleted already
      continue;
    }
    const NameKey key = key_of(name);
    std::size_t s = hash_of(key) & (slots - 1);
    while (table[s].keeper != 0 && !(table[s].key == key)) s = (s + 1) & (slots - 1);
    Slot& slot = table[s];
    if (slot.keeper == 0) {
      slot.key = key;
      slot.keeper = r + 1;
    } else if (!names_uploader(slot.keeper - 1) && names_uploader(r)) {
      removed[slot.keeper - 1] = 1;
      slot.keeper = r + 1;
    } else {
      removed[r] = 1;
    }
  }

  out.kept.reserve(out.backup.size());
  for (std::size_t r = 0; r < count; ++r) {
    if (removed[r])
      out.backup[r * file_rec_size] = '\0';
    else
      out.kept.append(dil.substr(r * file_rec_size, file_rec_size));
  }
  return out;
}

void Veskedit::roll_dups() {
  std::string list;
  if (!read_list(list)) return;
  purge_problems_.clear();
  for (const control_line& line : read_control_file(list)) {
    source_path = line.path;
    search_dups();
  }
  if (!purge_problems_.empty()) {
    // What could not be done, on the work area, until a key is pressed.
    ed.colours(colour::white, colour::black);
    con_.clrscr();
    int y = 2;
    for (const std::string& problem : purge_problems_) {
      if (y > 20) break;
      ed.put_at(3, y++, problem.substr(0, 76));
    }
    if (purge_problems_.size() > 19) ed.put_at(3, y++, "... and more");
    ed.put_at(3, 22, "Those directories were left as they were; any key for the menu  ");
    answer();
  }
  ed.key_type = '3';
}

// FILES.DIL is held, against a node adding an upload, from its reading to
// its replacement. DIL.BAK is written whole first, then FILES.DIL is
// replaced whole: a purge stopped at any moment leaves FILES.DIL as it was
// or purged, and every record it held is in one of the two files.
void Veskedit::search_dups() {
  dil_path = source_path + "\\FILES.DIL";
  dil_back = source_path + "\\DIL.BAK";
  std::unique_ptr<File> file = fs_.open(dil_path, OpenMode::update);
  const bool held = file && file->lock(0, 0);
  if (!file) file = fs_.open(dil_path, OpenMode::read);
  if (!file) return;  // no database in this directory
  const std::string old = file->read(file->size());
  const Purged purged = purge_records(old);
  if (!fs_.replace_file(dil_back, purged.backup)) {
    purge_problems_.push_back(dil_back + " cannot be written");
  } else if (purged.kept != old && !fs_.replace_file(dil_path, purged.kept)) {
    purge_problems_.push_back(dil_path + " cannot be rewritten (DIL.BAK holds its records)");
  }
  if (held) file->unlock(0, 0);
}

}  // namespace vk
