#include "door/caller.h"

namespace vk {

Caller::Caller(const drop_caller& from)
    : name_(from.name.substr(0, drop_name_width)),
      city_(from.city.substr(0, drop_name_width)),
      baud_(from.baud),
      secure_(from.secure),
      ansi_(from.ansi_mode == 1) {}

}  // namespace vk
