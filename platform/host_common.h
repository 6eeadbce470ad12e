// What the parts of the real file system share: host path text, the
// status checks, the listing kept for case-insensitive matches, fcntl locks
// and the fault a failed call means. Internal to platform/ (host_*.cc).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace vk::hostfs {

std::optional<std::string> real_path(const std::string& path);
std::string join(const std::string& dir, std::string_view name);
std::string parent_of(const std::string& path);
// True when `path` (a real path) is `root` or lies below it.
bool inside(const std::string& path, const std::string& root);
std::optional<std::string> current_host_dir();
bool same_file(const struct stat& a, const struct stat& b);
bool same_time(const struct timespec& a, const struct timespec& b);
// True when a directory whose change time is `changed` cannot change again
// without its change time changing too: the file system stamps a change
// with the (coarse) time of day, so once that time has moved past `changed`
// every later change gets a later stamp. A stamp with no fraction below the
// millisecond may come from a file system that keeps whole seconds (or two
// of them), whose stamps do not move on for that long.
bool settled(const struct timespec& changed, const struct timespec& now);
struct timespec coarse_now();
bool is_regular(const std::string& host);
bool is_dir(const std::string& host);

// Each entry of the open directory `dfd` in turn, "." and ".." among them,
// with its type as the directory tells it (DT_REG, DT_LNK, DT_UNKNOWN, ...);
// false when it cannot be read. Read straight from the kernel: a listing
// costs no status call of the directory on top.
bool each_entry(int dfd, const std::function<void(std::string_view name, unsigned char type)>& see);

// The names of a directory as one listing found them, for case-insensitive
// matches: usable while the directory is the same one with the same change
// time, which every entry made, removed or renamed in it moves on.
struct Listing {
  std::string dir;
  struct stat st {};
  std::vector<std::string> names;
  // Upper-cased name -> the first name in name order that has it; made at
  // the first match.
  std::unordered_map<std::string, std::string> by_upper;

  std::optional<std::string> match(std::string_view name);
};

// Locks on the open file description where the kernel has them, so that two
// File objects of one process exclude each other like two processes do and
// closing one File cannot drop the locks of another. Older kernels fall back
// to the per-process locks, which two File objects of one process share.
bool set_lock(int fd, short type, std::uint64_t offset, std::uint64_t length, bool wait);

// What errno says of a failed call, in the terms of the messages;
// `otherwise` for any other reason.
FileFault fault_of(int err, FileFault otherwise = FileFault::unknown);

// The descriptor a HostFileSystem's File is open on; -1 for any other File.
int descriptor_of(File& file);

}  // namespace vk::hostfs
