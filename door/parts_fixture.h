// The parts of a visit on the in-memory backends, for the suites that drive
// a group alone (the bookings, the visit's end, the status): the files with
// faults, the local screen, the fake clock at 14:05 on 13 Feb 1994 and the
// caller's in-memory link, with VisitParts over them.
//
//   PartsOnFakes t;
//   t.configure([](config_rec& c) { c.system_log = "SYSTEM.LOG"; });
//   t.on_the_line();
//   t.parts.end.update_log("text");   t.log();   t.caller.sent();
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "formats/config_rec.h"
#include "platform/clock.h"
#include "platform/mem_console.h"
#include "testing/fault_files.h"
#include "testing/in_process.h"
#include "testing/visit_parts.h"

namespace vk::testing {

struct PartsOnFakes {
  explicit PartsOnFakes(LocalTime start = LocalTime{1994, 2, 13, 14, 5, 0, 0}) : clock(start) {}

  // The configuration the settings hold, as `change` leaves it.
  void configure(const std::function<void(config_rec&)>& change) {
    config_rec config = parts.settings.config();
    change(config);
    parts.settings.take_config(config);
  }
  // The caller's link open (initialised) as the visit's link, and the
  // console told of it with the settings and the caller as they are now.
  void on_the_line() { parts.take_link(std::move(owned_link)); }
  std::string log() const { return fs.get("SYSTEM.LOG").value_or(""); }

  FaultFileSystem fs;
  MemConsole screen;
  FakeClock clock;
  std::unique_ptr<ScriptedLink> owned_link = std::make_unique<ScriptedLink>(clock);
  ScriptedLink& caller = *owned_link;  // valid while this object lives
  VisitParts parts{fs, screen, clock};
};

}  // namespace vk::testing
