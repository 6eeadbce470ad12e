// The caller's details from the bulletin board's drop file, the caller's
// account in USERS.DIL, and the hand-back of the totals to EXITINFO.BBS.
#include <algorithm>

#include "door/door.h"
#include "formats/bytes.h"
#include "formats/drop_file.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr std::size_t name_width = 39;  // the longest name or city kept

// EXITINFO.BBS offsets.
constexpr std::size_t x_baud = 0, x_name = 241, x_city = 277, x_attrib = 360, x_secure = 373,
                      x_up_f = 377, x_down_f = 379, x_up_k = 381, x_down_k = 383, x_logon = 421,
                      x_tmlimit = 435;

// The value of the decimal digits that begin `text` (0 when there are none),
// held to what an int can carry.
std::int32_t leading_number(std::string_view text) {
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  }
  return static_cast<std::int32_t>(n);
}

std::string_view cut_at(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

// A counted text of EXITINFO.BBS: the length byte, then the characters. At
// most 39 bytes are read and reading stops at a line feed, which is not
// kept (a name with a line feed in it would break the log lines).
std::string counted_text(std::string_view bytes, std::size_t offset) {
  std::size_t length = std::min<std::size_t>(get_u8(bytes, offset), name_width);
  std::string text;
  for (std::size_t i = 0; i < name_width && offset + 1 + i < bytes.size(); ++i) {
    char c = bytes[offset + 1 + i];
    if (c == '\n' || c == '\0') break;
    text += c;
  }
  if (text.size() > length) text.resize(length);
  return text;
}

std::string two_bytes(std::uint16_t value) {
  std::string out(2, '\0');
  put_u16(out, 0, value);
  return out;
}

}  // namespace

void Door::extract_info() {
  std::optional<std::string> file = files_.read_file(settings_.exitinfo_path());
  if (!file) {
    local_out("\n\nEXITINFO.BBS file not found, Aborting....\n");
    log_set_up_failure(
        (settings_.drop_file().empty() ? settings_.exitinfo_path() : settings_.drop_file()) +
        ": no drop file (BBS type 0); the visit ends");
    close_out();
  }
  // A short file reads as zeros for the fields it lacks.
  std::string_view b = *file;
  baud = get_u16(b, x_baud);  // unsigned: 38400 stays 38400
  name = drop_text_field(counted_text(b, x_name));
  city = drop_text_field(counted_text(b, x_city));
  ansi_mode = (get_u8(b, x_attrib) & 0x08) ? 1 : 0;
  up_f = get_u16(b, x_up_f);
  down_f = get_u16(b, x_down_f);
  up_k = get_u16(b, x_up_k);
  down_k = get_u16(b, x_down_k);
  secure = get_u16(b, x_secure);
  std::string logon = b.size() > x_logon ? std::string(b.substr(x_logon, 5)) : std::string();
  tmlimit = get_u16(b, x_tmlimit);
  time_.log_on(leading_number(logon.substr(0, std::min<std::size_t>(2, logon.size()))),
               logon.size() > 3 ? leading_number(logon.substr(3, 2)) : 0, tmlimit);
}

void Door::extract_def() {
  std::optional<std::string> file = files_.read_file(settings_.dorinfo_path());
  if (!file) {
    screen_.clrscr();
    local_out("\n\nDORINFO1.DEF file not found, Aborting....\n");
    log_set_up_failure(
        (settings_.drop_file().empty() ? settings_.dorinfo_path() : settings_.drop_file()) +
        ": no drop file (BBS type 1); the visit ends");
    clock_.sleep_seconds(2);
    close_out();
  }
  // Whole lines, each cut to its field: a line longer than its field does
  // not spill into the next value.
  std::vector<text_line> lines = split_lines(*file);
  auto line = [&](std::size_t n) -> std::string_view {
    if (n == 0 || n > lines.size()) return {};
    std::string_view body = lines[n - 1].body();
    return cut_at(body, std::string_view("\r\n\0", 3));
  };
  std::string_view port_line = line(4);
  // Only an explicit COM0 makes the caller local.
  bool local = port_line.size() >= 4 && port_line[3] == '0';
  baud = local ? 0 : leading_number(cut_at(line(5), " "));
  // Each name cleaned as every drop file's is; the blank between them
  // stays, also after an empty last name, as the caller's record has it.
  name = drop_text_field(cut_at(line(7), " ")) + " ";
  name += drop_text_field(cut_at(line(8), " "));
  if (name.size() > name_width) name.resize(name_width);
  city = drop_text_field(line(9));
  ansi_mode = leading_number(cut_at(line(10), " "));
  secure = static_cast<std::uint16_t>(leading_number(cut_at(line(11), " ")));
  time_.set_left(leading_number(cut_at(line(12), " ")));
}

