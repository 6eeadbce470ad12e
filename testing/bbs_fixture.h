// Test harness for the door, in two halves.
//
// TempBbs is a BBS directory in /tmp that disappears with the object: write
// the configuration, protocol table, drop file, USERS.DIL, DF.CTL and file
// directories into it (the record helpers below build the bytes with the
// formats encoders), run the door there, then read back what it left.
//
// DoorProcess runs the real build/bin/veskalin in that directory as a
// bulletin board would: the caller on one end of a socketpair (the door gets
// the other end as VESKALIN_COM1=fd:N, so the configuration must say port 1),
// the local keyboard on a pipe to standard input, and the local screen as the
// plain transcript on standard output (not a terminal). Drive C: is the BBS
// directory (VESKALIN_DRIVE_C), so "C:\UPLOAD" is <dir>/UPLOAD.
//
//   TempBbs bbs;
//   bbs.write_config(caller_config());
//   bbs.write_protocols({protocol('Z', "ZMODEM", "Batch transfers")});
//   bbs.write("EXITINFO.BBS", exitinfo_bytes(ExitInfo{}));
//   DoorProcess door(bbs);                       // started at once
//   std::string seen = door.read_until("<!> to QUIT\n\r");
//   door.send("Z");
//   EXPECT_EQ(door.wait(), 0);                   // exit code
//   door.caller_bytes();                         // everything the caller got
//   door.transcript();                           // the local screen
//
// read_until fails the test (with what arrived so far) when the marker does
// not come within its timeout, so a hanging door never hangs the suite; the
// destructor kills a door that is still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "testing/temp_dir.h"

namespace vk::testing {

class TempBbs {
 public:
  // The BBS in a new directory in `parent` (/tmp when empty).
  explicit TempBbs(const std::string& parent = "");
  ~TempBbs();
  TempBbs(const TempBbs&) = delete;
  TempBbs& operator=(const TempBbs&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const;  // host path; '\' becomes '/'

  // Files by name relative to the BBS directory; directories are made.
  void write(std::string_view name, std::string_view bytes) const;
  std::optional<std::string> read(std::string_view name) const;
  bool exists(std::string_view name) const;
  void make_dir(std::string_view name) const;

  void write_config(const config_rec& config, std::string_view name = "VESKALIN.CFG") const;
  // The protocols in slots 1, 2, ...; the rest of the 16 slots empty.
  void write_protocols(const std::vector<protocol_rec>& slots,
                       std::string_view name = "VESKALIN.PRO") const;
  void write_users(const std::vector<user_entry>& users, int bbs_type) const;
  std::vector<user_entry> users(int bbs_type) const;
  // The system log's lines without their CR LF.
  std::vector<std::string> log_lines(std::string_view name = "SYSTEM.LOG") const;

 private:
  TempDir tmp_;
  std::string dir_;
};

// A configuration for a caller on COM1 with a system log and an upload
// directory on drive C.
config_rec caller_config();

// The colour prefix the door sends before a text, ESC[1m ESC[<fg>m ESC[40m
// (bright, colour fg on black), spelled out.
inline std::string prefix(int fg) { return "\x1b[1m\x1b[" + std::to_string(fg) + "m\x1b[40m"; }

// A USERS.DIL record: the caller's name, credit and earned points, and the
// totals that follow it when the BBS type is 1.
inline user_entry person(std::string name, int credit, int down = 0, user_totals totals = {}) {
  user_entry e;
  e.user.name = std::move(name);
  e.user.credit = static_cast<std::int16_t>(credit);
  e.user.down = static_cast<std::int16_t>(down);
  e.totals = totals;
  return e;
}

// A protocol record as the configuration editor leaves a filled-in slot.
protocol_rec protocol(char key, std::string_view name, std::string_view desc, int log_type = 0,
                      int batch = 1);

// The EXITINFO.BBS fields the door reads, laid out by hand at their offsets.
struct ExitInfo {
  std::uint16_t baud = 2400;
  std::string name = "JOHN SMITH";
  std::string city = "SPRINGFIELD";
  bool ansi = true;
  std::uint16_t secure = 10;
  std::uint16_t up_f = 0, down_f = 0, up_k = 0, down_k = 0;
  std::string logon = "10:00";  // hh:mm
  std::uint16_t tmlimit = 60;
};
std::string exitinfo_bytes(const ExitInfo& info);

// Text lines as the boards write their drop files, CR LF after each.
std::string crlf_lines(const std::vector<std::string>& lines);

// DORINFO1.DEF lines, CR LF after each.
struct DorInfo {
  std::string port = "COM1";
  std::string speed = "2400 BAUD,N,8,1";
  std::string first = "JOHN", last = "SMITH";
  std::string city = "SPRINGFIELD";
  int graphics = 1, secure = 10, minutes = 30;
};
std::string dorinfo_text(const DorInfo& info);

// The environment of a program a test or benchmark starts, as NAME=value:
// this process's own without VESKALIN_* and TERM, so that the program sees
// only the settings it is given, with `extra` on top.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra);

struct DoorOptions {
  std::vector<std::string> args{};           // after the program's name
  std::map<std::string, std::string> env{};  // extra environment
  bool caller = true;                        // a caller on the socketpair
  bool telnet = false;                       // VESKALIN_COM1=telnet:fd:N
  bool link_env = true;                      // false: no VESKALIN_COM1 at all
  int caller_at = -1;                        // the door's end at this descriptor
  // The door's end as its standard input and output, as inetd-style boards
  // run doors (VESKALIN_COM1=stdio or telnet:stdio with link_env); there is
  // then no local keyboard and no transcript.
  bool stdio = false;
  // A connected socket handed to the door as its caller instead of the
  // socketpair (a telnet client's connection); the door gets a copy.
  int caller_socket = -1;
  std::string program{};  // default VK_BIN_DIR/veskalin
  std::string dir{};      // the door's directory; the BBS directory when empty
  // When set: no file the door (or a program it starts) writes may grow
  // past this many bytes, as on a full disk (RLIMIT_FSIZE; SIGXFSZ ignored).
  long file_size_limit = 0;
  // When set: the door (and what it starts) may have at most this many
  // files open at once (RLIMIT_NOFILE). Under the sanitizers the door needs
  // two more than it holds: UBSan's type check tries whether an object's
  // memory can be read by writing it to a pipe, and with no descriptor
  // left for one it takes a sound object for one with an invalid vptr.
  long open_files_limit = 0;
  // The door leads a process group of its own, numbered by its pid, which
  // every program it starts joins: a test can see whether any of them is
  // left (e2e::group_members).
  bool own_group = false;
};

class DoorProcess {
 public:
  explicit DoorProcess(const TempBbs& bbs, DoorOptions options = {});
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Bytes from the caller.
  void send(std::string_view bytes);
  // Waits until the caller has received `marker` (counting from the start
  // of the visit); returns everything received so far. Fails the test on
  // timeout.
  std::string read_until(std::string_view marker, int timeout_ms = 15000);
  // Reads what the door sends, as it arrives, until `seen` holds for all
  // the caller has received; false when it does not within the timeout or
  // nothing more can arrive (the door has ended and closed its end).
  bool wait_until(const std::function<bool(const std::string&)>& seen, int timeout_ms = 15000);
  // The caller hangs up: the door's end sees the peer gone.
  void hang_up();

