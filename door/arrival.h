// The caller's arrival, as start-up takes it: the drop file read into the
// account, the caller's link chosen from the configuration, the drop file
// and VESKALIN_COM<n> and opened, and the caller's record found in USERS.DIL
// (or added for a new caller). A set-up that cannot go on ends the visit
// through the driver (Visit): the arrival itself knows nothing of the
// visit's end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/account.h"
#include "door/caller_console.h"
#include "door/settings.h"
#include "door/visit_time.h"
#include "formats/drop_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"

namespace vk {

// Opens the caller's link the door has chosen (open_link in production).
using LinkOpener =
    std::function<std::unique_ptr<Link>(const LinkSetting& setting, std::string* error)>;

class Arrival {
 public:
  // What the arrival asks of the rest of the visit.
  class Visit {
   public:
    [[noreturn]] virtual void close_visit() = 0;      // close_out
    virtual void log(std::string_view text) = 0;      // update_log: a line of the system log
    virtual void alert(const std::string& text) = 0;  // the sysop told, on the local screen too
    // The sysop told why the set-up is wrong, the local screen having said
    // so already.
    virtual void set_up_fault(const std::string& why) = 0;
    // The caller's terminal as start-up has settled it so far (the link
    // now open, the port) is told to the console.
    virtual void tell_console() = 0;

   protected:
    ~Visit() = default;
  };

  // How the caller is connected for this visit.
  struct CallerLink {
    int port = 0;         // the visit's COM port; 0: no caller on a line
    LinkSetting setting;  // the link to open, when port is 1 to 4 and not local
    bool local = false;   // the drop file puts the caller at the console: no link
    // The link is a descriptor (or standard input and output) the board
    // hands the door for the visit: there is no visit without it, and
    // --check cannot look at it beforehand.
    bool handed_over = false;
    // The configured port and the drop file disagree: the line the sysop
    // is given. The visit goes on over the drop file's link.
    std::string mismatch;
    std::string failure;  // the drop file names a link the door cannot serve
  };

  // `link` is the caller's link as the visit holds it, which open_port
  // fills through `open_link`.
  Arrival(FileSystem& files, Console& screen, Clock& clock, Settings& settings, VisitTime& time,
          CallerConsole& console, Account& account, std::unique_ptr<Link>& link,
          LinkOpener open_link, Visit& visit)
      : files_(files),
        screen_(screen),
        clock_(clock),
        settings_(settings),
        time_(time),
        console_(console),
        account_(account),
        link_(link),
        open_link_(std::move(open_link)),
        visit_(visit) {}

  // drop_ahead, and node_num from its node unless -n gave one: read before
  // anything else, since the node names the batch list file start-up
  // clears and the file names the link the port opens.
  void read_drop_ahead();
  // The link for the visit, from config.port, drop_ahead and VESKALIN_COM<n>.
  CallerLink choose_link() const;
  // The caller's link as choose_link says; config.port becomes the visit's
  // port (the drop file's, when it names a caller on the line).
  void open_port();
  // The drop file of the BBS type, or --dropfile's, into the account; the
  // visit ends when there is none or it cannot be used.
  void read_drop_file();
  // The caller's record in USERS.DIL (get_user), or a new one for a new
  // caller (new_user), as start-up takes it.
  void get_user();
  // Where --dropfile's file is read: a relative host path is taken from the
  // working directory (it may lead out of the door's drive).
  std::string drop_file_path() const;

 private:
  void extract_info();  // the caller from EXITINFO.BBS
  void extract_def();   // the caller from DORINFO1.DEF
  void extract_drop();  // DOOR32.SYS or DOOR.SYS named by --dropfile
  void new_user();      // a new record for the caller in USERS.DIL
  // Ends a visit whose set-up cannot go on: the reason on the local screen,
  // in the system log and to the sysop, then close_visit, which does not
  // return.
  void set_up_failure(const std::string& why);
  // The system log and the sysop alone (the screen has been told).
  void log_set_up_failure(const std::string& why);

  FileSystem& files_;
  Console& screen_;
  Clock& clock_;
  Settings& settings_;
  VisitTime& time_;
  CallerConsole& console_;
  Account& account_;
  std::unique_ptr<Link>& link_;
  LinkOpener open_link_;
  Visit& visit_;
  // The DOOR32.SYS or DOOR.SYS that --dropfile names, read before the
  // visit starts: it names the caller's link and the node. None for the
  // other kinds, or for a file that cannot be used (read_drop_file then
  // says why).
  std::optional<drop_caller> drop_ahead_;
  drop_kind drop_ahead_kind_ = drop_kind::none;
};

}  // namespace vk
