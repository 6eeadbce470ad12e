// The keys as the keyboard sends them to the programs at the console: an
// extended key is a zero byte, then its scan code.
#pragma once

#include <string>

#include "platform/console.h"

namespace vk {

inline std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string F1 = ext(key::F1), F2 = ext(key::F2), F3 = ext(key::F3),
                         Home = ext(key::Home), PgUp = ext(key::PgUp), PgDn = ext(key::PgDn),
                         Up = ext(key::Up), Down = ext(key::Down), Left = ext(key::Left),
                         Right = ext(key::Right), Esc = "\x1b";

}  // namespace vk
