// The transfer log's lines read, and every entry of the transfer list
// settled and booked by its kind.
#include "door/outcome.h"

#include <algorithm>

#include "door/selection.h"
#include "formats/dontwant.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr std::size_t log_words = 12;
constexpr std::size_t name_chars = 14;

// The files a file directory keeps about itself. A caller's file of such a
// name is never an upload: booked, the directory's own listing would be
// paid for as the caller's (an announced FILES.ZIP that never came matches
// FILES.BBS), and removed as an empty or duplicate upload, it would be gone.
bool directorys_own_file(std::string_view name) {
  for (std::string_view own : {"FILES.BBS", "FILES.DIL", "FILES.BAK", "DIL.BAK"})
    if (iequals(name, own)) return true;
  return false;
}

// A log line's words, split at blanks: a run of blanks between two words
// counts once, and a line that begins with a blank has an empty first word.
// Words are kept whole (a host path easily passes the 79 characters a DOS
// protocol wrote), and words after the twelfth are not used.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < log_words) {
    std::size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    words.emplace_back(line.substr(i, end - i));
    i = end;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
  }
  return words;
}

// The leading decimal digits of a word, held to what a long can carry.
std::int64_t leading_number(std::string_view word) {
  std::int64_t n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') break;
    n = std::min<std::int64_t>(n * 10 + (c - '0'), INT32_MAX);
  }
  return n;
}

bool failure_letter(char c) {
  c = to_upper(c);
  return c == 'U' || c == 'E' || c == 'L';
}

}  // namespace

// ---------------------------------------------------------------------------
// Log reading.

void Outcome::settle(std::string_view lines, int readback) {
  // The entries a line reported on.
  std::array<bool, TransferList::capacity> reported{};
  const int chosen = transfers_.size();
  // Lines are taken whole, however long: word 11 is a host path here, and a
  // line cut after its 119th character would give the path cut short and a
  // rest read as a line of its own, two false reports for one file.
  for (const text_line& line : split_lines(lines)) {
    if (!line.has_line_end) break;  // only whole lines of this visit are read
    std::string_view body = line.body();
    if (body.size() <= 5) continue;
    if (int entry = take_log_line(body); entry >= 0) reported[entry] = true;
  }

  // A file the log says nothing about counts as moved only when the program
  // ended well: after a failure (a caller who hung up, a program that could
  // not be started) it may have gone partly or not at all.
  if (readback != 0) {
    for (int i = 0; i < chosen; ++i) {
      const TransferEntry& e = transfers_.entry(i);
      if (reported[i] || (e.type != RollType::download && e.type != RollType::upload)) continue;
      transfers_.mark_failed(i, e.type == RollType::download ? Flow::sent : Flow::received);
      log(e.file + " not booked: no log line, and the protocol ended with error " +
          std::to_string(readback));
    }
  }
  check_all();
}

int Outcome::take_log_line(std::string_view body) {
  std::vector<std::string> words = split_words(body);
  words.resize(log_words);
  const std::string& status = words[0];
  std::string path_word = to_upper(words[10]);
  std::int64_t size = leading_number(words[1]);

  bool failed = !status.empty() && failure_letter(status[0]);
  if (failed) {
    log("Transfer of " + path_word + " ended in error type \"" + status + "\"");
  }
  bool sent = static_cast<std::uint8_t>(body[0]) > 96;
  if (failed && !sent) remove_failed_upload(status, path_word);

  // The path is upper-cased, and so is each entry's name before it is
  // looked for there: a file listed in lower case would otherwise never
  // meet its own line, so a failed transfer would be booked as sent and a
  // good one booked twice, once more as a file nobody selected.
  for (int i = 0; i < transfers_.size(); ++i) {
    const std::string& file = transfers_.entry(i).file;
    if (!file.empty() && path_word.find(to_upper(file)) != std::string::npos) {
      if (failed) transfers_.mark_failed(i, sent ? Flow::sent : Flow::received);
      return i;
    }
  }
  if (!failed) add_unlisted(path_word, size, sent);
  return -1;
}

void Outcome::add_unlisted(const std::string& path_word, std::int64_t size, bool sent) {
  // The file name is what follows the path's last separator; a host path
  // uses '/'.
  std::size_t slash = path_word.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path_word : path_word.substr(slash + 1);
  if (file.empty()) return;  // the line names no file
  if (transfers_.full()) {
    log(file + " not booked: the transfer list is full");
    return;
  }
  std::string why;
  if (!sent && !safe_upload_name(file, &why)) {
    // A received name comes from the caller's side; one that could name
    // a file outside the upload directory is never used as a path.
    log("Unknown UPLOAD not booked, " + why + " - " + file);
    return;
  }
  TransferEntry unlisted;
  unlisted.file = file.substr(0, name_chars);
  unlisted.size = size;
  unlisted.type = sent ? RollType::unknown_sent : RollType::unknown_received;
  transfers_.add(unlisted);
}

