// VESKALIN, the file-transfer door: one caller's visit.
//
// Door is the visit's driver: it builds the parts and the groups below,
// runs the visit's steps in order (run), and is what each group asks,
// through a small interface of its own, when the visit must end or the
// sysop be told. The platform (files, the local screen, the clock, child
// programs, the caller's link) comes in through references, so a whole
// visit runs in-process against the in-memory backends in tests.
//
// The parts of the visit's state, each a class of its own:
//   settings.h     the command line, VESKALIN.CFG, the protocol keys, the
//                  date and the visit's switches (Settings)
//   visit_time.h   the caller's minutes left and the log lines' time
//                  (VisitTime)
//   caller_console.h the caller's console: lines out, keys in, the carrier
//                  (CallerConsole)
//   account.h      the caller and their record in USERS.DIL, the visit's
//                  totals and the bookings (Account, Caller)
//   transfer_list.h the transfer list (roll, file_count) and what the
//                  selection spent on it (TransferList)
//   file_search.h  the directory search: the name looked for (target), the
//                  directory searched, the file found (FileSearch)
//   tagged_files.h the caller's tagged files (TaggedFiles, tag_flag)
//   transfer_log.h the DSZ log and each run's own log (TransferLog)
//
// The groups of operations, each holding the parts it works on, their
// calls taking arguments and returning results:
//   arrival.h      the drop file read, the caller's link chosen and opened,
//                  the caller's record found or added (Arrival)
//   launch.h       the protocol launch (Launch), over command_runner.h,
//                  outside programs on the caller's link (CommandRunner)
//   bookkeeping.h  the download and upload bookings, the description entry
//                  (Bookkeeping)
//   selection.h    the selection loop, the offers, the upload entries
//                  (Selection)
//   slow_storage.h the restore from tape (TapeFetch)
//   outcome.h      the transfer log's lines read, every entry settled and
//                  booked by its kind (Outcome)
//   status.h       the operator's status bar, the status screen, the
//                  protocol menu and the free space (Status)
//   visit_end.h    close_out, logoff and the system log (VisitEnd)
//   bidirectional.h the full-duplex notice and the BiModem exchange
//                  (Bidirectional)
//
// Door's own code:
//   startup.cc     start-up and the visit driver (run)
//   check.cc       the set-up check (veskalin --check) and the link a visit
//                  would use, looked at before any visit
//   console.cc     the caller console's terminal and timer, how a key wait
//                  ends the visit, and what the sysop is told
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/account.h"
#include "door/arrival.h"
#include "door/bidirectional.h"
#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/command_runner.h"
#include "door/file_search.h"
#include "door/launch.h"
#include "door/outcome.h"
#include "door/selection.h"
#include "door/settings.h"
#include "door/slow_storage.h"
#include "door/status.h"
#include "door/tagged_files.h"
#include "door/transfer_list.h"
#include "door/transfer_log.h"
#include "door/visit_end.h"
#include "door/visit_time.h"
#include "formats/caller_text.h"
#include "formats/config_rec.h"
#include "formats/drop_file.h"
#include "formats/file_rec.h"
#include "formats/protocol_rec.h"
#include "formats/text.h"
#include "formats/user_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"
#include "platform/process.h"

