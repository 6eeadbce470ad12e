// VESKFIG on the fakes for one run: the console keeps a picture of the
// screen at every key read; the file system is the door's directory. A test
// makes one for itself (as its fixture's base) or one for each row of a
// table of cases.
#pragma once

#include <string>

#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"
#include "testing/fault_files.h"
#include "testing/watched_console.h"
#include "veskfig/veskfig.h"

namespace vk {

struct VeskfigRun {
  WatchedConsole con;
  FaultFileSystem fs;
  FakeClock clock;
  std::string error;  // the program's, once it has run

  // The door's directory: this configuration and protocol table.
  void door_directory(const std::string& config = new_config_file(),
                      const std::string& protocols = new_protocol_file()) {
    fs.put("VESKALIN.CFG", config);
    fs.put("VESKALIN.PRO", protocols);
  }
  // VESKFIG on these keys; its exit code.
  int run(const std::string& keys) {
    con.push_keys(keys);
    Veskfig fig(con, fs, clock);
    const int status = fig.run();
    error = fig.error();
    return status;
  }
  // Key reads made on a screen with this title (at its column of row 1).
  int reads_on(int title_x, const std::string& title) const {
    int n = 0;
    for (const WatchedConsole::Read& r : con.reads)
      n += WatchedConsole::text(r.screen, title_x, 1, static_cast<int>(title.size())) == title;
    return n;
  }
};

}  // namespace vk
