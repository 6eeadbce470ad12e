/*
 * Wraps the in-memory file system so that tests can make chosen operations fail, or run a callback
 * right after one as if another program had stepped in. Tests first arm faults by path; the
 * overrides look these up and otherwise pass the call on to MemFileSystem. Opened files come back
 * as FaultFile, which asks the file system before each write or append, so one countdown runs
 * across all open files. Each FaultFile keeps a reference to its file system, which must outlive
 * it.
 */
#include "testing/fault_files.h"

#include <new>

#include "formats/text.h"

namespace vk {

// A file of the fault file system: MemFileSystem's, with its writes counted.
class FaultFile : public File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<File> file, bool read_only)
      : fs_(fs), file_(std::move(file)), read_only_(read_only) {}
  std::string read(std::size_t n) override { return file_->read(n); }
  std::optional<std::string_view> view() override { return file_->view(); }
  bool write(std::string_view bytes) override { return writable() && file_->write(bytes); }
  bool seek(std::uint64_t offset) override { return file_->seek(offset); }
  std::uint64_t tell() override { return file_->tell(); }
  std::uint64_t size() override { return file_->size(); }
  bool append(std::string_view bytes) override { return writable() && file_->append(bytes); }
  bool lock(std::uint64_t offset, std::uint64_t length) override {
    return file_->lock(offset, length);
  }
  void unlock(std::uint64_t offset, std::uint64_t length) override {
    file_->unlock(offset, length);
  }

 private:
  // False, with the reason noted, for a write that is to fail.
  bool writable() {
    // Asked first, so a write to a read-only file uses up the countdown too, and when both faults
    // apply the full disk is the one noted.
    if (fs_.write_fails()) {
      fs_.fault(FileFault::full);
      return false;
    }
    if (!read_only_) return true;
    fs_.fault(FileFault::read_only);
    return false;
  }

  FaultFileSystem& fs_;
  std::unique_ptr<File> file_;
  bool read_only_;
};

std::string FaultFileSystem::key(std::string_view path) {
  // Spellings of one path that differ in case share a key. Paths host_path cannot resolve all
  // share the empty key.
  std::optional<std::string> full = host_path(path);
  return full ? to_upper(*full) : std::string();
}

void FaultFileSystem::refuse_open(std::string_view path, OpenMode mode, FileFault why) {
  refused_[{key(path), mode}] = why;
}
void FaultFileSystem::open_read_only(std::string_view path) { read_only_.insert(key(path)); }
void FaultFileSystem::refuse_replace(std::string_view path, FileFault why) {
  no_replace_[key(path)] = why;
}
void FaultFileSystem::exhaust_memory(std::string_view path) { too_large_.insert(key(path)); }
void FaultFileSystem::fail_write(int n) { writes_to_failure_ = n; }
void FaultFileSystem::report_space(std::optional<std::uint64_t> bytes) {
  // Kept apart from space_ because nullopt is itself an answer a test can ask for.
  space_set_ = true;
  space_ = bytes;
}
void FaultFileSystem::after_first(Call call, std::string_view path, std::function<void()> act) {
  races_[{call, key(path)}] = std::move(act);
}

bool FaultFileSystem::write_fails() {
  if (writes_to_failure_ <= 0) return false;
  // After fail_write(3) the counter goes 3, 2, 1, 0: two writes pass, the third fails, and later
  // ones pass again.
  return --writes_to_failure_ == 0;
}

void FaultFileSystem::happened(Call call, std::string_view path) {
  if (races_.empty()) return;
  auto it = races_.find({call, key(path)});
  if (it == races_.end()) return;
  // Taken out of the table before it runs, so the callback can make the same call on the same path
  // without starting itself again.
  std::function<void()> act = std::move(it->second);
  races_.erase(it);
  act();
}

std::unique_ptr<File> FaultFileSystem::open(std::string_view path, OpenMode mode) {
  const std::string k = key(path);
  if (too_large_.count(k)) throw std::bad_alloc();
  std::unique_ptr<File> file;
  // The open itself succeeds, on a file opened for reading; the fault shows at the first write.
  // Other modes are not affected.
  const bool read_only = mode == OpenMode::update && read_only_.count(k);
  if (auto refused = refused_.find({k, mode}); refused != refused_.end())
    fault(refused->second);
  else
    file = MemFileSystem::open(path, read_only ? OpenMode::read : mode);
  // Runs after a refused or failed open as well, and with the file already open when it succeeded.
  happened(Call::open, path);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), read_only);
}

std::optional<std::string> FaultFileSystem::read_file(std::string_view path) {
  if (too_large_.count(key(path))) throw std::bad_alloc();
  if (auto refused = refused_.find({key(path), OpenMode::read}); refused != refused_.end()) {
    fault(refused->second);
    return std::nullopt;
  }
  return MemFileSystem::read_file(path);
}

bool FaultFileSystem::do_replace_file(std::string_view path, std::string_view contents,
                                      Flush flush) {
  auto refused = no_replace_.find(key(path));
  if (refused != no_replace_.end()) fault(refused->second);
  // A refused replacement never reaches MemFileSystem, so the old contents stay, yet the callback
  // below still runs.
  const bool done =
      refused == no_replace_.end() && MemFileSystem::do_replace_file(path, contents, flush);
  happened(Call::replace, path);
  return done;
}

bool FaultFileSystem::exists(std::string_view path) {
  const bool there = MemFileSystem::exists(path);
  happened(Call::exists, path);
  return there;
}

bool FaultFileSystem::do_rename(std::string_view from, std::string_view to, bool replace) {
  const bool done = MemFileSystem::do_rename(from, to, replace);
  // Looked up by the old name, whether or not the rename succeeded.
  happened(Call::rename, from);
  return done;
}

std::vector<std::string> FaultFileSystem::find_names(std::string_view pattern) {
  // Counted under the pattern as written, not under its key, so two spellings are counted apart.
  ++listings[std::string(pattern)];
  return MemFileSystem::find_names(pattern);
}

std::optional<std::uint64_t> FaultFileSystem::free_space(std::string_view path) {
  if (!space_set_) return MemFileSystem::free_space(path);
  space_asked = std::string(path);
  return space_;
}

}  // namespace vk