namespace vk {

// What start-up looks at, once the caller's link is open, of the files the
// configuration names: whether the unwanted-upload list is there (into
// `settings`), the tag file (into `tags`), and the DSZ log, which `log`
// starts on; what the log's start has to tell.
TransferLog::Told look_at_lists(FileSystem& files, Settings& settings, TaggedFiles& tags,
                                TransferLog& log);
// The protocol `chosen` at the menu as the visit runs it: a bidirectional
// one (log type 2 or 3) takes uploads unannounced, and one that reads the
// DSZ log runs without it when the log was not there at start-up.
protocol_rec protocol_as_run(protocol_rec chosen, bool dsz_log_there);

class Door : private CallerConsole::Ending,
             private Launch::Steps,
             private Bookkeeping::Steps,
             private Selection::Visit,
             private Outcome::Steps,
             private Bidirectional::Steps,
             private Arrival::Visit {
 public:
  Door(FileSystem& files, Console& screen, Clock& clock, Processes& processes,
       LinkOpener open_link);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Runs one visit with the command line `args` (args[0] the program's own
  // path) and returns the exit code, which is always 0.
  int run(const std::vector<std::string>& args);

  // Where the sysop is told, one line each, why a visit ended because of
  // the door's set-up, naming the file or setting, of a configured COM port
  // the drop file disagrees with, and of a booking or log line that could
  // not be written (main: standard error); unset, nothing is told.
  using SysopLine = std::function<void(const std::string&)>;
  void tell_sysop_through(SysopLine tell) { tell_sysop_ = std::move(tell); }

  // ==========================================================================
  // The set-up check (check.cc).

  // veskalin --check: reads the configuration, protocol table and control
  // file that `settings` (read_command_line) name as a visit would, and
  // returns one line for each thing that would go wrong, each naming its
  // file (and line) or setting. Creates and changes nothing.
  std::vector<std::string> check(Settings settings);
  // The caller's link as the set-up `settings` name it (the configuration,
  // when it can be read, the drop file and VESKALIN_COM<n>), looked at
  // before any visit: what the choice of the local screen goes by.
  Arrival::CallerLink planned_link(Settings settings);

  // ==========================================================================
  // The visit's end (visit_end.h).

  // One line on how the visit went, for the sysop once the local screen is
  // gone (VisitEnd::visit_summary).
  std::string visit_summary() const { return end_.visit_summary(); }

 private:
  // The end of a visit that ran out of memory: the sysop is told why.
  void out_of_memory();
  const Caller& caller() const { return account_.caller(); }
  // Tells the sysop of a fault: on the local screen and to tell_sysop_.
  void sysop_alert(const std::string& text);
  // The outcome's search of every directory for an entry (file_search).
  void search_directories(int entry) override { selection_.file_search(entry); }
  // What a step of the transfer log has to tell, told: the sysop, the
  // system log.
  void tell(const TransferLog::Told& told);
  void sysop();  // timer, then the operator's status bar

  // The visit's settings from here on: what run() reads from its command
  // line, or what check and planned_link are given (startup.cc).
  void take_settings(Settings settings);

  // The steps of run() (startup.cc).
  void visit();               // start_up, then the rest of the visit to close_out
  void start_up();            // start-up steps up to the protocol choice
  void read_protocol_keys();  // the protocol table's keys into the settings
  void upload_space();        // the full-partition stop
  void upload_notice();       // an upload visit: whether uploads must be announced

  // The caller console (console.cc).
  void timer();  // the minutes left (time_left), by the clock
  // One line for the sysop (tell_sysop_) about the set-up that ends a visit
  // (and what the arrival has the sysop told, Arrival::Visit).
  void set_up_fault(const std::string& why) override;
  // Ends the visit for want of a set-up file: `text` on the local screen,
  // `why` to the sysop, then `seconds` for the sysop to read it.
  [[noreturn]] void set_up_stop(std::string_view text, const std::string& why, int seconds);
  // A key wait that cannot go on ends the visit here: close_out, after the
  // system log's line for a lost carrier.
  [[noreturn]] void end_visit(Why why) override;
  // What the selection asks of the visit (and log, which the launch asks
  // for too).
  [[noreturn]] void abort_visit() override { end_.close_out(); }
  [[noreturn]] void stop_for_set_up(std::string_view text, const std::string& why,
                                    int seconds) override {
    set_up_stop(text, why, seconds);
  }
  // The caller's terminal as start-up has settled it so far, for the
  // console: the link, the character set, colour, where the keys come from
  // and how the time is kept. Told again whenever one of them is settled.
  void tell_console() override;
  // What the launch has the other steps do (Launch::Steps); log and alert
  // serve the bookings and the outcome too (Bookkeeping::Steps,
  // Outcome::Steps).
  void status_bar() override;
  void log(std::string_view text) override;
  void alert(const std::string& text) override;
  void restore_before_transfer() override;
  void check_log(int readback) override;
  // And what the BiModem exchange and the arrival have them do
  // (Bidirectional::Steps, Arrival::Visit).
  [[noreturn]] void close_visit() override;

  SysopLine tell_sysop_;
  protocol_rec profig;  // the chosen protocol, after online

  FileSystem& files_;
  Console& screen_;
  Clock& clock_;
  Processes& processes_;
  std::unique_ptr<Link> link_;  // the caller's link, once open
  VisitTime time_{clock_};
  Settings settings_;
  TransferLog transfer_log_{files_, processes_};

  TransferList transfers_;
  FileSearch search_{files_};
  TaggedFiles tags_;
  CallerConsole console_{screen_, clock_, time_, *this};
  Account account_;
  Arrival arrival_;
  Bookkeeping bookkeeping_{files_, clock_, settings_, account_, time_, console_, profig, *this};
  Outcome outcome_{files_,  clock_,   settings_, profig,       account_, transfers_,
                   search_, console_, link_,     bookkeeping_, *this};
  VisitEnd end_{files_,   screen_,    clock_, settings_,    time_, console_,
                account_, transfers_, tags_,  bookkeeping_, link_};
  Status status_{files_, screen_, settings_, account_, time_, console_, end_, profig};
  CommandRunner runner_{files_, processes_, settings_, console_, link_};
  Launch launch_{files_, screen_,  processes_,    settings_, transfers_,
                 time_,  console_, transfer_log_, runner_,   *this};
  TapeFetch tape_{console_, time_, settings_, search_, transfers_, files_, processes_, runner_};
  Selection selection_{console_,     time_,    settings_, account_,   profig,
                       transfers_,   search_,  tags_,     tape_,      runner_,
                       bookkeeping_, outcome_, files_,    processes_, *this};
  Bidirectional both_ways_{files_,  settings_,  transfers_, search_,      console_,
                           launch_, selection_, outcome_,   bookkeeping_, *this};
};

}  // namespace vk