void Outcome::remove_failed_upload(std::string_view status, std::string_view path_word) {
  // E and L say the transfer broke off, so what came of the file is partial;
  // any other failure letter (U: skipped) says nothing of it came. Only a
  // file of the upload directory itself is removed: the path is the
  // caller's doing in part, and may lead anywhere else.
  char letter = to_upper(status[0]);
  if (letter != 'E' && letter != 'L') return;
  std::size_t slash = path_word.find_last_of("\\/");
  if (slash == std::string_view::npos) return;
  std::string file(path_word.substr(slash + 1));
  std::string_view dir = path_word.substr(0, slash);
  std::string up_dir = field_path(settings_.config().up_dir);
  std::optional<std::string> up_host = files_.host_path(up_dir);
  bool in_upload_dir = iequals(dir, up_dir) || (up_host && iequals(dir, *up_host));
  if (!in_upload_dir || !safe_upload_name(file)) return;
  // The directory's own entry: a link planted under the name goes itself,
  // never the file it leads to.
  DirEntry partial = files_.entry(up_dir, file);
  if (partial.type != DirEntry::Type::file && partial.type != DirEntry::Type::link) return;
  if (!files_.remove_entry(up_dir, partial.name)) return;
  log("Partial upload " + file + " removed");
}

// ---------------------------------------------------------------------------
// Reconciliation.

void Outcome::check_all() {
  const int count = transfers_.size();
  const Direction saved_direction = settings_.direction();
  console_.show("\n\r\n\r\n\r\n\r\n\r\n\r");
  std::string up_dir = field_path(settings_.config().up_dir);

  for (int i = 0; i < count; ++i) {
    const RollType type = transfers_.entry(i).type;
    if (settings_.hangs_up() && type == RollType::unknown_received && console_.carrier()) {
      // A file came in that needs a description: the caller is called
      // back to the screen and the visit returns to the board afterwards.
      settings_.set_hangs_up(false);
      for (int b = 0; b < 6; ++b) console_.show("\a");
    }
    switch (type) {
      case RollType::unknown_sent:
        settle_unknown_download(i);
        break;
      case RollType::unknown_received:
        settle_unknown_upload(i, up_dir);
        break;
      case RollType::download:
        settings_.set_direction(Direction::download);
        bookkeeping_.book_download(transfers_.entry(i));
        break;
      case RollType::upload:
        settle_announced_upload(i, up_dir);
        break;
      default:
        break;  // a failure: it is in the system log already
    }
    settings_.set_direction(saved_direction);
  }
  settings_.set_direction(saved_direction);
}

void Outcome::settle_unknown_download(int i) {
  const std::string file = transfers_.entry(i).file;
  settings_.set_direction(Direction::download);
  log("Unknown DOWNLOAD identified - " + file);
  console_.show("\n\rUpdating " + file + "\n\r");
  // An exact search over every directory, whatever an earlier
  // wildcard search left behind.
  search_.ask(file, false);
  steps_.search_directories(i);
  if (search_.found() == Found::ready) {
    transfers_.replace(i, search_.as_found(transfers_.entry(i)));
    bookkeeping_.book_download(transfers_.entry(i));
  }
  search_.set_found(Found::none);
}

void Outcome::settle_unknown_upload(int i, const std::string& up_dir) {
  const std::string file = transfers_.entry(i).file;
  settings_.set_direction(Direction::upload);
  log("Unknown UPLOAD received - " + file);
  if (protocol_.blind == 0) {
    log("Blind uploading disabled this protocol");
    return;
  }
  // Only what is really there, in the upload directory itself, is
  // an upload: the log's word alone is not.
  DirEntry got = files_.entry(up_dir, file);
  if (!received_file(up_dir, got, file, true)) return;
  TransferEntry upload = transfers_.entry(i);
  upload.size = static_cast<std::int64_t>(got.size);
  transfers_.replace(i, upload);
  console_.show("\n\rAdding " + file + " to the system.\n\r");
  search_.ask(file, false);
  check_unwanted();
  steps_.search_directories(i);
  if (search_.found() == Found::listed) {
    // Already listed elsewhere: the copy that came in goes, unless
    // the listing is the upload directory's own.
    if (!iequals(search_.directory(), up_dir)) files_.remove_entry(up_dir, got.name);
  } else if (search_.found() == Found::none) {
    describe_unannounced(i);
    bookkeeping_.book_upload(transfers_.entry(i));
  }
  search_.set_found(Found::none);
}

