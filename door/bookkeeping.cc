// The bookings of a download and an upload, and the description entry.
#include "door/bookkeeping.h"

#include <algorithm>
#include <cinttypes>
#include <limits>

#include "door/file_search.h"
#include "formats/file_rec.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/text.h"
#include "formats/user_rec.h"

namespace vk {

namespace {

constexpr std::size_t counter_line_chars = 199;
constexpr std::size_t fname_chars = 8;
constexpr std::size_t description_keys = 160;
constexpr std::size_t screen_line_chars = 40;
constexpr std::uint8_t backspace = 8;

// Kilobytes of a file: its size in units of 1000 bytes, at least 1.
std::uint32_t kilobytes(std::int64_t size) {
  if (size < 1000) return 1;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(size / 1000, UINT32_MAX));
}

// A log named by a configuration field is configured when its first
// character is neither a line end nor the end of the text.
bool configured(std::string_view path) {
  return !path.empty() && path[0] != '\r' && path[0] != '\n';
}

// DOS text: a line feed reaches the disk as CR LF.
std::string dos_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Adds `rec` to the database at `path` (made when missing); its offset, or
// nothing when it cannot be written whole. A database that ends in a
// part-record would put the new record off its boundary, where no reader
// finds it: it takes the part-record's place instead. The whole file is held
// while its end is found.
std::optional<std::uint64_t> add_file_rec(FileSystem& files, const std::string& path,
                                          const file_rec& rec) {
  std::unique_ptr<File> dil = files.open_locked(path, OpenMode::update, 0, 0);
  if (!dil) dil = files.open_locked(path, OpenMode::append, 0, 0);  // a new database
  if (!dil) return std::nullopt;
  std::uint64_t end = dil->size();
  std::uint64_t at = end - end % file_rec_size;
  bool ok = at == end ? dil->append(encode(rec)) : dil->seek(at) && dil->write(encode(rec));
  dil->unlock(0, 0);
  if (!ok) return std::nullopt;
  return at;
}

// Marks the record `rec` at `at` deleted (an empty name), if it is still
// there as written.
void delete_file_rec(FileSystem& files, const std::string& path, std::uint64_t at,
                     const file_rec& rec) {
  std::unique_ptr<File> dil = files.open_locked(path, OpenMode::update, at, file_rec_size);
  if (!dil) return;
  if (dil->seek(at) && dil->read(file_rec_size) == encode(rec)) {
    file_rec gone = rec;
    gone.fname.clear();
    if (dil->seek(at)) dil->write(encode(gone));
  }
  dil->unlock(at, file_rec_size);
}

// Where the FILES.BBS line of the file `name` (its listing word as the
// search cut it) starts in `listing`: at `at_line`, where the search found
// it, while a line of that name still starts there; else at the first entry
// of that name, found again as the search finds entries. A tool may have
// rewritten the listing since the search, and the old offset then points
// into another line.
std::optional<std::uint64_t> line_of(File& listing, std::uint64_t at_line, std::string_view name) {
  auto names_it = [&](std::string_view line) {
    return is_entry(line) &&
           iequals(entry_name_view(line).substr(0, FileSearch::target_chars), name);
  };
  // The byte before a line is the line feed that ends the line before it.
  const std::uint64_t from = at_line == 0 ? 0 : at_line - 1;
  if (listing.seek(from)) {
    std::string text = listing.read(counter_line_chars + 1);
    std::string_view line = text;
    if (at_line > 0) line = line.substr(line.empty() || line[0] != '\n' ? line.size() : 1);
    if (names_it(line)) return at_line;
  }
  if (!listing.seek(0)) return std::nullopt;
  const std::string text = listing.read(static_cast<std::size_t>(listing.size()));
  for (const line_view& line : split_line_views(text, FileSearch::listing_line_chars)) {
    if (unfinished(line, text)) break;
    if (names_it(line.text)) return line.offset;
  }
  return std::nullopt;
}

// The download counter of the FILES.BBS line of `name` in `path` (found at
// `at_line` by the search), bumped in place. The whole listing is held, on
// the file the name leads to once the lock is granted: CNTPREP and VESKSET
// hold it while they rewrite it, and the line is looked for again in the
// file held.
void bump_download_counter(FileSystem& files, const std::string& path, std::uint64_t at_line,
                           std::string_view name) {
  std::unique_ptr<File> listing = files.open_locked(path, OpenMode::update, 0, 0);
  if (!listing) return;
  const std::optional<std::uint64_t> at_found = line_of(*listing, at_line, name);
  if (at_found && listing->seek(*at_found)) {
    at_line = *at_found;
    std::string line = listing->read(counter_line_chars);
    line = line.substr(0, line.find_first_of(std::string_view("\r\n\0", 3)));
    if (std::optional<std::size_t> at = counter_at(line)) {
      std::string digits = line.substr(*at + 1, 3);
      std::size_t p = 0;
      while (p < digits.size() && digits[p] == ' ') ++p;
      int count = 0;
      while (p < digits.size() && digits[p] >= '0' && digits[p] <= '9') {
        count = count * 10 + (digits[p++] - '0');
      }
      ++count;
      if (count < 1000) {
        std::string value = std::to_string(count);
        digits.replace(3 - value.size(), value.size(), value);
        // Only the counter's three characters change; the rest of the
        // line on disk keeps its bytes.
        listing->seek(at_line + *at + 1);
        listing->write(digits);
      }
    }
  }
  listing->unlock(0, 0);
}

// The FILES.DIL record of the file `file` being booked as a download, for
// its uploader and its price: the one at `at`, where the search found it,
// while a record of that name still starts there; else the first record of
// that name, found again as the search finds records. A sysop tool (the
// purge, VESKMOVE) may have rewritten the database since the search, and the
// old offset then holds another file's record, whose uploader would be paid
// and whose price charged. A file's record is named by the file's base name
// cut to fname_chars, as an upload names it. `point`, the price it was
// selected at, when no record has that name.
file_rec download_record(FileSystem& files, const std::string& path, std::uint64_t at,
                         std::string_view file, int point) {
  file_rec rec;
  rec.point = static_cast<std::int16_t>(point);
  const std::string name = name_part(file).substr(0, fname_chars);
  auto names_it = [&](std::string_view fname) { return !fname.empty() && iequals(fname, name); };
  std::unique_ptr<File> dil = files.open(path, OpenMode::read);
  if (!dil) return rec;
  if (dil->seek(at)) {
    const std::string bytes = dil->read(file_rec_size);
    if (bytes.size() == file_rec_size && names_it(raw_fname(bytes))) return decode_file_rec(bytes);
  }
  if (!dil->seek(0)) return rec;
  const std::string bytes = dil->read(static_cast<std::size_t>(dil->size()));
  if (std::optional<std::uint64_t> found = find_file_rec(bytes, 0, names_it)) {
    return decode_file_rec(std::string_view(bytes).substr(*found, file_rec_size));
  }
  return rec;
}

}  // namespace

