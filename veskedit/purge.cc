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
#include <optional>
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

// One record's name in a partition: the first eight bytes of its key, the
// record, and whether it names an uploader; 12 bytes, since fresh memory
// costs more than the work on it. Names with a ninth byte are few; they are
// settled apart, their ninth bytes beside them, so that here equal first
// bytes are equal names.
struct Entry {
  std::uint32_t low0 = 0, low1 = 0;   // the key's first eight bytes
  std::uint32_t record_uploader = 0;  // the record, and in the top bit an uploader
  std::uint64_t low() const { return low0 | std::uint64_t{low1} << 32; }
  std::size_t record() const { return record_uploader & 0x7fffffffu; }
  bool uploader() const { return (record_uploader >> 31) != 0; }
};

// The records of `entries` (a partition, in file order) that go, marked in
// `goes`: all but one of each group whose keys, key(i), are equal. Open
// addressing in `table` (at least twice as large as `entries`, none of it
// in use): each slot holds, plus one (0: free), the entry that stays for
// its name so far.
template <typename KeyOf>
void settle(const std::vector<Entry>& entries, KeyOf&& key, std::vector<std::uint32_t>& table,
            std::vector<bool>& goes) {
  const std::size_t size = std::bit_ceil(entries.size() * 2 + 2);
  std::fill_n(table.begin(), size, 0u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NameKey k = key(i);
    std::size_t s = hash_of(k) & (size - 1);
    while (table[s] != 0 && !(key(table[s] - 1) == k)) s = (s + 1) & (size - 1);
    if (table[s] == 0) {
      table[s] = static_cast<std::uint32_t>(i + 1);
      continue;
    }
    const Entry &keeper = entries[table[s] - 1], &e = entries[i];
    if (!keeper.uploader() && e.uploader()) {
      goes[keeper.record()] = true;
      table[s] = static_cast<std::uint32_t>(i + 1);
    } else {
      goes[e.record()] = true;
    }
  }
}

// The most records records_that_go takes (the record's number shares a
// word with the uploader's flag).
constexpr std::size_t most_records = 0x7fffffff;

// Which of the records of `dil` (its whole records, in file order, at most
// most_records) go: deleted ones, and all but one of each group with the
// same name.
std::vector<bool> records_that_go(std::string_view dil) {
  const std::size_t count = dil.size() / file_rec_size;
  // The names are first spread, in file order, over partitions by their
  // hash, so that each partition's table is small enough to stay in the
  // cache: one table over all the names is reached at random and waits on
  // memory for nearly every record. Equal names share a partition, and keep
  // their file order in it.
  const int bits = count > 2048 ? std::bit_width(count / 1024) : 0;
  std::vector<std::vector<Entry>> partitions(std::size_t{1} << bits);
  for (std::vector<Entry>& p : partitions) p.reserve((count >> bits) + (count >> bits) / 4 + 16);
  std::vector<Entry> nine;  // the names of nine bytes
  std::string nine_high;    // and their ninth bytes
  std::vector<bool> goes(count, false);
  for (std::size_t r = 0; r < count; ++r) {
    const char* record = dil.data() + r * file_rec_size;
    if (*record == '\0') {
      goes[r] = true;  // deleted already
      continue;
    }
    const NameKey key = key_of(record);
    const Entry e{static_cast<std::uint32_t>(key.low), static_cast<std::uint32_t>(key.low >> 32),
                  static_cast<std::uint32_t>(r) | (record[9] != '\0' ? 0x80000000u : 0u)};
    if (key.high != 0) {
      nine.push_back(e);
      nine_high.push_back(static_cast<char>(key.high));
      continue;
    }
    const std::size_t p = bits == 0 ? 0 : static_cast<std::size_t>(hash_of(key) >> (64 - bits));
    partitions[p].push_back(e);
  }

  std::size_t largest = nine.size();
  for (const std::vector<Entry>& p : partitions) largest = std::max(largest, p.size());
  std::vector<std::uint32_t> table(std::bit_ceil(largest * 2 + 2));
  for (const std::vector<Entry>& entries : partitions)
    settle(
        entries,
        [&](std::size_t i) {
          return NameKey{entries[i].low(), 0};
        },
        table, goes);
  settle(
      nine,
      [&](std::size_t i) {
        return NameKey{nine[i].low(), static_cast<std::uint8_t>(nine_high[i])};
      },
      table, goes);
  return goes;
}

