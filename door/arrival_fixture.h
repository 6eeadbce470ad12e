// The arrival alone on the parts of a visit on the in-memory backends
// (PartsOnFakes), as start-up would call it: what it asks of the visit is
// recorded in `told`, one line each, and done as the door does it (the
// system log's lines, close_out, the console told of the terminal).
//
//   Arriving a;
//   a.command_line({"--dropfile=DOOR32.SYS"});
//   a.fs.put("DOOR32.SYS", ...);
//   a.arrival.read_drop_ahead();
//   a.arrival.choose_link();  a.arrival.read_drop_file();  a.told;
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/arrival.h"
#include "door/parts_fixture.h"

namespace vk::testing {

struct Arriving : PartsOnFakes, Arrival::Visit {
  using PartsOnFakes::log;  // the system log's text, beside the Visit call
  [[noreturn]] void close_visit() override {
    told.emplace_back("close_out");
    parts.end.close_out();
  }
  void log(std::string_view text) override {
    told.push_back("log " + std::string(text));
    parts.end.update_log(text);
  }
  void alert(const std::string& text) override { told.push_back("alert " + text); }
  void set_up_fault(const std::string& why) override { told.push_back("sysop " + why); }
  void tell_console() override {
    told.emplace_back("console told");
    parts.console.set_terminal(
        caller_terminal(parts.settings, parts.account.caller(), parts.link.get()));
  }

  // The settings of the command line `args` (after the program's name).
  void command_line(std::vector<std::string> args) {
    args.insert(args.begin(), "VESKALIN");
    parts.settings = read_command_line(args, std::nullopt);
  }

  std::vector<LinkSetting> links_opened;  // the setting of each open, in order
  // What opening the link fails with, when set; the in-memory link otherwise.
  std::string open_error;
  std::vector<std::string> told;
  Arrival arrival{fs,
                  screen,
                  clock,
                  parts.settings,
                  parts.time,
                  parts.console,
                  parts.account,
                  parts.link,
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