void Bookkeeping::append_log(const std::string& path, const std::string& line) {
  if (!files_.append_file(path, line)) {
    std::string text = line.substr(0, line.find_last_not_of("\r\n") + 1);
    steps_.alert(path + " cannot be written" + because_not_written(files_.last_fault()) +
                 "; the line was: " + text);
  }
}

void Bookkeeping::hand_back() {
  account_.hand_back(files_, settings_.exitinfo_path(), settings_.direction());
}

std::string Bookkeeping::booking_line(const TransferEntry& entry) const {
  return strprintf("%d-%s-%d %s  %s  %s  %s %" PRId64 " bytes\r\n", settings_.date().day,
                   abr_month[std::clamp(settings_.date().month, 1, 12) - 1],
                   settings_.date().year % 100, time_.stamp().c_str(), protocol_.pname.c_str(),
                   account_.caller().name().c_str(), entry.file.c_str(), entry.size);
}

// ---------------------------------------------------------------------------
// A download.

void Bookkeeping::book_download(const TransferEntry& entry) {
  time_.mark();
  console_.show("\n\rUpdating " + entry.file + "\n\r");
  const std::string& dir = entry.path;
  const std::int64_t size = entry.size;

  bump_download_counter(files_, dir + "\\FILES.BBS", entry.bbs, entry.file);

  std::string down_log = field_path(settings_.config().down_log);
  if (!down_log.empty()) append_log(down_log, booking_line(entry));
  steps_.log(strprintf("%s %s DOWNLOADED for %" PRId64 " bytes", protocol_.pname.c_str(),
                       entry.file.c_str(), size));

  const file_rec record =
      download_record(files_, dir + "\\FILES.DIL", entry.dil, entry.file, entry.point);
  pay_uploader(files_, settings_.config().bbs_type, record.up_name, settings_.config().pay_down);

  // Only a file with a price counts in the caller's totals.
  if (record.point != 0) {
    account_.count_download(size <= 0 ? 1 : kilobytes(size));
    if (settings_.config().bbs_type == 0) hand_back();
  }

  // The caller is charged; credit never goes below 0.
  account_.book(files_, account_rules(settings_), -static_cast<std::int64_t>(record.point), 0);
}

// ---------------------------------------------------------------------------
// An upload.