void Outcome::settle_announced_upload(int i, const std::string& up_dir) {
  const std::string file = transfers_.entry(i).file;
  settings_.set_direction(Direction::upload);
  std::vector<FoundFile> arrived = files_.find(up_dir + "\\" + name_part(file) + ".*");
  if (arrived.empty()) {
    log(file + " NOT RECEIVED using " + protocol_.pname + " protocol");
    console_.show("\n\r " + file + " not received !!!\n\r");
    return;
  }
  // The announced name itself when it came, else the first file of
  // that base name (FOO.ARJ for an announced FOO.ZIP). Each is taken
  // as the upload directory's own entry: a link there is no upload.
  std::stable_partition(arrived.begin(), arrived.end(),
                        [&](const FoundFile& f) { return iequals(f.name, file); });
  DirEntry got;
  for (const FoundFile& f : arrived) {
    DirEntry e = files_.entry(up_dir, f.name);
    if (e.type == DirEntry::Type::file && !directorys_own_file(e.name)) {
      got = e;
      break;
    }
    received_file(up_dir, e, f.name, true);
  }
  if (got.type != DirEntry::Type::file) {
    log(file + " NOT RECEIVED using " + protocol_.pname + " protocol");
    console_.show("\n\r " + file + " not received !!!\n\r");
  } else if (got.size > 0) {
    TransferEntry upload = transfers_.entry(i);
    upload.size = static_cast<std::int64_t>(got.size);
    transfers_.replace(i, upload);
    bookkeeping_.book_upload(upload);
  } else {
    files_.remove_entry(up_dir, got.name);
  }
}

bool Outcome::received_file(const std::string& dir, const DirEntry& got, std::string_view file,
                            bool may_remove) {
  std::string why;
  bool remove = false;
  switch (got.type) {
    case DirEntry::Type::file:
      if (directorys_own_file(got.name)) {
        why = " is the directory's own file, not an upload";
        break;
      }
      if (got.size > 0) return true;
      why = " is empty, not booked";
      remove = true;
      break;
    case DirEntry::Type::link:
      // Never followed: it could lead to a listed file elsewhere, which a
      // duplicate's delete would then take.
      why = " is a link, not an upload";
      remove = true;
      break;
    case DirEntry::Type::other:
      why = " is not an ordinary file, not booked";
      break;
    case DirEntry::Type::none:
      why = " is not in " + dir + ", not booked";
      break;
  }
  if (remove && may_remove && files_.remove_entry(dir, got.name)) why += ": removed";
  log(std::string(file) + why);
  return false;
}

void Outcome::describe_unannounced(int i) {
  if (settings_.config().port != 0 && link_) {
    for (int n = 0; n < 5; ++n) {
      link_->purge_input();
      clock_.sleep_ms(200);
    }
    console_.forget_key_begun();
  }
  TransferEntry upload = transfers_.entry(i);
  console_.show("Please describe " + upload.file + "\n\r");
  std::string description;
  if (account_.caller().baud() != 0 && !console_.carrier()) {
    log("Carrier dropped, no description entered for " + upload.file);
    description = "No description given at upload time";
  } else {
    for (;;) {
      description = bookkeeping_.description();
      if (description.size() >= 10) break;
      console_.show("\n\r\n\rPlease enter a longer description.\n\r\n\r");
    }
  }
  upload.path = upload_line(settings_.config(), upload.file, description);
  transfers_.replace(i, upload);
}

// ---------------------------------------------------------------------------
// The unwanted-name check.

void Outcome::check_unwanted() {
  std::string list = field_path(settings_.config().dontwant);
  std::optional<std::string> text = files_.read_file(list);
  if (!text) {
    log(list + " file not found");
    search_.set_found(Found::none);
    return;
  }
  std::string name = to_upper(search_.name());
  if (!is_unwanted(read_dontwant(*text), name)) {
    search_.set_found(Found::none);
    return;
  }
  search_.set_found(Found::unwanted);
  log(name + " on \"DON'T WANT\" list, UPLOAD rejected");
  console_.colour(CallerConsole::Hue::red);
  console_.show("\n\rFile not desired.  Please consult upload rules.\n\r");
  console_.reset_colour();
}

}  // namespace vk
