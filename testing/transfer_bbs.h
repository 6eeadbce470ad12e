// A temporary BBS for visits that select, transfer and book files, built on
// the door's e2e harness (testing/bbs_fixture.h).
//
// The BBS has two file directories, C:\FILES\A and C:\FILES\B, listed in
// DF.CTL, an upload directory C:\UPLOAD, every log configured, an empty
// DSZLOG, and in protocol slot 1 a protocol Z whose program is the script
// "dsz" in the BBS directory (PATH leads there). The script writes its
// arguments one per line to ARGS.TXT, appends LOG.IN (DSZ-style lines the
// test prepared, written with log_line) to the DSZ log, does what the
// optional shell text in ACTION.SH says (run in the directory the door
// started it in), and exits with the code in EXIT.CODE (0 when absent).
//
//   TransferBbs bbs;
//   bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
//   bbs.protocol_log({log_line('z', 2048, bbs.path("FILES/A/FOO.ZIP"))});
//   bbs.write_setup();
//   DoorProcess door(bbs, bbs.options());
//   door.send("ZFOO.ZIP\rYS");
//   door.wait();
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_rec.h"
#include "formats/text.h"
#include "testing/bbs_fixture.h"

namespace vk::testing {

// A DSZ-style log line for one file: status, size, speed, cps, errors, block
// size, then the path as the eleventh word.
inline std::string log_line(std::string_view status, long size, std::string_view path) {
  return std::string(status) + " " + std::to_string(size) +
         "  2400 bps  240 cps   0 errors     0  1024 " + std::string(path) + " -1\r\n";
}

struct Listed {
  std::string fname;    // FILES.DIL base name
  std::string up_name;  // uploader
  int point = 0;
};

class TransferBbs : public TempBbs {
 public:
  // The BBS in a new directory in `parent` (/tmp when empty).
  explicit TransferBbs(const std::string& parent = "") : TempBbs(parent) {
    config = caller_config();
    config.down_log = "DOWN.LOG";
    config.upload_log = "UP.LOG";
    config.pay_down = 2;
    config.pay_up = 4;
    config.file_point = 3;
    config.dlog = "DSZLOG";
    proto = protocol('Z', "ZMODEM", "Batch transfers", 1, 10);
    proto.p[0][0] = "dsz";
    proto.p[0][1] = "%3";
    proto.p[1][0] = "dsz";
    proto.p[1][1] = "%5";
    proto.blind = 1;
    exitinfo.name = "JOHN SMITH";
    // Logged on just now with two hours to go, whatever the clock says.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
    exitinfo.logon = hhmm;
    exitinfo.tmlimit = 120;
    users = {{user_rec{"", 0, 0}, {}},
             {user_rec{"JOHN SMITH", 20, 0}, {}},
             {user_rec{"ANN UPLOADER", 10, 1}, {}}};
    dirs = {"FILES\\A", "FILES\\B"};
    write("dsz",
          "#!/bin/sh\n"
          "d=$(dirname \"$0\")\n"
          "printf '%s\\n' \"$@\" > \"$d/ARGS.TXT\"\n"
          "[ -f \"$d/LOG.IN\" ] && cat \"$d/LOG.IN\" >> \"$d/DSZLOG\"\n"
          "[ -f \"$d/ACTION.SH\" ] && . \"$d/ACTION.SH\"\n"
          "[ -f \"$d/EXIT.CODE\" ] && exit $(cat \"$d/EXIT.CODE\")\n"
          "exit 0\n");
    chmod_x("dsz");
  }

  // A file on disk (size bytes of 'x') with its FILES.DIL record and its
  // FILES.BBS entry; `entry` is the listing line without its CR LF (the
  // name and " [000] A file" when empty).
  void add_file(std::string_view dir, std::string_view listed, long size, Listed rec,
                std::string entry = "") {
    std::string d = to_upper(dir);
    if (size >= 0) write(std::string(dir) + "\\" + std::string(listed), std::string(size, 'x'));
    dil[d] += encode(file_rec{rec.fname, rec.up_name, static_cast<std::int16_t>(rec.point)});
    if (entry.empty()) entry = std::string(listed) + " [000] A file";
    bbs[d] += entry + "\r\n";
  }

  void protocol_log(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l;
    write("LOG.IN", all);
  }
  void protocol_action(std::string_view shell) { write("ACTION.SH", shell); }

  void write_setup() {
    write_config(config);
    write_protocols({proto});
    write("EXITINFO.BBS", exitinfo_bytes(exitinfo));
    write_users(users, config.bbs_type);
    std::string ctl;
    for (const std::string& d : dirs) ctl += "C:\\" + d + "\r\n";
    write("DF.CTL", ctl);
    make_dir("UPLOAD");
    for (const std::string& d : dirs) make_dir(d);
    for (const auto& [d, bytes] : dil) write(d + "\\FILES.DIL", bytes);
    for (const auto& [d, bytes] : bbs) write(d + "\\FILES.BBS", bytes);
    if (!exists("DSZLOG")) write("DSZLOG", "");
  }

  DoorOptions options(std::vector<std::string> args = {}) const {
    DoorOptions o;
    o.args = std::move(args);
    const char* path = std::getenv("PATH");
    o.env["PATH"] = dir() + ":" + (path ? path : "/usr/bin:/bin");
    return o;
  }
  // The sysop at the local console (with config.port 0): no caller on a
  // line, keys through DoorProcess::local_keys.
  DoorOptions console_options() const {
    DoorOptions o = options();
    o.caller = false;
    return o;
  }

  // The protocol program's arguments, one per line as it got them.
  std::vector<std::string> args_seen() const {
    std::vector<std::string> out;
    std::string text = read("ARGS.TXT").value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }

  std::string listing(std::string_view d) const {
    return read(std::string(d) + "\\FILES.BBS").value_or("");
  }
  std::vector<file_rec> records(std::string_view d) const {
    return decode_file_recs(read(std::string(d) + "\\FILES.DIL").value_or(""));
  }
  user_entry user(std::string_view name) const {
    for (const user_entry& u : users_now()) {
      if (u.user.name == name) return u;
    }
    ADD_FAILURE() << "no user " << name;
    return {};
  }
  std::vector<user_entry> users_now() const { return TempBbs::users(config.bbs_type); }

  // Makes the file `name` a program (a script the door or a protocol runs).
  void chmod_x(std::string_view name) const {
    std::string p = path(name);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all |
                                        std::filesystem::perms::group_read |
                                        std::filesystem::perms::others_read);
  }

  config_rec config;
  protocol_rec proto;
  ExitInfo exitinfo;
  std::vector<user_entry> users;
  std::vector<std::string> dirs;
  std::map<std::string, std::string> dil, bbs;
};

// Waits until the caller has received `marker` at or after `from`; returns
// the position just after it (fails the test on a timeout, or when the
// door has closed its end without sending it).
inline std::size_t await(DoorProcess& door, std::string_view marker, std::size_t from = 0,
                         int timeout_ms = 15000) {
  std::size_t at = std::string::npos;
  door.wait_until(
      [&](const std::string& got) {
        at = got.find(marker, from);
        return at != std::string::npos;
      },
      timeout_ms);
  const std::string& got = door.caller_bytes();
  if (at != std::string::npos) return at + marker.size();
  ADD_FAILURE() << "the caller never received \"" << marker << "\" after byte " << from
                << "; received:\n"
                << got;
  return got.size();
}

// The caller's bytes with the colour prefixes taken out, for checks of the
// words rather than the colours.
inline std::string plain(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t m = bytes.find('m', i);
      if (m != std::string_view::npos) {
        i = m;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

}  // namespace vk::testing
