// Operations that have not been built yet. Each definition here is a
// placeholder that leaves the state as it found it, so a visit that reaches
// one goes on as if nothing had been asked for: after the protocol choice
// the selection loop does nothing and the visit ends through close_out.
// Each placeholder is removed when the real operation lands in its own file.
#include "door/door.h"

namespace vk {

// Selection loop and download selection (selection.cc).
void Door::selection_loop() {}
void Door::transfer_data() {}
void Door::file_search() {}
void Door::search_data() {}
void Door::get_bbs() {}
void Door::compute_time() {}
void Door::confirm() {}
void Door::extract_tagged() {}

// Slow-storage fetch.
void Door::fetch_from_tape() {}

// Protocol launch (launch.cc).
void Door::transfer() {}

// Transfer outcome (outcome.cc).
void Door::check_zlog() {}
void Door::check_all() {}
void Door::dont_check() {}

// Bookkeeping (bookkeeping.cc).
void Door::update_download() {}
void Door::update_upload() {}
void Door::get_description() {}

// Bidirectional transfers.
void Door::tape_message() {}
void Door::go_bimodem() {}

}  // namespace vk
