// A whole visit in-process: the door on the in-memory file system, console
// and link with the injectable clock, so the time and idle rules are tested
// without waiting.
//
//   InProcessDoor t;
//   t.fs.put("VESKALIN.CFG", encode(config));      // ... and the other files
//   t.caller.push_input("Z");                       // the caller's keys
//   t.run({"-u"});                                  // exit code 0
//   t.caller.sent();  t.screen.transcript();  t.fs.get("SYSTEM.LOG");
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/clock.h"
#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "platform/mem_link.h"
#include "platform/process.h"
#include "testing/bbs_fixture.h"
#include "testing/fault_files.h"

namespace vk::testing {

// Runs `step` of a visit as run() runs the visit: true when the step ended
// the visit (close_out, or a stop that skips the goodbye).
inline bool ends_visit(const std::function<void()>& step) {
  try {
    step();
  } catch (const VisitEnd::Ended&) {
    return true;
  }
  return false;
}

// Child programs for in-process visits: every run is recorded and fails.
class NoProcesses : public Processes {
 public:
  using Processes::run;
  int run(const std::vector<std::string>& argv, int, CallerLine*) override {
    runs.push_back(argv);
    return -1;
  }
  int run_shell(const std::string& line, int) override {
    runs.push_back({line});
    return -1;
  }
  std::vector<std::vector<std::string>> runs;
};

// A protocol table file: the given slots first, the rest empty.
inline std::string protocol_table(const std::vector<protocol_rec>& slots) {
  std::string table;
  for (std::size_t i = 0; i < protocol_count; ++i) {
    table += encode(i < slots.size() ? slots[i] : new_protocol_rec());
  }
  return table;
}

// A caller whose keys arrive at set times of the fake clock.
class ScriptedLink : public MemLink {
 public:
  explicit ScriptedLink(FakeClock& clock) : clock_(clock) {}
  // `bytes` arrive once the clock reads hour:minute:second of the start day.
  void at(int hour, int minute, int second, std::string bytes) {
    later_.push_back({hour * 3600 + minute * 60 + second, std::move(bytes)});
  }
  LinkStatus status() override {
    release_due();
    return MemLink::status();
  }
  int receive() override {
    release_due();
    return MemLink::receive();
  }
  void modem_control(int bits) override {
    modem_writes.push_back(bits);
    MemLink::modem_control(bits);
  }
  std::vector<int> modem_writes;  // every modem-control write, in order

 private:
  void release_due() {
    LocalTime t = clock_.now();
    int now = t.hour * 3600 + t.minute * 60 + t.second;
    for (auto it = later_.begin(); it != later_.end();) {
      if (it->first <= now) {
        push_input(it->second);
        it = later_.erase(it);
      } else {
        ++it;
      }
    }
  }
  FakeClock& clock_;
  std::vector<std::pair<int, std::string>> later_;
};

// The drop file of a caller who logged on at 14:05, when an in-process
// visit's clock starts, with an hour to go.
inline ExitInfo at_1405() {
  ExitInfo i;
  i.logon = "14:05";
  i.tmlimit = 60;
  return i;
}

struct InProcessDoor {
  explicit InProcessDoor(LocalTime start = LocalTime{1994, 2, 13, 14, 5, 0, 0}) : clock(start) {}

  // The door's command line after the program's name.
  int run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), "C:\\DOOR\\VESKALIN.EXE");
    return door.run(args);
  }

  // The usual BBS: configuration, protocol table and EXITINFO.BBS.
  void put_bbs(const config_rec& config, const std::vector<protocol_rec>& slots,
               const ExitInfo& info) {
    fs.put("VESKALIN.CFG", encode(config));
    fs.put("VESKALIN.PRO", protocol_table(slots));
    fs.put("EXITINFO.BBS", exitinfo_bytes(info));
  }
  std::string log() const { return fs.get("SYSTEM.LOG").value_or(""); }

  FaultFileSystem fs;
  MemConsole screen;
  FakeClock clock;
  NoProcesses processes;
  std::unique_ptr<ScriptedLink> owned_link = std::make_unique<ScriptedLink>(clock);
  ScriptedLink& caller = *owned_link;  // valid while this object lives
  int link_opens = 0;
  std::vector<LinkSetting> links_opened;  // the setting of each open, in order
  // Set to open the real link the door chose instead of the in-memory one.
  bool real_link = false;
  Door door{fs, screen, clock, processes,
            [this](const LinkSetting& setting, std::string* error) -> std::unique_ptr<Link> {
              ++link_opens;
              links_opened.push_back(setting);
              if (real_link) return open_link(setting, error);
              return std::move(owned_link);
            }};
};

}  // namespace vk::testing
