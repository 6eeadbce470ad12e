// The caller's drop file read into the account, the link it names opened,
// and the caller's record looked up, with what the sysop is told of them.
#include "door/arrival.h"

#include "formats/drop_file.h"
#include "formats/text.h"
#include "formats/user_rec.h"

namespace vk {

void Arrival::extract_info() {
  std::optional<std::string> file = files_.read_file(settings_.exitinfo_path());
  if (!file) {
    console_.local_out("\n\nEXITINFO.BBS file not found, Aborting....\n");
    log_set_up_failure(
        (settings_.drop_file().empty() ? settings_.exitinfo_path() : settings_.drop_file()) +
        ": no drop file (BBS type 0); the visit ends");
    visit_.close_visit();
  }
  const drop_caller c = read_exitinfo(*file);
  account_.take_caller(c);
  time_.log_on(c.logon_hour, c.logon_min, c.tmlimit);
}

void Arrival::extract_def() {
  std::optional<std::string> file = files_.read_file(settings_.dorinfo_path());
  if (!file) {
    screen_.clrscr();
    console_.local_out("\n\nDORINFO1.DEF file not found, Aborting....\n");
    log_set_up_failure(
        (settings_.drop_file().empty() ? settings_.dorinfo_path() : settings_.drop_file()) +
        ": no drop file (BBS type 1); the visit ends");
    clock_.sleep_seconds(2);
    visit_.close_visit();
  }
  const drop_caller c = read_dorinfo(*file);
  account_.take_caller(c);
  time_.set_left(c.time_left);
}

void Arrival::read_drop_ahead() {
  drop_ahead_.reset();
  drop_ahead_kind_ =
      settings_.drop_file().empty() ? drop_kind::none : drop_kind_of(settings_.drop_file());
  if (drop_ahead_kind_ != drop_kind::door32 && drop_ahead_kind_ != drop_kind::door_sys) return;
  std::optional<std::string> text = files_.read_file(drop_file_path());
  drop_caller caller;
  // A file that cannot be read or used is reported when it is read whole.
  if (!text) return;
  bool ok = drop_ahead_kind_ == drop_kind::door32 ? read_door32(*text, &caller, nullptr)
                                                  : read_door_sys(*text, &caller, nullptr);
  if (!ok) return;
  drop_ahead_ = caller;
  settings_.take_drop_file_node(caller.node);
}

Arrival::CallerLink Arrival::choose_link() const {
  CallerLink c;
  const int configured = settings_.config().port;
  const bool port_ok = configured >= 1 && configured <= 4;
  c.port = configured;
  if (port_ok) c.setting = port_setting(configured);
  if (!drop_ahead_) return c;
  const drop_caller& d = *drop_ahead_;
  if (d.comm_type == 0) {
    // At the console: no link to open, whatever the port.
    c.local = true;
    c.setting = {};
    return c;
  }
  const std::string configured_text = settings_.config_file() + ": COM port " +
                                      std::to_string(configured) +
                                      ", but --dropfile=" + settings_.drop_file();
  if (drop_ahead_kind_ == drop_kind::door32) {
    // VESKALIN_COM<n> for the configured port is the sysop's own word, and wins.
    if (port_ok && link_variable(configured)) return c;
    c.port = port_ok ? configured : 1;
    std::string value = d.handle < 0 ? "stdio" : "fd:" + std::to_string(d.handle);
    // A telnet caller on standard input and output is the raw connection
    // only when that is a socket; a board that hands its doors a terminal
    // or a pipe has taken the telnet protocol out itself.
    if (d.comm_type == 2 && (d.handle >= 0 || stdin_is_socket())) value = "telnet:" + value;
    c.setting = {c.port, value,
                 "DOOR32.SYS line 2: " +
                     (d.handle < 0 ? std::string("-1, standard input and output") : value)};
    c.handed_over = true;
    if (!port_ok) {
      c.mismatch = configured_text + " names a " + (d.comm_type == 2 ? "telnet" : "serial") +
                   " caller on " +
                   (d.handle < 0 ? std::string("standard input and output")
                                 : "descriptor " + std::to_string(d.handle)) +
                   "; the visit goes on over the drop file's link";
    }
    return c;
  }
  // DOOR.SYS: its COMn: is the port, and VESKALIN_COM<n> its link.
  if (d.com_port < 1 || d.com_port > 4) {
    c.failure = "DOOR.SYS line 1: COM" + std::to_string(d.com_port) +
                ": is not one of COM1: to COM4:, the ports the door serves";
    return c;
  }
  c.port = d.com_port;
  c.setting = port_setting(d.com_port);
  if (configured != d.com_port) {
    c.mismatch = configured_text + " names COM" + std::to_string(d.com_port) +
                 ":; the visit goes on over COM" + std::to_string(d.com_port) + " (" +
                 c.setting.source + ")";
  }
  return c;
}

void Arrival::open_port() {
  const CallerLink plan = choose_link();
  if (!plan.failure.empty()) set_up_failure(plan.failure);
  // Told, and the visit goes on: the caller is on the drop file's link.
  if (!plan.mismatch.empty()) visit_.set_up_fault(plan.mismatch);
  settings_.set_port(plan.port);
  if (plan.local) {
    visit_.tell_console();
    return;
  }
  if (settings_.config().port >= 1 && settings_.config().port <= 4) {
    std::string error;
    link_ = open_link_ ? open_link_(plan.setting, &error) : nullptr;
    if (link_) {
      link_->initialise();
    } else if (plan.handed_over) {
      // The connection DOOR32.SYS names is not there: no caller to serve.
      set_up_failure("DOOR32.SYS names a connection the door cannot use: " + error);
    } else if (!error.empty()) {
      // Without the link the caller counts as gone: the first key wait
      // ends the visit with "CARRIER LOST".
      console_.local_out("\n\r" + error + "\n\r");
      visit_.set_up_fault(settings_.config_file() + ": " + error + "; the visit ends");
    }
  } else if (settings_.config().port != 0) {
    console_.local_out(
        strprintf("\n\rCOM port %d is not one of 1 to 4.\n\r", settings_.config().port));
  }
  visit_.tell_console();
}

std::string Arrival::drop_file_path() const {
  const std::string& p = settings_.drop_file();
  const bool drive = p.size() >= 2 && p[1] == ':';
  const bool rooted = !p.empty() && (p[0] == '/' || p[0] == '\\');
  if (p.empty() || drive || rooted) return p;
  // Boards keep their node directories beside the door's, so "../node1"
  // must climb out of the drive the door runs in, as the shell would.
  std::optional<std::string> here = files_.host_path(".");
  if (!here || here->empty() || (*here)[0] != '/') return p;
  return *here + "/" + p;
}

void Arrival::read_drop_file() {
  if (settings_.drop_file().empty()) {
    if (settings_.config().bbs_type == 0) extract_info();
    if (settings_.config().bbs_type == 1) extract_def();
    return;
  }
  const drop_kind kind = drop_kind_of(settings_.drop_file());
  if (kind == drop_kind::none) {
    set_up_failure(
        "--dropfile=" + settings_.drop_file() +
        ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, EXITINFO.BBS)");
  }
  // EXITINFO.BBS carries the caller's totals (BBS type 0); the others do
  // not, and the door keeps them in USERS.DIL (BBS type 1).
  const int wanted = kind == drop_kind::exitinfo ? 0 : 1;
  if (settings_.config().bbs_type != wanted) {
    set_up_failure(
        strprintf("The configuration does not fit the drop file: %s needs BBS type %d "
                  "(%s), the configuration has %d.",
                  drop_kind_name(kind), wanted, wanted == 0 ? "EXITINFO.BBS" : "DORINFO1.DEF",
                  settings_.config().bbs_type));
  }
  if (kind == drop_kind::exitinfo) {
    settings_.locate_drop_file(drop_file_path());
    extract_info();
  } else if (kind == drop_kind::dorinfo) {
    settings_.locate_drop_file(drop_file_path());
    extract_def();
  } else {
    extract_drop();
  }
}

void Arrival::extract_drop() {
  const drop_kind kind = drop_kind_of(settings_.drop_file());
  std::optional<std::string> text = files_.read_file(drop_file_path());
  if (!text) set_up_failure(std::string(drop_kind_name(kind)) + " file not found, Aborting....");
  drop_caller caller;
  std::string why;
  bool ok = kind == drop_kind::door32 ? read_door32(*text, &caller, &why)
                                      : read_door_sys(*text, &caller, &why);
  if (!ok) set_up_failure(why);
  // A caller the file puts at the console is one, whatever the port.
  account_.take_caller(caller);
  time_.set_left(caller.time_left);
}

void Arrival::log_set_up_failure(const std::string& why) {
  visit_.log(why);
  visit_.set_up_fault(why);
}

void Arrival::set_up_failure(const std::string& why) {
  console_.local_out("\n\r" + why + "\n\r");
  log_set_up_failure(why);
  clock_.sleep_seconds(2);
  visit_.close_visit();
}

void Arrival::get_user() {
  if (account_.find(files_, account_rules(settings_)) == UserFound::not_found) new_user();
}

void Arrival::new_user() {
  const AddOutcome added = account_.add(files_, account_rules(settings_));
  if (added.replaced_part_record)
    console_.local_out("\n\rUSERS.DIL ends in a part-record; the new record replaces it.\n\r");
  const std::string& name = account_.caller().name();
  if (added.result == UserAdded::not_opened) {
    visit_.alert("USERS.DIL cannot be written; " + name + " is not recorded");
  } else if (added.result == UserAdded::not_written) {
    visit_.alert("USERS.DIL cannot be written" + because_not_written(files_.last_fault()) + "; " +
                 name + " is not recorded");
  }
}

}  // namespace vk
