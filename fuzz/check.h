// Shared by the fuzz targets: a failed property stops the fuzzer with a crash
// report, like a memory error would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vk::fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vk::fuzz
