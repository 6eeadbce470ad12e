// write() that turns a reader gone away into an EPIPE error instead of the
// SIGPIPE that would end the program: the caller hanging up, or a closed
// pipe on standard output, must never kill a visit.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace vk {

ssize_t quiet_write(int fd, const void* data, std::size_t size);

// Writes all of bytes to a descriptor, again after an interruption or a
// short write; false when a write fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace vk
