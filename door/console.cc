// The door's side of the caller console: what the console is told of the
// caller's terminal, the key waits as the visit's flow uses them, the timer,
// and how a key wait ends the visit.
#include "door/door.h"

namespace vk {

void Door::tell_console() {
  console_.set_terminal(caller_terminal(settings_, caller(), link_.get()));
}

std::uint8_t Door::i_module() {
  data_in = 0xFF;  // no key, should the wait end the visit
  data_in = console_.wait_key();
  return data_in;
}

std::uint8_t Door::get_decision(std::string_view keys) {
  data_in = 0xFF;
  data_in = console_.decision(keys);
  return data_in;
}

void Door::timer() {
  time_.update(VisitTime::count_for(settings_.config().port, settings_.config().bbs_type));
}

void Door::end_visit(Why why) {
  // A caller gone at a prompt leaves the visit's end in the system log,
  // and the sysop learns why it ended there.
  if (why == Why::carrier_lost) update_log("Carrier lost, the visit ends");
  close_out();
}

void Door::sysop_alert(const std::string& text) {
  local_out("\n\r" + text + "\n\r");
  if (tell_sysop_) tell_sysop_(text);
}

void Door::set_up_fault(const std::string& why) {
  if (tell_sysop_) tell_sysop_(why);
}

void Door::set_up_stop(std::string_view text, const std::string& why, int seconds) {
  local_out(text);
  set_up_fault(why);
  clock_.sleep_seconds(seconds);
  close_out();
}

}  // namespace vk