void Door::read_drop_ahead() {
  drop_ahead.reset();
  drop_ahead_kind =
      settings_.drop_file().empty() ? drop_kind::none : drop_kind_of(settings_.drop_file());
  if (drop_ahead_kind != drop_kind::door32 && drop_ahead_kind != drop_kind::door_sys) return;
  std::optional<std::string> text = files_.read_file(drop_file_path());
  drop_caller caller;
  // A file that cannot be read or used is reported when it is read whole.
  if (!text) return;
  bool ok = drop_ahead_kind == drop_kind::door32 ? read_door32(*text, &caller, nullptr)
                                                 : read_door_sys(*text, &caller, nullptr);
  if (!ok) return;
  drop_ahead = caller;
  settings_.take_drop_file_node(caller.node);
}

Door::CallerLink Door::choose_link() const {
  CallerLink c;
  const int configured = settings_.config().port;
  const bool port_ok = configured >= 1 && configured <= 4;
  c.port = configured;
  if (port_ok) c.setting = port_setting(configured);
  if (!drop_ahead) return c;
  const drop_caller& d = *drop_ahead;
  if (d.comm_type == 0) {
    // At the console: no link to open, whatever the port.
    c.local = true;
    c.setting = {};
    return c;
  }
  const std::string configured_text = settings_.config_file() + ": COM port " +
                                      std::to_string(configured) +
                                      ", but --dropfile=" + settings_.drop_file();
  if (drop_ahead_kind == drop_kind::door32) {
    // VESKALIN_COM<n> for the configured port is the sysop's own word, and wins.
    if (port_ok && link_variable(configured)) return c;
    c.port = port_ok ? configured : 1;
    std::string value = d.handle < 0 ? "stdio" : "fd:" + std::to_string(d.handle);
    // A telnet caller on standard input and output is the raw connection
    // only when that is a socket; a board that hands its doors a terminal
    // or a pipe has taken the telnet protocol out itself.
    if (d.comm_type == 2 && (d.handle >= 0 || stdin_is_socket())) value = "telnet:" + value;
    c.setting = {c.port, value,
                 "DOOR32.SYS line 2: " +
                     (d.handle < 0 ? std::string("-1, standard input and output") : value)};
    c.handed_over = true;
    if (!port_ok) {
      c.mismatch = configured_text + " names a " + (d.comm_type == 2 ? "telnet" : "serial") +
                   " caller on " +
                   (d.handle < 0 ? std::string("standard input and output")
                                 : "descriptor " + std::to_string(d.handle)) +
                   "; the visit goes on over the drop file's link";
    }
    return c;
  }
  // DOOR.SYS: its COMn: is the port, and VESKALIN_COM<n> its link.
  if (d.com_port < 1 || d.com_port > 4) {
    c.failure = "DOOR.SYS line 1: COM" + std::to_string(d.com_port) +
                ": is not one of COM1: to COM4:, the ports the door serves";
    return c;
  }
  c.port = d.com_port;
  c.setting = port_setting(d.com_port);
  if (configured != d.com_port) {
    c.mismatch = configured_text + " names COM" + std::to_string(d.com_port) +
                 ":; the visit goes on over COM" + std::to_string(d.com_port) + " (" +
                 c.setting.source + ")";
  }
  return c;
}

std::string Door::drop_file_path() {
  const std::string& p = settings_.drop_file();
  const bool drive = p.size() >= 2 && p[1] == ':';
  const bool rooted = !p.empty() && (p[0] == '/' || p[0] == '\\');
  if (p.empty() || drive || rooted) return p;
  // Boards keep their node directories beside the door's, so "../node1"
  // must climb out of the drive the door runs in, as the shell would.
  std::optional<std::string> here = files_.host_path(".");
  if (!here || here->empty() || (*here)[0] != '/') return p;
  return *here + "/" + p;
}

void Door::read_drop_file() {
  if (settings_.drop_file().empty()) {
    if (settings_.config().bbs_type == 0) extract_info();
    if (settings_.config().bbs_type == 1) extract_def();
    return;
  }
  const drop_kind kind = drop_kind_of(settings_.drop_file());
  if (kind == drop_kind::none) {
    set_up_failure(
        "--dropfile=" + settings_.drop_file() +
        ": not a drop file the door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, EXITINFO.BBS)");
  }
  // EXITINFO.BBS carries the caller's totals (BBS type 0); the others do
  // not, and the door keeps them in USERS.DIL (BBS type 1).
  const int wanted = kind == drop_kind::exitinfo ? 0 : 1;
  if (settings_.config().bbs_type != wanted) {
    set_up_failure(
        strprintf("The configuration does not fit the drop file: %s needs BBS type %d "
                  "(%s), the configuration has %d.",
                  drop_kind_name(kind), wanted, wanted == 0 ? "EXITINFO.BBS" : "DORINFO1.DEF",
                  settings_.config().bbs_type));
  }
  if (kind == drop_kind::exitinfo) {
    settings_.locate_drop_file(drop_file_path());
    extract_info();
  } else if (kind == drop_kind::dorinfo) {
    settings_.locate_drop_file(drop_file_path());
    extract_def();
  } else {
    extract_drop();
  }
}

