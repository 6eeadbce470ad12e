// The drive map: which host directory each DOS drive letter stands for.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

struct DriveMap {
  std::array<std::string, 26> host;  // empty: drive not mapped

  // VESKALIN_DRIVE_A .. VESKALIN_DRIVE_Z from the environment.
  static DriveMap from_environment();
  const std::string* find(char letter) const;
};

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> env_var(const char* name);

}  // namespace vk
