/*
 * Keeps a DOS-style tree in two maps, one for files with their contents and one for directories. A
 * path goes through spelled(), which makes it absolute, and then upper_name(); the result is the
 * lookup key, so letter case does not matter while the stored spelling survives. open() hands out
 * a MemFile that holds a key instead of the contents, so handles on one file share its bytes but
 * not their positions. Growth through handles and replacements is charged to room_ by grow()
 * before the contents change.
 */
#include "platform/mem_files.h"

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/dos_pattern.h"

namespace vk {
namespace {

// Components of an absolute key or spelling "X:\A\B".
std::vector<std::string> split_abs(const std::string& abs) {
  DosPath p = parse_dos_path(abs);
  return p.parts;
}

// The root keeps its trailing backslash and longer paths have none: drive C with no parts gives
// "C:\", with A and B "C:\A\B". dir_exists() and parent_key() rely on the root being three
// characters long.
std::string join_abs(char drive, const std::vector<std::string>& parts) {
  std::string out(1, drive);
  out += ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string last_part(const std::string& abs) {
  std::size_t slash = abs.rfind('\\');
  return slash == std::string::npos ? abs : abs.substr(slash + 1);
}

}  // namespace

// An open handle with its own position. It keeps a plain pointer to the file system, which must
// outlive it.
class MemFile : public File {
 public:
  MemFile(MemFileSystem* fs, std::string key, OpenMode mode)
      : fs_(fs), key_(std::move(key)), mode_(mode) {}

  std::string read(std::size_t n) override {
    std::string* c = contents();
    // A position at or past the end reads as empty, and past the end substr would throw. Near the
    // end the result is shorter than n, and pos_ moves by what was really read.
    if (!c || mode_ == OpenMode::append || pos_ >= c->size()) return {};
    std::string out = c->substr(static_cast<std::size_t>(pos_), n);
    pos_ += out.size();
    return out;
  }
  // A copy: the file's contents may be replaced under the handle.
  std::optional<std::string_view> view() override {
    // Copied once per handle, so later writes do not show in it and the returned view stays valid
    // while the handle lives.
    if (!viewed_) {
      std::string* c = contents();
      if (!c || mode_ == OpenMode::append) return std::nullopt;
      viewed_ = *c;
    }
    return std::string_view(*viewed_);
  }
  bool write(std::string_view bytes) override {
    std::string* c = contents();
    if (!c || mode_ == OpenMode::read) return false;
    // In append mode every write starts at the present end, whatever seek() set or another handle
    // has added since.
    if (mode_ == OpenMode::append) pos_ = c->size();
    const std::uint64_t end = pos_ + bytes.size();
    // Bytes that overwrite old ones cost no room: with "abcdef" and pos_ 4, writing "XYZ" ends at
    // 7, takes 1 byte of room and leaves "abcdXYZ".
    if (!fs_->grow(end > c->size() ? end - c->size() : 0)) return false;
    // After a seek past the end the gap is filled with zero bytes; without this, replace would
    // throw because its start lies outside the string.
    if (pos_ > c->size()) c->resize(static_cast<std::size_t>(pos_), '\0');
    c->replace(static_cast<std::size_t>(pos_), std::min(bytes.size(), c->size() - pos_), bytes);
    pos_ += bytes.size();
    return true;
  }
  // Offsets past the end are accepted: read() then returns nothing and write() fills the gap.
  bool seek(std::uint64_t offset) override {
    if (!contents()) return false;
    pos_ = offset;
    return true;
  }
  std::uint64_t tell() override { return pos_; }
  std::uint64_t size() override {
    std::string* c = contents();
    return c ? c->size() : 0;
  }
  // Adds at the end without moving pos_, unlike write() in append mode.
  bool append(std::string_view bytes) override {
    std::string* c = contents();
    if (!c || mode_ == OpenMode::read || !fs_->grow(bytes.size())) return false;
    c->append(bytes);
    return true;
  }
  bool lock(std::uint64_t, std::uint64_t) override { return contents() != nullptr; }
  void unlock(std::uint64_t, std::uint64_t) override {}

