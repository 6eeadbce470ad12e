#include "formats/drop_file.h"

#include <algorithm>
#include <vector>

#include "formats/bytes.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {

// The lines of a drop file: ended by CR LF, LF or CR; a last line without
// an end counts too (boards differ there).
std::vector<std::string_view> drop_lines(std::string_view text) {
  // The lines are views into text and must not outlive it. Empty lines are kept, since values are
  // found by position.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one line end: taken as two, it would add an empty line and shift every value after
    // it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The decimal number a line begins with (after blanks); false when it
// begins with none. Held to what an int carries.
bool number(std::string_view line, std::int32_t* value) {
  line = trimmed(line);
  std::int64_t n = 0;
  std::size_t digits = 0;
  for (char c : line) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Held after each digit, so the next step computes at most 2147483647 * 10 + 9 and a long run
    // of digits cannot overflow 64 bits.
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    ++digits;
  }
  *value = static_cast<std::int32_t>(n);
  // Tells a written 0 from a line without a number, as *value is 0 for both. A minus sign is no
  // digit, so -5 counts as no number.
  return digits > 0;
}

std::int32_t number_or_zero(std::string_view line) {
  std::int32_t v = 0;
  number(line, &v);
  return v;
}

std::uint16_t level(std::string_view line) {
  std::int32_t v = number_or_zero(line);
  // The number cannot be negative here, so only the top needs a limit: 70000 becomes 65535.
  return static_cast<std::uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

bool refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// The caller's values take the first `needed` lines of the drop file `name`.
bool enough_lines(const std::vector<std::string_view>& lines, std::size_t needed,
                  std::string_view name, std::string* why) {
  if (lines.size() >= needed) return true;
  return refuse(why, std::string(name) + " has " + std::to_string(lines.size()) +
                         " lines; the caller's values take " + std::to_string(needed) +
                         " at least");
}

// EXITINFO.BBS offsets of the fields read only.
constexpr std::size_t x_baud = 0, x_name = 241, x_city = 277, x_attrib = 360, x_secure = 373,
                      x_logon = 421;

// The value of the decimal digits that begin `text` (0 when there are none),
// held to what an int can carry. No blank is skipped: the older drop files
// are read as the door always read them.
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
  std::size_t length = std::min<std::size_t>(get_u8(bytes, offset), drop_name_width);
  std::string text;
  for (std::size_t i = 0; i < drop_name_width && offset + 1 + i < bytes.size(); ++i) {
    char c = bytes[offset + 1 + i];
    if (c == '\n' || c == '\0') break;
    text += c;
  }
  if (text.size() > length) text.resize(length);
  return text;
}

}  // namespace

drop_caller read_exitinfo(std::string_view b) {
  drop_caller c;
  c.baud = get_u16(b, x_baud);  // unsigned: 38400 stays 38400
  c.comm_type = c.baud == 0 ? 0 : 1;
  c.name = drop_text_field(counted_text(b, x_name));
  c.city = drop_text_field(counted_text(b, x_city));
  c.ansi_mode = (get_u8(b, x_attrib) & 0x08) ? 1 : 0;
  c.up_f = get_u16(b, exitinfo_up_f);
  c.down_f = get_u16(b, exitinfo_down_f);
  c.up_k = get_u16(b, exitinfo_up_k);
  c.down_k = get_u16(b, exitinfo_down_k);
  c.secure = get_u16(b, x_secure);
  std::string_view logon = b.size() > x_logon ? b.substr(x_logon, 5) : std::string_view();
  c.logon_hour = leading_number(logon.substr(0, std::min<std::size_t>(2, logon.size())));
  c.logon_min = logon.size() > 3 ? leading_number(logon.substr(3, 2)) : 0;
  c.tmlimit = get_u16(b, exitinfo_tmlimit);
  return c;
}

drop_caller read_dorinfo(std::string_view text) {
  // Whole lines, each cut to its field: a line longer than its field does
  // not spill into the next value.
  std::vector<text_line> lines = split_lines(text);
  auto line = [&](std::size_t n) -> std::string_view {
    if (n == 0 || n > lines.size()) return {};
    return cut_at(lines[n - 1].body(), std::string_view("\r\n\0", 3));
  };
  drop_caller c;
  std::string_view port_line = line(4);
  // Only an explicit COM0 makes the caller local.
  const bool local = port_line.size() >= 4 && port_line[3] == '0';
  c.comm_type = local ? 0 : 1;
  c.baud = local ? 0 : leading_number(cut_at(line(5), " "));
  // Each name cleaned as every drop file's is; the blank between them
  // stays, also after an empty last name, as the caller's record has it.
  c.name = drop_text_field(cut_at(line(7), " ")) + " ";
  c.name += drop_text_field(cut_at(line(8), " "));
  if (c.name.size() > drop_name_width) c.name.resize(drop_name_width);
  c.city = drop_text_field(line(9));
  c.ansi_mode = leading_number(cut_at(line(10), " "));
  c.secure = static_cast<std::uint16_t>(leading_number(cut_at(line(11), " ")));
  c.time_left = leading_number(cut_at(line(12), " "));
  return c;
}

