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

// The key of a record's name, from the record's first nine bytes: the
// bytes from the first NUL on count as 0, letters a to z as A to Z (the
// eight in one word at once: the purge keys every record twice).
NameKey key_of(const char* record) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::uint64_t w;
  std::memcpy(&w, record, 8);
  std::uint8_t ninth = static_cast<std::uint8_t>(record[8]);
  // The lowest byte that is 0 (the first in memory) is exact in this test.
  if (const std::uint64_t zero = (w - ones) & ~w & highs) {
    const int first = std::countr_zero(zero) / 8;
    w &= first == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * first);
    ninth = 0;
  }
  const std::uint64_t low7 = w & ~highs;
  const std::uint64_t from_a = low7 + ones * (0x80 - 'a'), past_z = low7 + ones * (0x80 - 'z' - 1);
  const std::uint64_t lower = from_a & ~past_z & ~w & highs;
  return {w - (lower >> 2), static_cast<std::uint8_t>(to_upper(static_cast<char>(ninth)))};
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

void mark_purged(std::string& dil) {
  const std::size_t count = dil.size() / file_rec_size;
  dil.resize(count * file_rec_size);
  auto at = [&](std::size_t r) { return dil.data() + r * file_rec_size; };

  // The names are first spread, in file order, over partitions by their
  // hash, so that each partition's table is small enough to stay in the
  // cache: one table over all the names is reached at random and waits on
  // memory for nearly every record. Equal names share a partition, and keep
  // their file order in it. Nothing but the records' bytes is held per
  // record beyond one small entry: fresh memory costs more than the work.
  const int bits = count > 2048 ? std::bit_width(count / 1024) : 0;
  auto partition_of = [&](const NameKey& key) {
    return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(hash_of(key) >> (64 - bits));
  };
  std::vector<std::size_t> start(std::size_t{1} << bits, 0);
  for (std::size_t r = 0; r < count; ++r) {
    if (*at(r) != '\0') ++start[partition_of(key_of(at(r)))];
  }
  std::size_t total = 0, largest = 0;
  for (std::size_t& n : start) {
    largest = std::max(largest, n);
    total += std::exchange(n, total);
  }
  struct Entry {
    std::uint64_t low = 0;  // the name's key
    std::uint32_t record = 0;
    std::uint8_t high = 0;
    bool uploader = false;  // the record names one
    bool same_name(const Entry& o) const { return low == o.low && high == o.high; }
  };
  std::vector<Entry> entries(total);
  {
    std::vector<std::size_t> next = start;
    for (std::size_t r = 0; r < count; ++r) {
      if (*at(r) == '\0') continue;  // deleted already: it goes
      const NameKey key = key_of(at(r));
      entries[next[partition_of(key)]++] = {key.low, static_cast<std::uint32_t>(r), key.high,
                                            dil[r * file_rec_size + 9] != '\0'};
    }
  }

  // Each partition: open addressing, at most half the slots used, each slot
  // holding (plus one, 0: free) the entry that stays for its name so far.
  std::vector<std::uint32_t> table(std::bit_ceil(largest * 2 + 2));
  for (std::size_t p = 0; p < start.size(); ++p) {
    const std::size_t from = start[p], to = p + 1 < start.size() ? start[p + 1] : total;
    const std::size_t size = std::bit_ceil((to - from) * 2 + 2);
    std::fill_n(table.begin(), size, 0u);
    for (std::size_t i = from; i < to; ++i) {
      const Entry& e = entries[i];
      std::size_t s = hash_of(NameKey{e.low, e.high}) & (size - 1);
      while (table[s] != 0 && !entries[from + table[s] - 1].same_name(e)) s = (s + 1) & (size - 1);
      if (table[s] == 0) {
        table[s] = static_cast<std::uint32_t>(i - from + 1);
        continue;
      }
      const Entry& keeper = entries[from + table[s] - 1];
      if (!keeper.uploader && e.uploader) {
        dil[std::size_t{keeper.record} * file_rec_size] = '\0';
        table[s] = static_cast<std::uint32_t>(i - from + 1);
      } else {
        dil[std::size_t{e.record} * file_rec_size] = '\0';
      }
    }
  }
}

void keep_unmarked(std::string& dil) {
  std::size_t to = 0;
  for (std::size_t from = 0; from + file_rec_size <= dil.size(); from += file_rec_size) {
    if (dil[from] == '\0') continue;
    if (to != from) std::memmove(dil.data() + to, dil.data() + from, file_rec_size);
    to += file_rec_size;
  }
  dil.resize(to);
}

Purged purge_records(std::string dil) {
  mark_purged(dil);
  Purged out{dil, ""};
  keep_unmarked(dil);
  out.kept = std::move(dil);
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
  std::string bytes = file->read(file->size());
  const std::size_t old_size = bytes.size();
  mark_purged(bytes);
  constexpr FileSystem::Flush flush = FileSystem::Flush::by_system;
  if (!fs_.replace_file(dil_back, bytes, flush)) {
    purge_problems_.push_back(dil_back + " cannot be written");
  } else {
    keep_unmarked(bytes);
    if (bytes.size() != old_size && !fs_.replace_file(dil_path, bytes, flush))
      purge_problems_.push_back(dil_path + " cannot be rewritten (DIL.BAK holds its records)");
  }
  if (held) file->unlock(0, 0);
}

}  // namespace vk
