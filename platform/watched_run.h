// A child program run with its standard error watched, and what a watcher
// needs to know of the files the child left.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Runs argv[0], found along PATH, with argv as its argument vector and no
// shell. It inherits this program's standard input and output and its
// environment; its standard error is a pipe whose bytes go, as they come, to
// `on_error_text`, until the child has ended and what it wrote is read (a
// program of its own that it left holding the pipe is not waited for). A
// hang-up, interrupt, quit or termination signal reaching
// this program meanwhile is passed on to the child, which starts with the
// signal dispositions this program had. Returns the child's exit code, 128 +
// n when signal n ended it, or -1 when it could not be started (*why then
// says what went wrong).
int run_watching_errors(const std::vector<std::string>& argv,
                        const std::function<void(std::string_view)>& on_error_text,
                        std::string* why);

struct FileStamp {
  bool regular = false;  // an ordinary file, not a link or a directory
  std::uint64_t size = 0;
  std::int64_t changed_ns = 0;  // last change of the file or its inode
};
// The file at a host path as it stands (a link is not followed).
std::optional<FileStamp> file_stamp(const std::string& host_path);

// The wall clock in nanoseconds, as the file system stamps its files: a
// file changed after the reading has a change time at or after it.
std::int64_t wall_clock_ns();

// The current directory as a host path.
std::optional<std::string> current_host_directory();

}  // namespace vk