// The records of a FILES.DIL are seen three times: for the names and for
// the new FILES.DIL through one view of the held file (no read, no fresh
// memory for them), then for the marks in DIL.BAK, read again a part at a
// time, since DIL.BAK is no longer held once FILES.DIL is replaced (a file
// cut shorter under a view of it cannot be read through the view). What is
// written goes a part at a time from a buffer small enough to stay in the
// cache, each part whole pages at a page boundary of the file: a write
// that begins or ends inside a page costs the file system nearly half as
// much again (and pages, not records, are what it writes).
constexpr std::size_t part_bytes = 65536;

}  // namespace

Purged purge_records(std::string_view dil) {
  const std::size_t count = dil.size() / file_rec_size;
  const std::vector<bool> goes = records_that_go(dil);
  Purged out;
  out.backup.reserve(count * file_rec_size);
  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view record = dil.substr(r * file_rec_size, file_rec_size);
    out.backup += record;
    if (goes[r])
      out.backup[r * file_rec_size] = '\0';
    else
      out.kept += record;
  }
  return out;
}

void Purge::roll_dups(const std::string& list) {
  purge_problems_.clear();
  for (const control_line& line : read_control_file(list)) {
    fs_.work_in(line.path);
    search_dups(line.path);
  }
  fs_.work_in("");
  if (!purge_problems_.empty()) {
    // What could not be done, on the work area, until a key is pressed.
    screen.colours(colour::white, colour::black);
    con_.clrscr();
    // A problem longer than a line goes on over the next ones.
    int y = 2;
    std::size_t shown = 0;
    for (const std::string& problem : purge_problems_) {
      const std::size_t lines = (problem.size() + 75) / 76;
      if (y + static_cast<int>(lines) > 21) break;
      for (std::size_t at = 0; at < problem.size(); at += 76)
        screen.put_at(3, y++, problem.substr(at, 76));
      ++shown;
    }
    if (shown < purge_problems_.size()) screen.put_at(3, y++, "... and more");
    screen.put_at(3, 22, "Those directories were left as they were; any key for the menu  ");
    answer();
  }
  ed.set_last_key(key_code('3'));
}

// FILES.DIL is held, against a node adding an upload, from its reading to
// its replacement. The old file becomes DIL.BAK and the purged records are
// renamed over FILES.DIL (replace_with_backup: the old file itself is given
// the back-up's name, so its bytes are neither copied nor freed); then, and
// only once FILES.DIL is replaced, the removed records are marked deleted
// in DIL.BAK, in place. A purge stopped
// at any moment leaves FILES.DIL as it was or purged, whole, and once it is
// purged DIL.BAK holds every record it had (the removed ones marked, or
// still as they were where the marking had not reached them). Neither file
// waits for the disk, as CNTPREP's do: ext4 writes a file out before it
// keeps a rename over another, so a power cut too leaves FILES.DIL old or
// purged, whole.
void Purge::search_dups(const std::string& source_path) {
  source_path_ = source_path;
  dil_path = source_path + "\\FILES.DIL";
  dil_back = source_path + "\\DIL.BAK";
  // Held on the file the name leads to once the lock is granted: a tool
  // that replaced FILES.DIL meanwhile would otherwise lose every record it
  // wrote to the purge of the old file.
  std::unique_ptr<File> file = fs_.open_locked(dil_path, OpenMode::update, 0, 0);
  const bool held = file != nullptr;
  if (!file) file = fs_.open(dil_path, OpenMode::read);
  if (!file) return;  // no database in this directory
  purge_database(*file);
  if (held) file->unlock(0, 0);
}

