/*
 * Hands queued key bytes out one per call, oldest first, and -1 when none remain.
 */
#include "platform/mem_console.h"

namespace vk {

void MemConsole::push_keys(std::string_view keys) {
  for (char c : keys) push_key(static_cast<unsigned char>(c));
}

int MemConsole::read_key() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace vk