std::string drop_text_field(std::string_view text) {
  std::string out = without_control_bytes(text);
  std::string_view kept = trimmed(out);
  return std::string(trimmed(kept.substr(0, drop_name_width)));
}

drop_kind drop_kind_of(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  std::string name = to_upper(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (name == "EXITINFO.BBS") return drop_kind::exitinfo;
  if (name == "DOOR32.SYS") return drop_kind::door32;
  if (name == "DOOR.SYS") return drop_kind::door_sys;
  // DORINFO and .DEF fill 11 characters, so a longer name has something between them, and its
  // first dot must be the one of .DEF: DORINFO12.DEF passes, DORINFO.DEF and DORINFO1.X.DEF do
  // not.
  if (name.size() > 11 && name.rfind("DORINFO", 0) == 0 && name.substr(name.size() - 4) == ".DEF" &&
      name.find('.') == name.size() - 4) {
    return drop_kind::dorinfo;
  }
  return drop_kind::none;
}

const char* drop_kind_name(drop_kind kind) {
  switch (kind) {
    case drop_kind::exitinfo:
      return "EXITINFO.BBS";
    case drop_kind::dorinfo:
      return "DORINFO1.DEF";
    case drop_kind::door32:
      return "DOOR32.SYS";
    case drop_kind::door_sys:
      return "DOOR.SYS";
    case drop_kind::none:
      break;
  }
  return "a drop file";
}

bool read_door32(std::string_view text, drop_caller* caller, std::string* why) {
  std::vector<std::string_view> lines = drop_lines(text);
  if (!enough_lines(lines, 9, "DOOR32.SYS", why)) return false;
  drop_caller c;
  std::int32_t type = -1;
  if (!number(lines[0], &type) || type < 0 || type > 2) {
    return refuse(why, "DOOR32.SYS line 1: the comm type is not 0, 1 or 2");
  }
  c.comm_type = type;
  if (type != 0) {
    std::int32_t handle = -1;
    std::string_view line2 = trimmed(lines[1]);
    // -1: the board runs its doors on standard input and output.
    if (line2 == "-1") {
      handle = -1;
    } else if (!number(line2, &handle)) {
      return refuse(why, "DOOR32.SYS line 2: no comm or socket handle");
    }
    c.handle = handle;
    c.baud = number_or_zero(lines[2]);
    if (c.baud <= 0) c.baud = drop_default_baud;
  }
  c.name = drop_text_field(lines[5]);
  if (c.name.empty()) return refuse(why, "DOOR32.SYS line 6: the caller's name is blank");
  c.secure = level(lines[7]);
  c.time_left = number_or_zero(lines[8]);
  c.ansi_mode = lines.size() > 9 && number_or_zero(lines[9]) >= 1 ? 1 : 0;
  c.node = lines.size() > 10 ? number_or_zero(lines[10]) : 1;
  *caller = c;
  return true;
}

bool read_door_sys(std::string_view text, drop_caller* caller, std::string* why) {
  std::vector<std::string_view> lines = drop_lines(text);
  if (!enough_lines(lines, 19, "DOOR.SYS", why)) return false;
  drop_caller c;
  std::string port = to_upper(trimmed(lines[0]));
  std::int32_t com = 0;
  if (port.rfind("COM", 0) != 0 || !number(std::string_view(port).substr(3), &com)) {
    return refuse(why, "DOOR.SYS line 1: not a port such as COM1: or COM0:");
  }
  c.comm_type = com == 0 ? 0 : 1;
  c.com_port = com;
  if (com != 0) {
    c.baud = number_or_zero(lines[1]);
    if (c.baud <= 0) c.baud = drop_default_baud;
  }
  c.node = number_or_zero(lines[3]);
  c.name = drop_text_field(lines[9]);
  if (c.name.empty()) return refuse(why, "DOOR.SYS line 10: the caller's name is blank");
  c.city = drop_text_field(lines[10]);
  c.secure = level(lines[14]);
  c.time_left = number_or_zero(lines[18]);
  std::string graphics = lines.size() > 19 ? to_upper(trimmed(lines[19])) : "";
  bool ansi_in_ng = lines.size() > 38 && to_upper(trimmed(lines[38])) == "Y";
  c.ansi_mode = graphics == "GR" || (graphics == "NG" && ansi_in_ng) ? 1 : 0;
  *caller = c;
  return true;
}

}  // namespace vk