void Purge::purge_database(File& file) {
  constexpr FileSystem::Flush flush = FileSystem::Flush::by_system;
  const std::optional<std::string_view> dil = file.view();
  if (!dil) {
    purge_problems_.push_back(dil_path + " cannot be read");
    return;
  }
  const std::size_t count = dil->size() / file_rec_size;
  if (count > most_records) {
    purge_problems_.push_back(dil_path + " has too many records");
    return;
  }
  const std::vector<bool> goes = records_that_go(*dil);
  const std::size_t going = static_cast<std::size_t>(std::count(goes.begin(), goes.end(), true));
  const bool whole = dil->size() == count * file_rec_size;  // no part-record at the end
  if (going == 0 && whole) {
    // Nothing goes: FILES.DIL stays, DIL.BAK is its copy (left as it is
    // where it is one already).
    if (backup_holds(*dil)) return;
    if (!file.seek(0) || !fs_.replace_file_from(dil_back, file, dil->size(), flush))
      purge_problems_.push_back(dil_back + " cannot be written" + because(fs_.last_fault()));
    return;
  }
  // The records that stay go into the new FILES.DIL a part at a time, each
  // run of them copied at once (a run that fills the part goes on in the
  // next).
  auto kept = [&](const FileSystem::Put& put) {
    std::string part;
    part.reserve(part_bytes);
    for (std::size_t r = 0; r < count;) {
      if (goes[r]) {
        ++r;
        continue;
      }
      std::size_t end = r + 1;
      while (end < count && !goes[end]) ++end;
      for (std::string_view run = dil->substr(r * file_rec_size, (end - r) * file_rec_size);
           !run.empty();) {
        const std::size_t n = std::min(run.size(), part_bytes - part.size());
        part.append(run.substr(0, n));
        run.remove_prefix(n);
        if (part.size() < part_bytes) continue;
        if (!put(part)) return false;
        part.clear();
      }
      r = end;
    }
    return put(part);
  };
  const FileSystem::BackupResult made =
      fs_.replace_with_backup_from(dil_path, dil_back, kept, flush);
  // A FILES.DIL that was not replaced keeps every record, and nothing is
  // marked: DIL.BAK, when made, is a copy of it as it is.
  switch (made) {
    case FileSystem::BackupResult::done:
      break;
    case FileSystem::BackupResult::no_backup:
      purge_problems_.push_back(dil_back + " cannot be written" + because(fs_.last_fault()));
      return;
    case FileSystem::BackupResult::not_written:
      purge_problems_.push_back(dil_path + " cannot be rewritten" + because(fs_.last_fault()));
      return;
    case FileSystem::BackupResult::not_replaced:
      purge_problems_.push_back(dil_path + " cannot be rewritten" + because(fs_.last_fault()) +
                                "; DIL.BAK is a copy of it");
      return;
  }
  if (!mark_backup(goes, whole))
    purge_problems_.push_back(dil_back + " cannot be written" + because(fs_.last_fault()));
}

// True when DIL.BAK holds the bytes of `dil`, the whole FILES.DIL, as a file
// of its own (no other name shares its bytes): a purge run again where
// nothing went and nothing has changed since leaves it, where making it
// anew would write the same bytes, rename them over it and free the old.
bool Purge::backup_holds(std::string_view dil) {
  const DirEntry bak = fs_.entry(source_path_, "DIL.BAK");
  if (bak.type != DirEntry::Type::file || bak.shared || bak.size != dil.size()) return false;
  std::unique_ptr<File> f = fs_.open(dil_back, OpenMode::read);
  if (!f) return false;
  for (std::size_t at = 0; at < dil.size(); at += part_bytes) {
    const std::string part = f->read(std::min(part_bytes, dil.size() - at));
    if (part != dil.substr(at, part_bytes)) return false;
  }
  return f->read(1).empty();
}

// DIL.BAK, the old FILES.DIL, gets its removed records marked deleted, a
// part at a time in place; one with a part-record at its end is written
// anew without it.
bool Purge::mark_backup(const std::vector<bool>& goes, bool whole) {
  std::unique_ptr<File> bak = fs_.open(dil_back, OpenMode::update);
  if (!bak) return false;
  const std::size_t count = goes.size();
  if (!whole) {
    std::string marked;
    if (!bak->seek(0) ||
        (marked = bak->read(count * file_rec_size)).size() != count * file_rec_size)
      return false;
    for (std::size_t r = 0; r < count; ++r)
      if (goes[r]) marked[r * file_rec_size] = '\0';
    bak.reset();
    return fs_.replace_file(dil_back, marked, FileSystem::Flush::by_system);
  }
  const std::uint64_t size = std::uint64_t{count} * file_rec_size;
  std::size_t r = 0;  // the first record whose mark is not placed yet
  for (std::uint64_t at = 0; at < size; at += part_bytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(part_bytes, size - at));
    std::string part;
    if (!bak->seek(at) || (part = bak->read(n)).size() != n) return false;
    bool marks = false;
    for (; r < count && std::uint64_t{r} * file_rec_size < at + n; ++r) {
      const std::size_t i = static_cast<std::size_t>(std::uint64_t{r} * file_rec_size - at);
      if (!goes[r] || part[i] == '\0') continue;
      part[i] = '\0';
      marks = true;
    }
    if (marks && !(bak->seek(at) && bak->write(part))) return false;
  }
  return true;
}

}  // namespace vk
