// The end of a visit (close_out, logoff) and the system log.
#include "door/visit_end.h"

#include <algorithm>

#include "formats/text.h"

namespace vk {

void VisitEnd::close_out() {
  if (tags_.state() >= TagFlag::offered) files_.remove(settings_.tag_file_name());
  for (int i = 0; i < transfers_.size(); ++i) {
    const TransferEntry& e = transfers_.entry(i);
    if (e.slow_stor_type == SlowStorage::none) continue;
    std::string path = e.path + "\\" + e.file;
    files_.remove(path);
    console_.show(path + " Removed from ready storage.\n\r");
  }
  if (settings_.hangs_up()) {
    logoff();
  } else {
    console_.show("\n\rReturning you to the BBS......\n\r");
  }
  screen_.clrscr();  // the text window: the status bar, once drawn, stays
  screen_.refresh();
  update_log("VESKALIN Exited");
  if (settings_.config().port != 0 && link_) link_->release();
  stop();
}

void VisitEnd::stop() { throw Ended{}; }

std::string VisitEnd::visit_summary() const {
  const user_rec& user = account_.record();
  // A caller found in USERS.DIL, or one whose record this visit added; a
  // caller without a record has no points kept to tell of.
  const UserFound found = account_.found();
  if ((found != UserFound::found && found != UserFound::added) || user.name.empty()) return "";
  const int down = account_.this_visit().f_down;
  const int up = account_.this_visit().f_up;
  // Short enough for one line of the terminal with a caller's name.
  return strprintf("veskalin: visit of %s ended; files down %d, up %d; points %d",
                   user.name.c_str(), down, up, user.credit);
}

void VisitEnd::logoff() {
  console_.colour(CallerConsole::Hue::red);
  console_.show("\n\rDisconnecting in 5 seconds");
  update_log("Auto Logoff Function Enabled");
  if (!settings_.hangs_up()) return;
  if (settings_.config().port < 1 || settings_.config().port > 4) return;

  console_.local_out("\n\rDropping DTR\n\r");
  if (link_) link_->modem_control(0);  // DTR and RTS fall
  console_.local_out("Dropped\n\r");
  clock_.sleep_seconds(3);
  if (link_) link_->modem_control(3);  // and rise again
  clock_.sleep_seconds(2);
  if (console_.carrier()) {
    // The modem ignored the DTR drop: hang it up by command.
    update_log("Autologoff requested, carrier still present");
    console_.show("+++");
    clock_.sleep_seconds(3);
    console_.set_prefix("");
    console_.show("ATH0\r\n");
    clock_.sleep_seconds(3);
  }
}

void VisitEnd::update_log(std::string_view text) {
  std::string path = field_path(settings_.config().system_log);
  if (path.empty()) return;
  time_.mark();
  int month = std::clamp(settings_.date().month, 1, 12);
  // The log is a DOS text file: the line ends with CR LF on disk.
  std::string line = strprintf("%d-%s-%d %s  ", settings_.date().day, abr_month[month - 1],
                               settings_.date().year % 100, time_.stamp().c_str());
  line += text.substr(0, text.find('\0'));
  line += "\r\n";
  bookkeeping_.append_log(path, line);  // one write: lines of several nodes never mix
}

}  // namespace vk
