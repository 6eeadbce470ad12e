#include "utilities/cntprep.h"

#include <optional>

#include "formats/control_file.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "utilities/dos_output.h"

namespace vk {

namespace {
bool digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}
}  // namespace

// The rules look at the line's text; whatever follows that text is written
// back after it unchanged, so no byte of the line is lost.
std::string add_counter(std::string_view line) {
  std::string out;
  append_counter(line, out);
  return out;
}

void append_counter(std::string_view line, std::string& out) {
  if (!is_entry(line) || counter_at(line)) {
    out += line;
    return;
  }

  // The text ends where the listing's other readers end it: at the first
  // CR, LF or NUL (a CR inside a line ends it for them too).
  std::size_t end = 0;
  while (end < line.size() && line[end] != '\r' && line[end] != '\n' && line[end] != '\0') ++end;
  std::string_view text = line.substr(0, end);
  std::string_view after = line.substr(end);

  std::size_t name_end = std::min(text.find(' '), text.size());
  std::size_t desc = text.find_first_not_of(' ', name_end);
  if (desc == std::string_view::npos) desc = text.size();
  std::string_view name = text.substr(0, name_end);
  std::string_view rest = text.substr(desc);

  std::size_t open = text.find('[');
  if (open == desc) {
    // A one- or two-digit counter right after the name is widened: [7] to
    // [007], [42] to [042].
    std::size_t close = rest.find(']');
    if ((close == 2 || close == 3) && digits(rest.substr(1, close - 1))) {
      std::string counter = " [000] ";
      counter.replace(5 - (close - 1), close - 1, rest.substr(1, close - 1));
      rest = rest.substr(close + 1);
      rest = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
      ((out += name) += counter) += rest;
      out += after;
      return;
    }
  }
  // A three-character counter right after the name, in a line whose first
  // '[' lies in the name itself, is a counter all the same: the line is left
  // as it is, so a second run changes nothing.
  if (open < name_end && rest.size() >= 5 && rest[0] == '[' && rest[4] == ']') {
    out += line;
    return;
  }
  // No counter: one is put in after the name. An entry with no blank after
  // its name gets one too, and a '[' that opens no counter (one in the
  // description, or a name-like text in brackets) stays where it is, with
  // every character around it.
  ((out += name) += " [000] ") += rest;
  out += after;
}

std::string add_counters(std::string_view listing) {
  std::string out;
  add_counters(listing, out);
  return out;
}

void add_counters(std::string_view listing, std::string& out) {
  std::size_t eof = std::min(listing.find('\x1A'), listing.size());
  out.clear();
  // Room for a counter in every line of 64 characters or more spares the
  // string its growing steps on most listings.
  out.reserve(listing.size() + listing.size() / 8);
  for (const line_view& line : split_line_views(listing.substr(0, eof)))
    append_counter(line.text, out);
  out += listing.substr(eof);
}

int Cntprep::main() {
  print(con, "\n\n\n\n\n\n             FILE COUNT Utility 1.0  for VESKALIN\n"
             "\n      Gives every FILES.BBS entry a download counter\n"
             "\n      Sysop tools for VESKALIN\n\n\n\n");
  con.refresh();
  clock.sleep_seconds(2);

  std::optional<std::string> list = fs.read_file("DF.CTL");
  if (!list) {
    print(con, " DF.CTL file not found....\n");
    con.refresh();
    clock.sleep_seconds(3);
    return 1;
  }
  for (const control_line& line : read_control_file(*list)) {
    source_path = line.path;
    if (int code = action()) return code;
  }
  return 0;
}

int Cntprep::action() {
  const std::string bbs = source_path + "\\FILES.BBS", bak = source_path + "\\FILES.BAK";
  std::optional<std::string> old = fs.read_file(bbs);
  if (!old) {
    // A directory without a listing has nothing to prepare; no FILES.BAK is
    // made for it.
    if (!fs.exists(bbs)) return 0;
    print(con, " " + bbs + " cannot be read....\n");
    con.refresh();
    clock.sleep_seconds(3);
    return 0;
  }
  // FILES.BAK is the listing exactly as it was; it and the new FILES.BBS are
  // each replaced whole, so a run stopped at any moment leaves FILES.BBS as
  // it was or as rewritten, with its back-up beside it. A listing that
  // needs no counter is not written again; its back-up is made all the same.
  add_counters(*old, fresh);
  FileSystem::BackupResult result = FileSystem::BackupResult::done;
  if (fresh == *old)
    result = fs.replace_file(bak, *old) ? result : FileSystem::BackupResult::no_backup;
  else
    result = fs.replace_with_backup(bbs, bak, fresh);
  if (result == FileSystem::BackupResult::no_backup) {
    print(con, "/n/n FILES.BAK File Not Found!!!!\n");
    con.refresh();
    clock.sleep_seconds(3);
    return 3;
  }
  if (result == FileSystem::BackupResult::not_replaced) {
    print(con, " " + bbs + " cannot be written....\n");
    con.refresh();
    clock.sleep_seconds(3);
    return 3;
  }
  return 0;
}

}  // namespace vk
