// The door's side of the caller console: what the console is told of the
// caller's terminal, the timer, how a key wait ends the visit, and what the
// sysop is told.
#include "door/door.h"

namespace vk {

void Door::tell_console() {
  console_.set_terminal(caller_terminal(settings_, caller(), link_.get()));
}

void Door::timer() {
  time_.update(VisitTime::count_for(settings_.config().port, settings_.config().bbs_type));
}

void Door::end_visit(Why why) {
  // A caller gone at a prompt leaves the visit's end in the system log,
  // and the sysop learns why it ended there.
  if (why == Why::carrier_lost) end_.update_log("Carrier lost, the visit ends");
  end_.close_out();
}

void Door::sysop_alert(const std::string& text) {
  console_.local_out("\n\r" + text + "\n\r");
  if (tell_sysop_) tell_sysop_(text);
}

void Door::set_up_fault(const std::string& why) {
  if (tell_sysop_) tell_sysop_(why);
}

void Door::set_up_stop(std::string_view text, const std::string& why, int seconds) {
  console_.local_out(text);
  set_up_fault(why);
  clock_.sleep_seconds(seconds);
  end_.close_out();
}

}  // namespace vk
