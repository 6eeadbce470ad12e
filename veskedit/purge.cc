// The purge: every FILES.DIL of the control file loses its deleted records
// and all but one record of each group that names the same file.
//
// Of a group of records whose names are equal ignoring case, the one that
// stays is the first that names an uploader, or the first of all when none
// does. That is what comparing every pair of records in file order gives
// (an earlier record without an uploader gives way to a later one with one;
// otherwise the later one goes), found here in a few passes over the
// records held in memory, with the names in hash tables, instead of reading
// the file again for every pair: the work grows with the number of records.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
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

// Every bit of the name reaches the low bits that pick the slot (names often
// differ only in their last character, the key's top byte).
std::uint64_t hash_of(const NameKey& k) {
  std::uint64_t z = k.low + std::uint64_t{k.high} * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

Purged purge_records(std::string dil) {
  const std::size_t count = dil.size() / file_rec_size;
  dil.resize(count * file_rec_size);
  auto record = [&](std::size_t r) {
    return std::string_view(dil).substr(r * file_rec_size, file_rec_size);
  };
  std::vector<std::uint8_t> removed(count, 0);

  // The names are first spread, in file order, over partitions by their
  // hash, so that each partition's table is small enough to stay in the
  // cache: one table over all the names is reached at random and waits on
  // memory for nearly every record. Equal names share a partition, and keep
  // their file order in it.
  const int bits = count > 2048 ? std::bit_width(count / 1024) : 0;
  auto partition_of = [&](std::uint64_t hash) {
    return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(hash >> (64 - bits));
  };
  std::vector<std::size_t> start(std::size_t{1} << bits, 0);
  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view name = raw_fname(record(r));
    if (name.empty())
      removed[r] = 1;  // deleted already
    else
      ++start[partition_of(hash_of(key_of(name)))];
  }
  std::size_t total = 0, largest = 0;
  for (std::size_t& n : start) {
    largest = std::max(largest, n);
    total += std::exchange(n, total);
  }
  struct Entry {
    NameKey key;
    std::uint32_t record = 0;
    bool uploader = false;  // the record names one
  };
  std::vector<Entry> entries(total);
  {
    std::vector<std::size_t> next = start;
    for (std::size_t r = 0; r < count; ++r) {
      if (removed[r]) continue;
      const NameKey key = key_of(raw_fname(record(r)));
      entries[next[partition_of(hash_of(key))]++] = {key, static_cast<std::uint32_t>(r),
                                                     dil[r * file_rec_size + 9] != '\0'};
    }
  }

  // Each partition: open addressing, at most half the slots used, each slot
  // holding (plus one, 0: free) the entry that stays for its name so far.
  const std::size_t slots = std::bit_ceil(largest * 2 + 2);
  std::vector<std::uint32_t> table(slots);
  for (std::size_t p = 0; p < start.size(); ++p) {
    const std::size_t from = start[p], to = p + 1 < start.size() ? start[p + 1] : total;
    const std::size_t size = std::bit_ceil((to - from) * 2 + 2);
    std::fill_n(table.begin(), size, 0u);
    for (std::size_t i = from; i < to; ++i) {
      const Entry& e = entries[i];
      std::size_t s = hash_of(e.key) & (size - 1);
      while (table[s] != 0 && !(entries[from + table[s] - 1].key == e.key)) s = (s + 1) & (size - 1);
      if (table[s] == 0) {
        table[s] = static_cast<std::uint32_t>(i - from + 1);
        continue;
      }
      const Entry& keeper = entries[from + table[s] - 1];
      if (!keeper.uploader && e.uploader) {
        removed[keeper.record] = 1;
        table[s] = static_cast<std::uint32_t>(i - from + 1);
      } else {
        removed[e.record] = 1;
      }
    }
  }

  Purged out;
  out.kept.reserve(dil.size());
  for (std::size_t r = 0; r < count; ++r)
    if (!removed[r]) out.kept.append(record(r));
  for (std::size_t r = 0; r < count; ++r)
    if (removed[r]) dil[r * file_rec_size] = '\0';
  out.backup = std::move(dil);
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
// or purged, and every record it held is in one of the two files. Neither
// replacement waits for the disk, as CNTPREP's do: ext4 writes a file out
// before it keeps a rename over another, so a power cut too leaves
// FILES.DIL old or purged, whole; only a first DIL.BAK, which replaces no
// older one, could then come back empty, with nothing lost but the records
// the purge removed.
void Veskedit::search_dups() {
  dil_path = source_path + "\\FILES.DIL";
  dil_back = source_path + "\\DIL.BAK";
  std::unique_ptr<File> file = fs_.open(dil_path, OpenMode::update);
  const bool held = file && file->lock(0, 0);
  if (!file) file = fs_.open(dil_path, OpenMode::read);
  if (!file) return;  // no database in this directory
  std::string old = file->read(file->size());
  const std::size_t old_size = old.size();
  const Purged purged = purge_records(std::move(old));
  constexpr FileSystem::Flush flush = FileSystem::Flush::by_system;
  if (!fs_.replace_file(dil_back, purged.backup, flush)) {
    purge_problems_.push_back(dil_back + " cannot be written");
  } else if (purged.kept.size() != old_size && !fs_.replace_file(dil_path, purged.kept, flush)) {
    purge_problems_.push_back(dil_path + " cannot be rewritten (DIL.BAK holds its records)");
  }
  if (held) file->unlock(0, 0);
}

}  // namespace vk