 private:
  // Looked up on every use: a file removed or renamed under an open handle
  // makes the handle fail rather than dangle.
  std::string* contents() {
    auto it = fs_->files_.find(key_);
    return it == fs_->files_.end() ? nullptr : &it->second.contents;
  }
  MemFileSystem* fs_;
  std::string key_;
  OpenMode mode_;
  std::uint64_t pos_ = 0;
  std::optional<std::string> viewed_;  // the contents at the first view()
};

MemFileSystem::MemFileSystem() = default;

std::string MemFileSystem::spelled(std::string_view path) const {
  DosPath p = parse_dos_path(path);
  if (!p.ok) return {};
  const char drive = p.drive ? p.drive : cwd_[0];
  std::vector<std::string> parts;
  // A relative path starts from its own drive's directory: cwd_ on the current drive, else the one
  // remembered in drive_dir_, else the root. These are upper-case keys, so dirs_ supplies the
  // spelling; a root has no entry there and is used as it is.
  if (!p.absolute) {
    std::string base = cwd_;
    if (drive != cwd_[0]) {
      auto it = drive_dir_.find(drive);
      base = it == drive_dir_.end() ? join_abs(drive, {}) : it->second;
    }
    auto sp = dirs_.find(base);
    parts = split_abs(sp == dirs_.end() ? base : sp->second);
  }
  for (const std::string& part : p.parts) {
    if (part == ".") continue;
    if (part == "..") {
      // Going up from the root stays at the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
    // An existing directory keeps the spelling it was made with.
    auto sp = dirs_.find(upper_name(join_abs(drive, parts)));
    // With a directory made as "Games", "GAMES\new.txt" comes out as "Games\new.txt".
    if (sp != dirs_.end()) parts.back() = last_part(sp->second);
  }
  return join_abs(drive, parts);
}

std::string MemFileSystem::key(std::string_view path) const { return upper_name(spelled(path)); }

// "C:\A\B" gives "C:\A". "C:\A" has its last backslash at index 2 and gives "C:\", and the root is
// its own parent.
std::string MemFileSystem::parent_key(const std::string& key) {
  std::size_t slash = key.rfind('\\');
  if (slash == std::string::npos || slash <= 2) return key.substr(0, 3);
  return key.substr(0, slash);
}

// Roots are known by their length, since they have no entry in dirs_.
bool MemFileSystem::dir_exists(const std::string& key) const {
  return key.size() == 3 || dirs_.count(key) > 0;
}

void MemFileSystem::add_parents(const std::string& spelled_path) {
  std::vector<std::string> parts = split_abs(spelled_path);
  // Stops before the last part, which is the file: "C:\A\B\F.TXT" adds "C:\A" and "C:\A\B".
  // emplace leaves a directory that is already there with its first spelling.
  for (std::size_t n = 1; n < parts.size(); ++n) {
    std::vector<std::string> prefix(parts.begin(), parts.begin() + static_cast<long>(n));
    std::string s = join_abs(spelled_path[0], prefix);
    dirs_.emplace(upper_name(s), s);
  }
}

// Makes missing parent directories, where open() would refuse, and takes nothing from the write
// room. A file already there keeps its spelling; an invalid path is ignored.
void MemFileSystem::put(std::string_view path, std::string contents) {
  std::string s = spelled(path);
  if (s.empty()) return;
  add_parents(s);
  std::string k = upper_name(s);
  auto it = files_.find(k);
  if (it != files_.end()) {
    it->second.contents = std::move(contents);
  } else {
    files_[k] = Entry{s, std::move(contents)};
  }
}

std::optional<std::string> MemFileSystem::get(std::string_view path) const {
  auto it = files_.find(key(path));
  if (it == files_.end()) return std::nullopt;
  return it->second.contents;
}

std::vector<std::string> MemFileSystem::paths() const {
  std::vector<std::string> out;
  for (const auto& [k, e] : files_) out.push_back(e.spelled);
  return out;
}

std::unique_ptr<File> MemFileSystem::open(std::string_view path, OpenMode mode) {
  std::string s = spelled(path);
  if (s.empty()) return nullptr;
  std::string k = upper_name(s);
  if (dir_exists(k)) return nullptr;
  auto it = files_.find(k);
  // Read and update need the file to exist, create and append only its directory. Create empties
  // an existing file but keeps its spelling, and gives no write room back for the bytes dropped.
  switch (mode) {
    case OpenMode::read:
    case OpenMode::update:
      if (it == files_.end()) {
        note_fault(FileFault::missing);
        return nullptr;
      }
      break;
    case OpenMode::create:
    case OpenMode::append:
      if (it == files_.end()) {
        if (!dir_exists(parent_key(k))) return nullptr;
        files_[k] = Entry{s, {}};
      } else if (mode == OpenMode::create) {
        it->second.contents.clear();
      }
      break;
  }
  return std::make_unique<MemFile>(this, k, mode);
}

std::optional<std::string> MemFileSystem::read_file(std::string_view path) {
  std::optional<std::string> contents = get(path);
  if (!contents) note_fault(FileFault::missing);
  return contents;
}

bool MemFileSystem::do_replace_file(std::string_view path, std::string_view contents, Flush) {
  std::string s = spelled(path);
  if (s.empty()) return false;
  std::string k = upper_name(s);
  if (dir_exists(k) || !dir_exists(parent_key(k))) return false;
  auto it = files_.find(k);
  // The new contents are written beside the old before the old go.
  if (!grow(contents.size())) return false;
  if (it != files_.end()) {
    // The old size comes back only after the new one was charged in full: with room 10 and 8 old
    // bytes, 10 new bytes leave room 8, but 12 fail although the file would grow by 4. UINT64_MAX
    // means no limit, and adding to it would wrap around.
    room_ += room_ == UINT64_MAX ? 0 : it->second.contents.size();
    it->second.contents = std::string(contents);
  } else {
    files_[k] = Entry{s, std::string(contents)};
  }
  return true;
}

namespace {

// Held while it lives: its key is in the file system's set of claims.
class MemClaim : public Claim {
 public:
  MemClaim(std::set<std::string>& claimed, std::string key) : claimed_(claimed), key_(key) {
    claimed_.insert(key_);
  }
  ~MemClaim() override { claimed_.erase(key_); }

 private:
  // Refers to the file system's own set, so the claim must be destroyed before the file system.
  std::set<std::string>& claimed_;
  std::string key_;
};

}  // namespace

std::unique_ptr<Claim> MemFileSystem::claim_new(std::string_view path) {
  std::string k = key(path);
  // exists() has to come before open(), because create mode would empty a file already there. The
  // handle is dropped at once and the empty file stays.
  if (k.empty() || exists(path) || !open(path, OpenMode::create)) return nullptr;
  return std::make_unique<MemClaim>(claimed_, k);
}

std::unique_ptr<Claim> MemFileSystem::claim_abandoned(std::string_view path) {
  std::string k = key(path);
  // A file counts as abandoned when it exists and its key is not in claimed_.
  if (k.empty() || !exists(path) || claimed_.count(k) > 0) return nullptr;
  return std::make_unique<MemClaim>(claimed_, k);
}

bool MemFileSystem::exists(std::string_view path) {
  std::string k = key(path);
  return !k.empty() && files_.count(k) > 0;
}

bool MemFileSystem::is_directory(std::string_view path) {
  std::string k = key(path);
  return !k.empty() && dir_exists(k);
}

bool MemFileSystem::remove(std::string_view path) {
  std::string k = key(path);
  return !k.empty() && files_.erase(k) > 0;
}

bool MemFileSystem::do_rename(std::string_view from, std::string_view to, bool replace) {
  std::string fk = key(from), ts = spelled(to);
  if (fk.empty() || ts.empty()) return false;
  std::string tk = upper_name(ts);
  auto it = files_.find(fk);
  if (it == files_.end() || dir_exists(tk) || !dir_exists(parent_key(tk))) return false;
  if (tk != fk && files_.count(tk) && !replace) return false;
  // The old entry goes before the new one is stored. When only letter case changes, tk equals fk,
  // and erasing afterwards would remove the renamed file. Handles on a replaced target see the new
  // contents from here on.
  Entry e{ts, std::move(it->second.contents)};
  files_.erase(it);
  files_[tk] = std::move(e);
  return true;
}

// Growth equal to the room left still succeeds and leaves 0. A refusal takes nothing and notes the
// fault.
bool MemFileSystem::grow(std::uint64_t growth) {
  if (room_ == UINT64_MAX) return true;
  if (growth > room_) {
    note_fault(FileFault::full);
    return false;
  }
  room_ -= growth;
  return true;
}

// No links here: an entry is a file or nothing.
DirEntry MemFileSystem::entry(std::string_view dir, std::string_view name) {
  DirEntry out;
  // A name with a separator could reach outside dir, so it gets the same blank result as a missing
  // file.
  if (name.empty() || name.find_first_of("\\/") != std::string_view::npos || !is_directory(dir))
    return out;
  auto it = files_.find(key(std::string(dir) + "\\" + std::string(name)));
  if (it == files_.end()) return out;
  out.type = DirEntry::Type::file;
  out.name = last_part(it->second.spelled);
  out.size = it->second.contents.size();
  return out;
}

bool MemFileSystem::remove_entry(std::string_view dir, std::string_view name) {
  return entry(dir, name).type == DirEntry::Type::file &&
         remove(std::string(dir) + "\\" + std::string(name));
}

bool MemFileSystem::make_directory(std::string_view path) {
  std::string s = spelled(path);
  if (s.empty()) return false;
  std::string k = upper_name(s);
  // The parent must exist, so a tree is made one level at a time. A file of the same name blocks
  // the directory too.
  if (dir_exists(k) || files_.count(k) || !dir_exists(parent_key(k))) return false;
  dirs_[k] = s;
  return true;
}

std::vector<FoundFile> MemFileSystem::find(std::string_view pattern) {
  std::vector<FoundFile> out;
  // The directory part keeps its separator, so "\*.TXT" looks in the root and not in the current
  // directory. "C:*.TXT" has none and is cut after the colon, which gives that drive's own
  // directory.
  std::size_t cut = pattern.find_last_of("\\/");
  std::string_view dir, name = pattern;
  if (cut != std::string_view::npos) {
    dir = pattern.substr(0, cut + 1);
    name = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dir = pattern.substr(0, 2);
    name = pattern.substr(2);
  }
  if (name.empty()) return out;
  std::string dk = dir.empty() ? cwd_ : key(dir);
  if (dk.empty() || !dir_exists(dk)) return out;
  for (const auto& [k, e] : files_) {
    // Takes files directly in the directory, not those further down.
    if (parent_key(k) != dk || k.size() <= 3) continue;
    std::string n = last_part(e.spelled);
    if (dos_match(name, n)) out.push_back(FoundFile{n, e.contents.size()});
  }
  std::sort(out.begin(), out.end(),
            [](const FoundFile& a, const FoundFile& b) { return name_less(a.name, b.name); });
  return out;
}

// A set figure, apart from room_: it does not fall as files grow.
std::optional<std::uint64_t> MemFileSystem::free_space(std::string_view) { return free_; }

char MemFileSystem::current_drive() { return cwd_[0]; }

bool MemFileSystem::set_drive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  if (letter == cwd_[0]) return true;
  // Saved before cwd_ is overwritten, so coming back to this drive restores its directory. A drive
  // with nothing remembered starts at its root.
  drive_dir_[cwd_[0]] = cwd_;
  auto it = drive_dir_.find(letter);
  cwd_ = it == drive_dir_.end() ? join_abs(letter, {}) : it->second;
  return true;
}

bool MemFileSystem::change_directory(std::string_view path) {
  std::string k = key(path);
  if (k.empty() || !dir_exists(k)) return false;
  // As on DOS, naming another drive changes that drive's directory only.
  if (k[0] == cwd_[0]) {
    cwd_ = k;
  } else {
    drive_dir_[k[0]] = k;
  }
  return true;
}

std::string MemFileSystem::current_directory() {
  auto it = dirs_.find(cwd_);
  return it == dirs_.end() ? cwd_ : it->second;
}

// Gives the stored spelling for an existing file, otherwise the spelling a new one would get.
std::optional<std::string> MemFileSystem::host_path(std::string_view path) {
  std::string s = spelled(path);
  if (s.empty()) return std::nullopt;
  auto it = files_.find(upper_name(s));
  return it == files_.end() ? s : it->second.spelled;
}

}  // namespace vk