bool Bookkeeping::list_upload(const TransferEntry& entry) {
  const std::string up_dir = field_path(settings_.config().up_dir);
  file_rec rec;
  rec.fname = to_upper(name_part(entry.file).substr(0, fname_chars));
  rec.up_name = account_.record().name;
  rec.point = settings_.config().file_point;
  std::optional<std::uint64_t> at = add_file_rec(files_, up_dir + "\\FILES.DIL", rec);
  if (at && files_.append_file(up_dir + "\\FILES.BBS", dos_text(entry.path))) return true;

  const FileFault why = files_.last_fault();
  // A record whose line could not be written is marked deleted in place,
  // which needs no room.
  if (at) delete_file_rec(files_, up_dir + "\\FILES.DIL", *at, rec);
  console_.colour(CallerConsole::Hue::red);
  console_.show("\n\r" + entry.file + " cannot be listed now; no points are given for it.\n\r");
  console_.reset_colour();
  steps_.alert(entry.file + " not booked: " + up_dir + (at ? "\\FILES.BBS" : "\\FILES.DIL") +
               " cannot be written" + because_not_written(why));
  steps_.log(entry.file + " not booked, the upload listing cannot be written");
  return false;
}

void Bookkeeping::book_upload(const TransferEntry& entry) {
  time_.mark();
  const std::int64_t size = entry.size;

  // The file's record and its listing line come first: an upload that
  // cannot be listed (a full disk) is not a success and earns nothing.
  if (!list_upload(entry)) return;

  console_.show("\n\r" + entry.file + " successfully received!  THANK YOU !!!\n\r");
  account_.count_upload(kilobytes(size));

  // The reward; kept in memory when the record cannot be written.
  if (!account_.book(files_, account_rules(settings_), settings_.config().pay_up, INT16_MIN))
    account_.keep_reward(settings_.config().pay_up);

  int minutes = download_minutes(size, account_.caller().baud()) * settings_.config().pay_time;
  account_.add_minutes(minutes);
  if (settings_.config().pay_time != 0) {
    console_.colour(CallerConsole::Hue::red);
    console_.show(strprintf("\n\r%d minutes have been added to your online time.\n\r", minutes));
    clock_.sleep_seconds(2);
  }
  if (settings_.config().bbs_type == 0) hand_back();

  std::string upload_log = field_path(settings_.config().upload_log);
  if (configured(upload_log)) append_log(upload_log, booking_line(entry));
  if (configured(field_path(settings_.config().system_log))) {
    steps_.log(strprintf("%s %s UPLOADED for %" PRId64 " bytes", protocol_.pname.c_str(),
                         entry.file.c_str(), size));
  }
}

// ---------------------------------------------------------------------------
// The description entry.

std::string Bookkeeping::description() {
  console_.colour(CallerConsole::Hue::white);
  console_.show("\n\r" + std::string(20, ' ') + "Enter up to 4 lines.  <CR> ends.\n\r" +
                "\n\r   Description? " + std::string(40, '-') + "<\n\r" + std::string(16, ' '));

  std::string text;         // every key stored, the last one the line end
  std::size_t on_line = 0;  // characters on the current screen line
  for (;;) {
    const std::uint8_t key = console_.wait_key();
    // A control key other than the editing keys is neither shown nor
    // stored: the listing every later caller reads must not carry a
    // caller's ESC sequences or bells, a ^Z ends the file for DOS readers,
    // and a NUL would end the description where it stands.
    if (is_control_byte(key) && key != backspace && key != '\r' && key != '\n') continue;
    console_.echo_key(key);
    if (key == backspace) {
      if (on_line > 0) {
        text.pop_back();
        --on_line;
      }
      continue;
    }
    text += static_cast<char>(key);
    if (key == '\r' || key == '\n' || text.size() >= description_keys) break;
    ++on_line;
    if (on_line < screen_line_chars) continue;

    // Word wrap: the word being typed moves to a new screen line; the
    // stored text stays one line. The search for its start stays on the
    // current screen line, which is all that can be taken back on screen.
    std::string_view line = std::string_view(text).substr(text.size() - on_line);
    std::size_t space = line.find_last_of(' ');
    std::string_view partial =
        space == std::string_view::npos ? line.substr(1) : line.substr(space + 1);
    std::string redo;
    for (std::size_t n = 0; n <= partial.size(); ++n) redo += "\b \b";
    redo += "\n\r" + std::string(16, ' ');
    redo += partial;
    console_.echo(redo);
    on_line = partial.size();
  }
  text.pop_back();  // the line end, or the 160th key
  return text;
}

}  // namespace vk
