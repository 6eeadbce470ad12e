#include "platform/link.h"

namespace vk {

std::unique_ptr<Link> open_link(int, std::string* error) {
  if (error) *error = "not implemented yet";
  return nullptr;
}

std::string link_spec(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

}  // namespace vk