  // Keys on the local keyboard; close_keyboard ends its input.
  void local_keys(std::string_view bytes);
  void close_keyboard();

  // Waits for the door to exit; its exit code, or -1 on a timeout (the door
  // is then killed) or a signal.
  int wait(int timeout_ms = 20000);

  // True once the door's end of the caller's connection has been closed
  // or shut down (all that was sent before has been read), looked at now;
  // wait_peer_closed waits for it, reading what comes meanwhile, and is
  // false when it does not come within the timeout.
  bool peer_closed();
  bool wait_peer_closed(int timeout_ms = 15000);
  // True while the door has not exited (looked at now, without waiting).
  bool running();

  // Everything received by the caller and shown on the local screen so far
  // (all of it once wait has returned).
  const std::string& caller_bytes();
  const std::string& transcript();
  // What the door wrote on standard error so far.
  std::string errors() const;
  pid_t pid() const { return pid_; }
  // The caller's end of the socketpair, for a caller-side program (a
  // protocol peer) to run on; read nothing else from it meanwhile.
  int caller_fd() const { return caller_fd_; }
  // Peak resident memory of the door in KiB, once wait has returned.
  long max_rss_kib() const { return max_rss_kib_; }

 private:
  // Waits up to timeout_ms for the next event (bytes on either output, or
  // the door's exit) and takes what is ready: the bytes, or the exit status.
  void pump(int timeout_ms);
  void reap(int options);  // the exit status, when the door has ended
  pid_t pid_ = -1;
  int exit_fd_ = -1;         // readable once the door has ended (a pidfd)
  int caller_fd_ = -1;       // our end of the socketpair
  int keys_fd_ = -1;         // the door's standard input
  int screen_fd_ = -1;       // the door's standard output
  std::string errors_path_;  // the file its standard error goes to
  bool exited_ = false;
  bool caller_eof_ = false;
  int status_ = -1;
  long max_rss_kib_ = 0;
  std::string caller_;
  std::string screen_;
};

}  // namespace vk::testing
