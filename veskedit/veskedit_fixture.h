// The test fixture of VESKEDIT's screens: the program on an in-memory
// console (a picture of the screen at every key read) and file system, a
// door directory with a configuration of the chosen BBS type and DF.CTL;
// one run of it for a test, or for each row of a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "platform/clock.h"
#include "testing/fault_files.h"
#include "testing/watched_console.h"
#include "veskedit/veskedit.h"

namespace vk {

// A console that can act at a chosen key read, as another program would
// while the sysop thinks (a node booking, a purge elsewhere).
class ActingConsole : public WatchedConsole {
 public:
  std::map<std::size_t, std::function<void()>> at_read;  // by the read's number, from 0
  int read_key() override {
    auto it = at_read.find(reads.size());
    if (it != at_read.end()) it->second();
    return WatchedConsole::read_key();
  }
};

inline std::string user_bytes(const std::string& name, int credit, int down, int bbs_type = 0,
                              user_totals totals = {}) {
  return encode_user(
      user_entry{user_rec{name, static_cast<std::int16_t>(credit), static_cast<std::int16_t>(down)},
                 totals},
      bbs_type);
}

inline std::string file_bytes(const std::string& fname, const std::string& up_name, int point) {
  return encode(file_rec{fname, up_name, static_cast<std::int16_t>(point)});
}

// VESKEDIT on the fakes for one run: a test's own (VeskeditTest), or one for
// each row of a table of cases.
struct VeskeditRun {
  ActingConsole con;
  FaultFileSystem fs;
  FakeClock clock;
  Veskedit v{con, fs, clock};

  // The door's directory: a configuration of this BBS type and DF.CTL.
  void door_directory(int bbs_type,
                      const std::string& control = "C:\\A\r\nC:\\MISSING\r\nC:\\B\r\n") {
    config_rec c;
    c.bbs_type = static_cast<std::int16_t>(bbs_type);
    fs.put("VESKALIN.CFG", encode(c));
    fs.put("DF.CTL", control);
  }
  int run(const std::string& keys) {
    con.push_keys(keys);
    return v.run();
  }
  // Every file and its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const std::string& p : fs.paths()) out[p] = *fs.get(p);
    return out;
  }
  // The texts offered for confirmation, in order ("Is it <text> ?").
  std::vector<std::string> offers(const std::string& lead) const {
    std::vector<std::string> out;
    const std::string& t = con.transcript();
    for (std::size_t at = t.find(lead); at != std::string::npos; at = t.find(lead, at + 1)) {
      const std::size_t from = at + lead.size(), end = t.find(" ?  (Y/N)", from);
      out.push_back(t.substr(from, end - from));
    }
    return out;
  }
  // Screen-coordinate text of the picture at read n.
  std::string at_read(std::size_t n, int x, int y, int length) const {
    return WatchedConsole::text(con.reads.at(n).screen, x, y, length);
  }
  // The reads made on a screen with this title in row 1, column 26.
  int reads_on(const std::string& title) const {
    int n = 0;
    for (const WatchedConsole::Read& r : con.reads)
      n += WatchedConsole::text(r.screen, 26, 1, static_cast<int>(title.size())) == title;
    return n;
  }
  bool shown(const std::string& text) const {
    return con.transcript().find(text) != std::string::npos;
  }
};

struct VeskeditTest : testing::Test, VeskeditRun {};

}  // namespace vk
