#include "utilities/cntprep.h"

#include <array>
#include <optional>

#include "editor/dos_output.h"
#include "formats/control_file.h"
#include "formats/files_bbs.h"

namespace vk {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// How an entry line gets its counter: the line's bytes before `cut`, then
// the counter " [ddd] ", then its bytes from `resume` on. Whatever follows
// the line's text (its line end, or what a CR or NUL inside it hides from
// the rules) lies after `resume` and is written back unchanged, so no byte
// is lost.
struct CounterEdit {
  std::size_t cut = 0;
  std::size_t resume = 0;
  std::array<char, 7> counter = {' ', '[', '0', '0', '0', ']', ' '};
  std::string_view counter_text() const { return {counter.data(), counter.size()}; }
};

// The edit for one line; none for a line that stays as it is. The rules look
// at the line's text only, which ends where the listing's other readers end
// it: at the first CR, LF or NUL.
std::optional<CounterEdit> counter_edit(std::string_view line, const line_marks& marks) {
  if (!is_entry(line) || counter_at(line, marks)) return std::nullopt;
  const std::size_t text_end = marks.text_end;
  const std::size_t name_end = std::min(marks.first_blank, text_end);
  std::size_t desc = name_end;
  while (desc < text_end && line[desc] == ' ') ++desc;

  CounterEdit edit;
  edit.cut = name_end;
  edit.resume = desc;
  const std::size_t open = marks.first_open;
  if (open == desc && desc + 1 < text_end && digit(line[desc + 1])) {
    // A one- or two-digit counter right after the name is widened: [7] to
    // [007], [42] to [042]. The blanks after it go; the counter brings one.
    std::size_t close = 0;
    if (desc + 2 < text_end && line[desc + 2] == ']')
      close = 2;
    else if (desc + 3 < text_end && digit(line[desc + 2]) && line[desc + 3] == ']')
      close = 3;
    if (close != 0) {
      for (std::size_t k = 1; k < close; ++k) edit.counter[5 - close + k] = line[desc + k];
      edit.resume = desc + close + 1;
      while (edit.resume < text_end && line[edit.resume] == ' ') ++edit.resume;
      return edit;
    }
  }
  // A three-character counter right after the name, in a line whose first
  // '[' lies in the name itself, is a counter all the same: the line is left
  // as it is, so a second run changes nothing.
  if (open < name_end && desc + 4 < text_end && line[desc] == '[' && line[desc + 4] == ']')
    return std::nullopt;
  // No counter: one is put in after the name. An entry with no blank after
  // its name gets one too, and a '[' that opens no counter (one in the
  // description, or a name-like text in brackets) stays where it is, with
  // every character around it.
  return edit;
}

}  // namespace

std::string add_counter(std::string_view line) {
  std::optional<CounterEdit> edit = counter_edit(line, mark_line(line));
  if (!edit) return std::string(line);
  std::string out(line.substr(0, edit->cut));
  return (out += edit->counter_text()) += line.substr(edit->resume);
}

std::string add_counters(std::string_view listing) {
  std::string out;
  add_counters(listing, out);
  return out;
}

// The listing is copied in runs of unchanged bytes, broken only where a
// counter goes in: a line costs the searches that mark it, and one copy of
// its bytes with its neighbours'.
void add_counters(std::string_view listing, std::string& out) {
  const std::size_t eof = std::min(listing.find('\x1A'), listing.size());
  out.clear();
  // Room for a counter in every line of 56 characters or more spares the
  // string its growing steps on most listings.
  out.reserve(listing.size() + listing.size() / 8);
  std::size_t copied = 0;  // listing[0, copied) is in `out`
  std::size_t at = 0;
  while (at < eof) {
    // A line ends after its LF.
    const std::string_view rest = listing.substr(at, eof - at);
    const line_marks marks = mark_line(rest);
    const std::size_t size = marks.first_lf < rest.size() ? marks.first_lf + 1 : rest.size();
    if (std::optional<CounterEdit> edit = counter_edit(rest.substr(0, size), marks)) {
      out.append(listing, copied, at + edit->cut - copied);
      out += edit->counter_text();
      copied = at + edit->resume;
    }
    at += size;
  }
  out.append(listing, copied);
}

int Cntprep::main() {
  print_now(con,
            "\n\n\n\n\n\n             FILE COUNT Utility 1.0  for VESKALIN\n"
            "\n      Gives every FILES.BBS entry a download counter\n"
            "\n      Sysop tools for VESKALIN\n\n\n\n");
  if (title_pause) clock.sleep_seconds(2);

  std::optional<std::string> list = fs.read_file("DF.CTL");
  if (!list) {
    const FileFault why = fs.last_fault();
    print_and_wait(con, clock,
                   not_there(why) ? " DF.CTL file not found....\n"
                                  : " DF.CTL cannot be read" + because(why) + "....\n",
                   3);
    return 1;
  }
  for (const control_line& line : read_control_file(*list)) {
    source_path = line.path;
    fs.work_in(source_path);
    const int code = action();
    if (code) {
      fs.work_in("");
      return code;
    }
  }
  fs.work_in("");
  return 0;
}

int Cntprep::action() {
  const std::string bbs = source_path + "\\FILES.BBS", bak = source_path + "\\FILES.BAK";
  // The listing is held from its reading to its replacement: a node's
  // upload line or counter written meanwhile would be lost with the old
  // file. The node waits, then writes into the new listing.
  std::unique_ptr<File> held = fs.open_locked(bbs, OpenMode::update, 0, 0);
  // It is read where it lies, through the held descriptor (the lock keeps
  // other nodes from cutting it shorter meanwhile).
  std::optional<std::string_view> old;
  std::optional<std::string> read;
  if (held) old = held->view();
  if (!old && (read = fs.read_file(bbs))) old = *read;
  if (!old) {
    // A directory without a listing has nothing to prepare; no FILES.BAK is
    // made for it.
    if (!fs.exists(bbs)) return 0;
    print_and_wait(con, clock, " " + bbs + " cannot be read....\n", 3);
    return 0;
  }
  // FILES.BAK is the listing exactly as it was; it and the new FILES.BBS are
  // each replaced whole, so a run stopped at any moment leaves FILES.BBS as
  // it was or as rewritten, with its back-up beside it. A listing that
  // needs no counter is not written again; its back-up is made all the same.
  // The run rewrites every listing of the file base, so it does not wait for
  // the disk after each one (see FileSystem::Flush).
  add_counters(*old, fresh);
  constexpr FileSystem::Flush flush = FileSystem::Flush::by_system;
  FileSystem::BackupResult result = FileSystem::BackupResult::done;
  if (fresh == *old)
    result = fs.replace_file(bak, *old, flush) ? result : FileSystem::BackupResult::no_backup;
  else
    result = fs.replace_with_backup(bbs, bak, fresh, flush);
  if (result == FileSystem::BackupResult::no_backup) {
    print_and_wait(con, clock, "/n/n FILES.BAK File Not Found!!!!\n", 3);
    return 3;
  }
  if (result == FileSystem::BackupResult::not_replaced ||
      result == FileSystem::BackupResult::not_written) {
    print_and_wait(con, clock,
                   " " + bbs + " cannot be written" + because(fs.last_fault()) + "....\n", 3);
    return 3;
  }
  return 0;
}

}  // namespace vk
