// write() that turns a reader gone away into an EPIPE error instead of the
// SIGPIPE that would end the program: the caller hanging up, or a closed
// pipe on standard output, must never kill a visit.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vk {

ssize_t quiet_write(int fd, const void* data, std::size_t size);

}  // namespace vk
