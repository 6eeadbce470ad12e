// vk_demo_bbs DIR: writes a small demonstration BBS into DIR, set up as a
// telnet board: the configuration and protocol table, DF.CTL with two file
// directories, their FILES.DIL and FILES.BBS with a few files, USERS.DIL,
// a DOOR32.SYS for each of four telnet nodes (NODE1 to NODE4: the caller's
// connection on the door's standard input and output) and one for the
// sysop at the console (LOCAL), and the two scripts that serve the board
// to telnet callers (telnet-board, node-door).
//
// scripts/demo maps drive C: to DIR (VESKALIN_DRIVE_C) and runs a local
// visit; scripts/board runs DIR/telnet-board. The paths in the files below
// read as they would on the bulletin board's own machine.
#include <filesystem>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "packaging/file_base.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/transcript_console.h"

namespace {

using namespace vk;

protocol_rec demo_protocol(char key, const char* name, const char* desc,
                           std::vector<std::string> down, std::vector<std::string> up, int batch,
                           int log_type = 0) {
  protocol_rec p = new_protocol_rec();
  p.pro_key = key;
  p.pname = name;
  p.desc = desc;
  for (int dir = 0; dir < 2; ++dir) {
    const std::vector<std::string>& words = dir == 0 ? down : up;
    for (std::size_t i = 0; i < command_words; ++i) p.p[dir][i] = i < words.size() ? words[i] : "";
  }
  p.batch = static_cast<std::int16_t>(batch);
  p.log_type = static_cast<std::int16_t>(log_type);
  return p;
}

// A DOOR32.SYS, as a board writes one for a visit: comm type 0 (the
// console) or 2 (telnet) with handle -1 (the door's standard input and
// output), the caller, 60 minutes, ANSI, the node.
std::string door32(int comm_type, const std::string& name, int node) {
  const std::string lines[] = {std::to_string(comm_type),
                               comm_type == 0 ? "0" : "-1",
                               "0",
                               "VESKALIN DEMO BBS",
                               "1",
                               name,
                               name,
                               "100",
                               "60",
                               "1",
                               std::to_string(node)};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The listener: socat accepts each telnet connection on the loopback
// address and runs node-door with the connection as its standard input and
// output (nofork: no copy in between).
constexpr const char* telnet_board = R"sh(#!/bin/sh
# Serves this BBS to telnet callers on 127.0.0.1, port 2323 or the one
# given: ./telnet-board, then telnet localhost 2323. Each connection runs
# ./node-door. Needs socat, and lrzsz for ZMODEM; veskalin and dszlog are
# found along PATH.
cd "$(dirname "$0")" || exit 1
exec socat TCP-LISTEN:"${1:-2323}",bind=127.0.0.1,reuseaddr,fork EXEC:./node-door,nofork
)sh";

// The door line of a board that runs its doors inetd style: the caller on
// standard input and output, the first free node's DOOR32.SYS naming them.
constexpr const char* node_door = R"sh(#!/bin/sh
# One telnet caller's visit, the connection on standard input and output.
# The first node not in use takes the call (a lock on NODEn/.in-use, held
# until the door ends); its DOOR32.SYS (comm type 2, handle -1) names the
# caller, the link and the node, so each node has its own batch list.
cd "$(dirname "$0")" || exit 1
export VESKALIN_DRIVE_C="$PWD"
for node in 1 2 3 4; do
  exec 9>"NODE$node/.in-use"
  if flock -n 9; then
    exec veskalin -cVESKALIN.CFG -pVESKALIN.PRO -fDF.CTL --dropfile="NODE$node/DOOR32.SYS"
  fi
done
printf 'All lines are busy; please call again later.\r\n'
)sh";

}  // namespace

