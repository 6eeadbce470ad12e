// The drop files of today's boards: DOOR32.SYS and DOOR.SYS, text files of
// one value a line (CR LF, LF or CR ends), read into the caller's values the
// door needs; the door's own older drop files, EXITINFO.BBS (a binary record)
// and DORINFO1.DEF (text); and the kinds told apart by name.
//
// DOOR32.SYS, 11 lines: comm type (0 local, 1 serial, 2 telnet), comm or
// socket handle (-1: standard input and output), baud, board name, user
// record number, real name, alias, security level, minutes left, emulation
// (0 ASCII, 1 ANSI and up), node. Lines 1 to 9 must be there; the emulation
// is ASCII and the node 1 without them.
//
// EXITINFO.BBS: the caller's speed (offset 0), name (241) and city (277) as
// counted texts, the attributes (360, bit 3 ANSI), the security level
// (373), the files and kilobytes uploaded and downloaded (377, 379, 381,
// 383), the log-on time "hh:mm" (421) and the time limit in minutes (435);
// 16-bit words little-endian. A short file reads as zeros for what it lacks.
//
// DORINFO1.DEF, one value a line: line 4 the port (COM0 a caller at the
// console), 5 the speed, 7 and 8 the first and last names, 9 the city, 10
// the graphics (1 ANSI), 11 the security level, 12 the minutes left.
//
// DOOR.SYS, 52 lines (boards that write only the first 31 are common): the
// door reads line 1 (COMn:, COM0: a caller at the console), 2 (baud), 4
// (node), 10 (full name), 11 (location), 15 (security level), 19 (minutes
// left), 20 (graphics: GR, NG or 7E) and 39 (ANSI with NG, Y or N). Lines 1
// to 19 must be there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

enum class drop_kind { none, exitinfo, dorinfo, door32, door_sys };

// The kind of a drop file by its name (the part after the last '\' or '/'),
// in any letter case: EXITINFO.BBS, DORINFOn.DEF for any n, DOOR32.SYS,
// DOOR.SYS; none for any other name.
drop_kind drop_kind_of(std::string_view path);
const char* drop_kind_name(drop_kind kind);  // "DOOR32.SYS", ...

struct drop_caller {
  // How the caller is connected: 0 at the console, 1 a serial line, 2
  // telnet. DOOR.SYS knows no handle: its caller is on the configured port.
  int comm_type = 0;
  // DOOR32.SYS: the descriptor of the connection; -1 (line 2 says so) is
  // the door's own standard input and output.
  int handle = -1;
  std::int32_t baud = 0;  // 0 for a caller at the console
  std::string name{};     // at most name_width characters
  std::string city{};     // DOOR.SYS, EXITINFO.BBS, DORINFO1.DEF
  std::uint16_t secure = 0;
  int time_left = 0;  // minutes
  int ansi_mode = 0;  // 1: ANSI colour
  int node = 0;       // 0 when the file gives none
  int com_port = 0;   // DOOR.SYS: n of its COMn:
  // EXITINFO.BBS only: the caller's totals, the log-on time and the time
  // limit of the call in minutes.
  std::uint16_t up_f = 0, down_f = 0, up_k = 0, down_k = 0;
  int logon_hour = 0, logon_min = 0;
  std::uint16_t tmlimit = 0;
};

// Where EXITINFO.BBS keeps the words the door hands back at the end of a
// booking: the caller's totals and the time limit.
constexpr std::size_t exitinfo_up_f = 377, exitinfo_down_f = 379, exitinfo_up_k = 381,
                      exitinfo_down_k = 383, exitinfo_tmlimit = 435;

// The door keeps at most 39 characters of a name or city.
constexpr std::size_t drop_name_width = 39;
// A name or city from a drop file, as the door keeps it: without control
// characters (ESC, BEL, CR and the like would reach the logs, USERS.DIL,
// FILES.DIL and the screens as they are) or surrounding blanks, at most
// drop_name_width characters. The same rule for every kind of drop file.
std::string drop_text_field(std::string_view text);

// The speed taken for a caller on the line whose drop file gives none (a
// telnet caller's board often writes 0): a telnet link is at least this fast.
constexpr std::int32_t drop_default_baud = 115200;

// Reads a drop file's text. Returns false with *why saying what is wrong
// (for the local screen, the system log and standard error) when the file
// cannot be used.
bool read_door32(std::string_view text, drop_caller* caller, std::string* why);
bool read_door_sys(std::string_view text, drop_caller* caller, std::string* why);
// EXITINFO.BBS and DORINFO1.DEF give a caller whatever their bytes: a field
// a file lacks reads as zero or empty. The speed is 0 for a caller at the
// console; ansi_mode is the graphics value as written (1 is ANSI).
drop_caller read_exitinfo(std::string_view bytes);
drop_caller read_dorinfo(std::string_view text);

}  // namespace vk
