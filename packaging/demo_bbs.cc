// vk_demo_bbs DIR: writes a small demonstration BBS into DIR for a local
// visit (the sysop is the caller at the console): the configuration and
// protocol table, DF.CTL with two file directories, their FILES.DIL and
// FILES.BBS with a few files, USERS.DIL and an EXITINFO.BBS.
//
// scripts/demo maps drive C: to DIR (VESKALIN_DRIVE_C), so the paths in the
// files below read as they would on the bulletin board's own machine.
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/transcript_console.h"
#include "packaging/file_base.h"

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

std::string exitinfo(const std::string& name, const std::string& city) {
  std::string b(1024, '\0');
  put_u16(b, 0, 0);  // a local caller
  b[241] = static_cast<char>(name.size());
  b.replace(242, name.size(), name);
  b[277] = static_cast<char>(city.size());
  b.replace(278, city.size(), city);
  b[360] = 0x08;         // ANSI colour
  put_u16(b, 373, 100);  // security level
  b[420] = 5;
  b.replace(421, 5, "00:00");
  put_u16(b, 435, 60);
  return b;
}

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

  config_rec c;
  c.new_point = 10;
  c.file_point = 1;
  c.pay_down = 1;
  c.pay_up = 2;
  c.port = 0;  // the sysop is the caller, at the console
  c.min_k = 100;
  c.up_dir = "C:\\UPLOAD";
  c.upload_log = "C:\\UPLOADS.LOG";
  c.down_log = "C:\\DOWN.LOG";
  c.system_log = "C:\\SYSTEM.LOG";
  c.count_mode = 1;
  c.bbs_type = 0;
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
        {"README.TXT", "What this BBS is about", "", "", 0, 900},
        {"PKZIP204.EXE", "Makes ZIP archives", "", "", 1, 4000},
        {"UNZIP60.EXE", "Unpacks ZIP archives", "", "", 1, 3000}}},
      {"FILES2",
       "C:\\FILES2",
       "Games",
       {{"TETRIS.ZIP", "Falling blocks", "", "", 3, 30000},
        {"CHESS.ZIP", "Chess against the machine", "", "", 2, 45000}}},
  };
  std::string control;
  for (const FileArea& area : areas) {
    ok = write_area(dir, area).empty() && ok;
    control += control_line(area);
  }
  put("DF.CTL", control);

  user_entry sysop;
  sysop.user.name = "DEMO SYSOP";
  sysop.user.credit = 20;
  put("USERS.DIL", new_user_file(0) + encode_user(sysop, 0));
  put("EXITINFO.BBS", exitinfo("DEMO SYSOP", "DEMO CITY"));
  // The DSZ log a protocol with a log writes to: the door reads only the
  // lines added to a log that was there when the visit began.
  put("DSZLOG", "");

  if (!ok) {
    out.cputs("vk_demo_bbs: cannot write the demo BBS in " + dir + "\n");
    return 1;
  }
  return 0;
}
