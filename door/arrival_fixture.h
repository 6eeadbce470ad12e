// The arrival alone on the in-memory files, console, clock and link, as
// start-up would call it: what it asks of the visit is recorded in `told`,
// one line each, and the visit's end is VisitEnd::Ended, as ends_visit
// (testing/in_process.h) catches it.
//
//   Arriving a;
//   a.command_line({"--dropfile=DOOR32.SYS"});
//   a.fs.put("DOOR32.SYS", ...);
//   a.arrival.read_drop_ahead();
//   a.arrival.choose_link();  a.arrival.read_drop_file();  a.told;
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/arrival.h"
#include "door/visit_end.h"
#include "platform/mem_console.h"
#include "platform/mem_link.h"
#include "testing/fault_files.h"

namespace vk::testing {

struct Arriving : CallerConsole::Ending, Arrival::Visit {
  // The clock starts at 14:05 on 13 February 1994, as an in-process visit's.
  Arriving() : clock(LocalTime{1994, 2, 13, 14, 5, 0, 0}) {}

  [[noreturn]] void end_visit(Why) override {
    told.emplace_back("key wait ended");
    throw VisitEnd::Ended{};
  }
  [[noreturn]] void close_visit() override {
    told.emplace_back("close_out");
    throw VisitEnd::Ended{};
  }
  void log(std::string_view text) override { told.push_back("log " + std::string(text)); }
  void alert(const std::string& text) override { told.push_back("alert " + text); }
  void set_up_fault(const std::string& why) override { told.push_back("sysop " + why); }
  void tell_console() override { told.emplace_back("console told"); }

  // The settings of the command line `args` (after the program's name).
  void command_line(std::vector<std::string> args) {
    args.insert(args.begin(), "VESKALIN");
    settings = read_command_line(args, std::nullopt);
  }
  // The configuration as `change` leaves it, as start-up would have read it.
  void configure(const std::function<void(config_rec&)>& change) {
    config_rec config = settings.config();
    change(config);
    settings.take_config(config);
  }

  FaultFileSystem fs;
  MemConsole screen;
  FakeClock clock;
  Settings settings;
  VisitTime time{clock};
  CallerConsole console{screen, clock, time, *this};
  Account account;
  std::unique_ptr<Link> link;  // the caller's link, once open_port has opened it
  std::unique_ptr<MemLink> owned_link = std::make_unique<MemLink>();
  MemLink& caller = *owned_link;          // valid while this object lives
  std::vector<LinkSetting> links_opened;  // the setting of each open, in order
  // What opening the link fails with, when set: the in-memory link otherwise.
  std::string open_error;
  std::vector<std::string> told;
  Arrival arrival{fs,
                  screen,
                  clock,
                  settings,
                  time,
                  console,
                  account,
                  link,
                  [this](const LinkSetting& setting, std::string* error) -> std::unique_ptr<Link> {
                    links_opened.push_back(setting);
                    if (!open_error.empty()) {
                      *error = open_error;
                      return nullptr;
                    }
                    return std::move(owned_link);
                  },
                  *this};
};

}  // namespace vk::testing
