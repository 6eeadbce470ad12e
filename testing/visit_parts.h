// The parts of a visit and the groups that end it and book it, built on
// given backends without the visit's driver: for the tests of a group
// (Bookkeeping, VisitEnd, Status) and for the bookings of several nodes.
//
//   MemFileSystem fs;  MemConsole screen;  FakeClock clock;
//   VisitParts v(fs, screen, clock);
//   v.settings.take_config(config);
//   v.take_caller(drop_caller{.name = "JOHN SMITH"});
//   v.bookkeeping.book_download(entry);
//
// A key wait that cannot go on ends the visit as the door ends it, through
// close_out (VisitEnd::Ended); the system log's lines go through
// VisitEnd::update_log, and what the sysop would be told is kept in alerts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/account.h"
#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/settings.h"
#include "door/tagged_files.h"
#include "door/transfer_list.h"
#include "door/visit_end.h"
#include "door/visit_time.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link.h"

namespace vk::testing {

class VisitParts : private CallerConsole::Ending, private Bookkeeping::Steps {
  // The backends, first: the parts below are built on them.
  FileSystem& files_;
  Console& screen_;
  Clock& clock_;

 public:
  VisitParts(FileSystem& files, Console& screen, Clock& clock)
      : files_(files), screen_(screen), clock_(clock) {}
  VisitParts(const VisitParts&) = delete;
  VisitParts& operator=(const VisitParts&) = delete;

  // The caller `from` taken into the account and their record looked up in
  // USERS.DIL (added when they are new) under the settings as they are now:
  // true when the caller has a record.
  bool take_caller(const drop_caller& from) {
    account.take_caller(from);
    const AccountRules rules = account_rules(settings);
    if (account.find(files_, rules) == UserFound::not_found) account.add(files_, rules);
    return account.found() == UserFound::found || account.found() == UserFound::added;
  }

  // The caller's link for the visit (none: the caller at the console), and
  // the console told of it with the settings and the caller as they are.
  void take_link(std::unique_ptr<Link> caller_link) {
    link = std::move(caller_link);
    if (link) link->initialise();
    console.set_terminal(caller_terminal(settings, account.caller(), link.get()));
  }

  Settings settings;
  VisitTime time{clock_};
  CallerConsole console{screen_, clock_, time, *this};
  Account account;
  TransferList transfers;
  TaggedFiles tags;
  protocol_rec protocol = new_protocol_rec();
  std::unique_ptr<Link> link;
  Bookkeeping bookkeeping{files_, clock_, settings, account, time, console, protocol, *this};
  VisitEnd end{files_,  screen_,   clock_, settings,    time, console,
               account, transfers, tags,   bookkeeping, link};
  std::vector<std::string> alerts;  // what the sysop was told, in order

 private:
  [[noreturn]] void end_visit(Why) override { end.close_out(); }
  void log(std::string_view text) override { end.update_log(text); }
  void alert(const std::string& text) override { alerts.push_back(text); }
};

}  // namespace vk::testing