void Door::extract_drop() {
  const drop_kind kind = drop_kind_of(settings_.drop_file());
  std::optional<std::string> text = files_.read_file(drop_file_path());
  if (!text) set_up_failure(std::string(drop_kind_name(kind)) + " file not found, Aborting....");
  drop_caller caller;
  std::string why;
  bool ok = kind == drop_kind::door32 ? read_door32(*text, &caller, &why)
                                      : read_door_sys(*text, &caller, &why);
  if (!ok) set_up_failure(why);
  // A caller the file puts at the console is one, whatever the port.
  baud = caller.baud;
  name = caller.name;
  city = caller.city;
  secure = caller.secure;
  time_.set_left(caller.time_left);
  ansi_mode = caller.ansi_mode;
}

void Door::log_set_up_failure(const std::string& why) {
  update_log(why);
  set_up_fault(why);
}

void Door::set_up_failure(const std::string& why) {
  local_out("\n\r" + why + "\n\r");
  log_set_up_failure(why);
  clock_.sleep_seconds(2);
  close_out();
}

void Door::get_user() {
  user_found = 1;
  if (name.size() > name_width) name.resize(name_width);
  e_user = 0;
  std::size_t size = user_record_size(settings_.config().bbs_type);
  std::vector<user_entry> records;
  if (std::optional<std::string> file = files_.read_file("USERS.DIL")) {
    records = decode_users(*file, settings_.config().bbs_type);
  }
  // The first record with the caller's name wins.
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const user_entry& r) { return iequals(r.user.name, name); });
  if (it == records.end()) {
    user_found = 0;
    if (!records.empty()) {
      user = records.back().user;
      add_on = records.back().totals;
    }
    return;
  }
  take_user(*it, static_cast<std::uint64_t>(it - records.begin()) * size);
}

void Door::take_user(const user_entry& record, std::uint64_t offset) {
  user_found = 1;
  e_user = offset;
  user = record.user;
  add_on = record.totals;

  // An exempt caller who comes to download is given at least 3 points, in
  // memory; the record on disk changes only when a booking writes it.
  if (secure >= static_cast<std::uint16_t>(settings_.config().exempt) &&
      settings_.config().exempt > 0 && user.credit < 3 &&
      settings_.direction() == Direction::download) {
    user.credit = 3;
  }
  if (settings_.config().bbs_type == 1) {
    up_k = add_on.k_up;
    down_k = add_on.k_down;
    up_f = add_on.f_up;
    down_f = add_on.f_down;
  }
}

void Door::new_user() {
  // The whole name (up to the 39 characters that get_user compares) is
  // stored, so a caller with a long name is found again on the next visit.
  user = user_rec{};
  user.name = name;
  user.credit = settings_.config().new_point;
  user.down = 0;
  add_on = user_totals{};
  std::size_t size = user_record_size(settings_.config().bbs_type);
  // Held from the size to the write, so two nodes adding callers at once
  // each get a record of their own. The name is looked for again under the
  // lock: another node may have added this very caller since get_user read
  // the file (the same caller on two nodes at once), and a second record of
  // one name would never be found again.
  std::unique_ptr<File> file = files_.open_locked("USERS.DIL", OpenMode::update, 0, 0);
  if (!file) {
    sysop_alert("USERS.DIL cannot be written; " + name + " is not recorded");
    return;
  }
  std::uint64_t end = file->size();
  file->seek(0);
  std::vector<user_entry> records =
      decode_users(file->read(static_cast<std::size_t>(end)), settings_.config().bbs_type);
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const user_entry& r) { return iequals(r.user.name, name); });
  if (it != records.end()) {
    file->unlock(0, 0);
    take_user(*it, static_cast<std::uint64_t>(it - records.begin()) * size);
    return;
  }
  // A trailing part-record can be read by no one; the new record takes its
  // place, so that it starts on a record boundary and can be found again.
  e_user = end - end % size;
  if (e_user != end)
    local_out("\n\rUSERS.DIL ends in a part-record; the new record replaces it.\n\r");
  bool written = file->seek(e_user) &&
                 file->write(encode_user(user_entry{user, add_on}, settings_.config().bbs_type));
  file->unlock(0, 0);
  if (!written) {
    sysop_alert("USERS.DIL cannot be written" + because_not_written(files_.last_fault()) + "; " +
                name + " is not recorded");
  }
}

void Door::update_external() {
  std::unique_ptr<File> file = files_.open(settings_.exitinfo_path(), OpenMode::update);
  if (!file) return;
  auto put = [&](std::uint64_t offset, std::uint16_t value) {
    file->seek(offset);
    file->write(two_bytes(value));
  };
  if (settings_.direction() == Direction::download) {
    put(x_down_f, down_f);
    put(x_down_k, down_k);
  } else {
    put(x_up_f, up_f);
    put(x_up_k, up_k);
  }
  put(x_tmlimit, tmlimit);
}

}  // namespace vk
