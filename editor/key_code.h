// How the operator left a field or answered a key prompt.
#pragma once

#include "platform/console.h"

namespace vk {

// How the operator left a field or answered a key prompt (the tools'
// `key_type`): a plain key's byte, or for an extended key its second code.
// The names are the codes the screens act on; any other byte is a value
// too (key_code('Q')). A plain key and an extended one may share a code: a
// typed ';' and F1 are both 59, and a screen that looks at the code alone
// takes them alike, as the tools always have.
enum class KeyCode : int {
  none = 0,
  backspace = key::Backspace,
  enter = key::Enter,
  esc = key::Esc,
  blank = ' ',
  f1 = key::F1,
  f2 = key::F2,
  f3 = key::F3,
  f4 = key::F4,
  home = key::Home,
  up = key::Up,
  pgup = key::PgUp,
  left = key::Left,
  right = key::Right,
  end = key::End,
  down = key::Down,
  pgdn = key::PgDn,
};
constexpr KeyCode key_code(int code) { return static_cast<KeyCode>(code); }
constexpr int code_of(KeyCode k) { return static_cast<int>(k); }

}  // namespace vk
