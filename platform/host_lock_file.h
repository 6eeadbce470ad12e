// The names a replacement makes beside the file it replaces, and the
// directory's lock file that tells live ones from those stopped runs left.
// Internal to platform/ (host_*.cc).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vk::hostfs {

// The temporary names of replacements. A file that is to become NAME is
// written as ".NAME.tmp1" to ".NAME.tmp8" in NAME's directory (the first of
// them that is free) and renamed over NAME once complete; an old file of one
// name about to be renamed over is first given a second name, ".NAME.old1"
// to ".NAME.old8", and that name is removed once the replacement is done,
// so that the rename frees nothing and the run does not wait for the file
// system to hand the old file's blocks back (a `discard` mount passes them
// to the device at once). While a run has such names in a directory it
// holds a shared fcntl lock on the first byte of the directory's lock file,
// ".veskalin.lock", which a cluster file system's lock manager carries to
// every client as it does not flock on a directory. So a run that gets
// that lock exclusively knows that every such name in the directory is left
// from a run stopped part-way, and may remove it. A run that cannot take
// the lock, or finds every one of the eight names taken, uses a random name
// instead (".NAME.XXXXXX"), which no run takes for a leftover.
//
// The lock file's first 8 bytes count the runs that took the shared lock
// and have not yet given it back in order (little-endian); one that a run
// stopped part-way left above 0 tells the next run to read the directory
// for what it left. With the count at 0 nothing is left, and no name is
// looked for. A lock file without a count (just made, or made by hand)
// says nothing: the directory is read.
//
// On a kernel without locks per open file description (before Linux 3.15)
// the locks of one process merge, so that closing one descriptor of the
// lock file gives up all of the process's locks on it; separate runs still
// exclude each other while each has one replacement going.
constexpr int temp_slots = 8;
constexpr std::uint64_t hold_byte = 0, count_byte = 1;

std::string temp_slot_name(const std::string& base, int slot);
std::string side_slot_name(const std::string& base, int slot);
// The NAME of a temporary or second name of NAME (".NAME.tmpN" or
// ".NAME.oldN", N from 1 to 8); empty for any other name.
std::string_view leftover_base(std::string_view name);
bool is_side_name(std::string_view name);
// The directory's lock file, made when missing; -1 when it cannot be had
// for reading and writing.
int open_lock_file(const std::string& dir);
// The count in the lock file; nothing when it holds none.
std::optional<std::uint64_t> read_count(int fd);
bool write_count(int fd, std::uint64_t n);
// Takes a lock that its holder keeps only for a moment (the count's, for a
// read and a write; the clearing's, for a look at the count). One not had
// within some 50 ms is held by a run that is stopped (^Z, a debugger), and
// the caller goes without it rather than wait for that run: a replacement
// then uses a random temporary name, and a count not lowered only makes
// the next run look at the directory.
bool lock_briefly(int fd, short type, std::uint64_t byte);
// One more or one fewer run in the count, under the lock of its own byte.
// A count not there yet starts from 1, for what runs of before may have
// left.
bool add_to_count(int fd, bool more);
// The names in `dir` that replacements may leave (leftover_base).
std::vector<std::string> list_leftovers(const std::string& dir);

// The shared lock on a directory's lock file, held from before a temporary
// or second name is made in it until that name is renamed or removed.
class DirHold {
 public:
  explicit DirHold(const std::string& dir) : fd_(open_lock_file(dir)) {
    held_ = fd_ >= 0 && lock_briefly(fd_, F_RDLCK, hold_byte) && add_to_count(fd_, true);
  }
  ~DirHold() {
    if (held_) add_to_count(fd_, false);
    if (fd_ >= 0) ::close(fd_);
  }
  DirHold(DirHold&& other) noexcept : fd_(other.fd_), held_(other.held_) {
    other.fd_ = -1;
    other.held_ = false;
  }
  DirHold(const DirHold&) = delete;
  DirHold& operator=(const DirHold&) = delete;
  DirHold& operator=(DirHold&&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Removes second names of old files off the critical path: helper threads
// unlink each, then give back the hold it was made under; the last are
// removed before the object goes. A few threads, as a file system that
// hands freed blocks to the device waits for it on each removal, and the
// device takes several at once. A run that replaces files faster than the
// device frees them waits once `max_waiting` removals are behind: each
// keeps the directory's lock file open and an old file's blocks taken, and
// without a bound they would use up the descriptors the process may have
// (1,024 by default) and make its replacements fail.
class Reaper {
 public:
  Reaper() : Reaper([](const std::string& path) { ::unlink(path.c_str()); }) {}
  // `remove_name` removes one name (a test's stands for a slow device).
  explicit Reaper(std::function<void(const std::string&)> remove_name)
      : remove_name_(std::move(remove_name)) {}
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void remove(std::vector<std::string> paths, DirHold hold) {
    {
      std::unique_lock<std::mutex> lock(m_);
      room_.wait(lock, [this] { return queue_.size() < max_waiting; });
      queue_.push_back(Job{std::move(paths), std::move(hold)});
      if (idle_ == 0 && threads_.size() < max_threads) threads_.emplace_back([this] { run(); });
    }
    cv_.notify_one();
  }

  static constexpr std::size_t max_threads = 4, max_waiting = 16;

 private:
  struct Job {
    std::vector<std::string> paths;
    DirHold hold;
  };

  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;
      Job job = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_one();
      lock.unlock();
      for (const std::string& p : job.paths) remove_name_(p);
      { DirHold done = std::move(job.hold); }
      lock.lock();
    }
  }

  std::function<void(const std::string&)> remove_name_;
  std::mutex m_;
  std::condition_variable cv_, room_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vk::hostfs
