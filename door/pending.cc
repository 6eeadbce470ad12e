// Operations that have not been built yet. Each definition here is a
// placeholder that leaves the state as it found it, so a visit that reaches
// one goes on as if nothing had been asked for. Each placeholder is removed
// when the real operation lands in its own file.
#include "door/door.h"

namespace vk {

// Bidirectional transfers.
void Door::tape_message() {}
void Door::go_bimodem() {}

}  // namespace vk