int main(int argc, char** argv) {
  TranscriptConsole out(1, -1);
  if (argc != 2) {
    out.cputs("usage: vk_demo_bbs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  HostFileSystem fs(DriveMap{});
  bool ok = true;
  auto put = [&](const std::string& name, const std::string& bytes) {
    ok = fs.replace_file(dir + "/" + name, bytes) && ok;
  };
  fs.make_directory(dir);
  fs.make_directory(dir + "/UPLOAD");
  fs.make_directory(dir + "/LOCAL");
  for (int node = 1; node <= 4; ++node) fs.make_directory(dir + "/NODE" + std::to_string(node));

  config_rec c;
  c.new_point = 10;
  c.file_point = 1;
  c.pay_down = 1;
  c.pay_up = 2;
  // A telnet board: the callers are on COM 1, their connections named by
  // each node's DOOR32.SYS, whose callers' totals the door keeps (BBS type 1).
  c.port = 1;
  c.min_k = 100;
  c.up_dir = "C:\\UPLOAD";
  c.upload_log = "C:\\UPLOADS.LOG";
  c.down_log = "C:\\DOWN.LOG";
  c.system_log = "C:\\SYSTEM.LOG";
  c.count_mode = 1;
  c.bbs_type = 1;
  put("VESKALIN.CFG", encode(c));

  std::string table;
  table += encode(demo_protocol('D', "DUMMYPRO", "Tries out a protocol set-up", {"dummypro", "%3"},
                                {"dummypro", "%5"}, 10));
  // lrzsz writes no DSZ log: dszlog runs sz and rz and writes it for them,
  // so the door books what really went (log type 1).
  table += encode(demo_protocol('Z', "ZMODEM", "Batch transfers with sz/rz", {"dszlog", "sz", "%3"},
                                {"dszlog", "rz"}, 10, 1));
  while (table.size() < protocol_count * protocol_rec_size) table += encode(new_protocol_rec());
  put("VESKALIN.PRO", table);

  FileArea areas[] = {
      {"FILES1",
       "C:\\FILES1",
       "Utilities",
       {{"UNPACK10.EXE", "Unpacks archives of every kind", "", "", 1, 2500},
        {"VIEWER12.ZIP", "A text file viewer", "", "", 2, 12000},
        {"BBSINFO.NFO", "What this BBS is about", "", "", 0, 900},
        {"PKZIP204.EXE", "Makes ZIP archives", "", "", 1, 4000},
        {"UNZIP60.EXE", "Unpacks ZIP archives", "", "", 1, 3000}}},
      {"FILES2",
       "C:\\FILES2",
       "Games",
       {{"TETRIS.ZIP", "Falling blocks", "", "", 3, 30000},
        {"CHESS.ZIP", "Chess against the machine", "", "", 2, 45000}}},
  };
  // The archives are real ones, of the sizes listed: an archive tool, or a
  // package checker, finds what a .ZIP should hold.
  for (FileArea& area : areas) {
    for (BaseFile& f : area.files) {
      if (f.name.ends_with(".ZIP"))
        f.bytes = zip_archive(f.name.substr(0, f.name.size() - 4) + ".TXT", f.size);
    }
  }
  std::string control;
  for (const FileArea& area : areas) {
    ok = write_area(dir, area).empty() && ok;
    control += control_line(area);
  }
  put("DF.CTL", control);

  user_entry sysop;
  sysop.user.name = "DEMO SYSOP";
  sysop.user.credit = 20;
  put("USERS.DIL", new_user_file(1) + encode_user(sysop, 1));
  put("LOCAL/DOOR32.SYS", door32(0, "DEMO SYSOP", 0));
  for (int node = 1; node <= 4; ++node) {
    put("NODE" + std::to_string(node) + "/DOOR32.SYS",
        door32(2, "DEMO CALLER " + std::to_string(node), node));
  }
  for (const char* script : {"telnet-board", "node-door"}) {
    put(script, script == std::string("telnet-board") ? telnet_board : node_door);
    std::error_code ec;
    std::filesystem::permissions(dir + "/" + script,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    ok = !ec && ok;
  }
  // The DSZ log a protocol with a log writes to: the door reads only the
  // lines added to a log that was there when the visit began.
  put("DSZLOG", "");
  // The upload directory's listing, empty until the first upload is booked
  // into it; so the directory is never empty, and a package of the example
  // holds it.
  put("UPLOAD/FILES.BBS", "");

  if (!ok) {
    out.cputs("vk_demo_bbs: cannot write the demo BBS in " + dir + "\n");
    return 1;
  }
  return 0;
}
