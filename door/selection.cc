// The selection loop and the download selection: the caller names files to
// download (or announces uploads), the door finds each one through DF.CTL,
// FILES.DIL and FILES.BBS, checks it is there, estimates its time, checks
// points, time and the batch limit, asks for confirmation and keeps the
// confirmed files in the transfer list and the batch list file.
#include <algorithm>
#include <cinttypes>

#include "door/door.h"
#include "formats/control_file.h"
#include "formats/file_rec.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr std::size_t name_keys = 13;  // a typed name ends at its 13th key
constexpr std::uint8_t backspace = 8;

bool is_line_end(std::uint8_t c) { return c == '\r' || c == '\n'; }

bool one_of(std::uint8_t c, std::string_view keys) {
  return c != 0 && keys.find(static_cast<char>(c)) != std::string_view::npos;
}

// An upload name comes from the caller and becomes a path in the upload
// directory: no wildcard, separator, drive colon or control character may
// enter it. Such a key is taken back with a backspace.
bool refused_in_upload_name(std::uint8_t key) {
  return key == '*' || key == '?' || key == '\\' || key == '/' || key == ':' ||
         ((key < 32 || key == 127) && key != backspace && !is_line_end(key));
}

}  // namespace

bool Door::safe_upload_name(std::string_view file, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (file.empty()) return fail("no name");
  if (file == "." || file == "..") return fail("not a file name");
  for (char ch : file) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c < 32 || c == 127) return fail("a control character in the name");
    if (ch == '\\' || ch == '/' || ch == ':') return fail("a path in the name");
    if (ch == '?' || ch == '*') return fail("a wildcard in the name");
  }
  if (file.size() > FileSearch::target_chars) return fail("a name longer than 14 characters");
  return true;
}

// ---------------------------------------------------------------------------
// The selection loop.

void Door::selection_loop() {
  while (!transfers_.starting() && data_in != '!') {
    const int count = transfers_.size();
    // 1. The upload prompt.
    if (settings_.direction() == Direction::upload && (count > 0 || profig.blind == 1)) {
      colour(green);
      std::string line = "\n\r[S]tart Transfer, Start and [L]ogoff,";
      std::string keys = "SsLl!";
      if (count < profig.batch && !transfers_.full()) {
        keys += "Aa";
        line += " [A]nother File  [!] Abort? \r\n";
      } else {
        line += "[!] Abort?\r\n";
      }
      show(line);
      get_decision(keys);
      if (one_of(data_in, "SsLl")) transfers_.set_start(StartTransfer::requested);
      if (one_of(data_in, "Ll")) settings_.set_hangs_up(true);
      if (data_in == '!') close_out();
    }

    // 2. Ask for a file. In an upload visit the name is always typed: the
    // tagged-file list only ever offers downloads, and an upload visit that
    // skipped the name would loop asking for descriptions of nothing.
    if ((one_of(data_in, "Aa") || transfers_.size() == 0) && !transfers_.starting() &&
        !one_of(data_in, "Ss")) {
      if (tags_.state() != TagFlag::present || settings_.direction() == Direction::upload) {
        colour(yellow);
        show("\n\rEnter Filename for transfer\n\r");
        data_in = 0;
        transfer_data();
      } else {
        colour(yellow);
        show("\n\rThe following files have been tagged:\n\r");
        data_in = 0;
        extract_tagged();
      }
    }

    // 3. The upload entry, or the download confirmation.
    if (settings_.direction() == Direction::upload || search_.wildcard_ended()) {
      upload_entry();
    } else if (tags_.state() == TagFlag::offered) {
      tags_.mark_done();
    } else {
      confirm();
    }

    // 4. A full list starts the transfer.
    if (settings_.direction() == Direction::download &&
        (transfers_.size() == profig.batch || transfers_.full()))
      transfers_.set_start(StartTransfer::list_full);
  }
}

std::string Door::upload_line(std::string_view file, std::string_view description) const {
  std::string line(file);
  line += ' ';
  if (settings_.config().count_mode == 1) line += "[000] ";
  if (settings_.config().date_mode == 1) line += "+++++ ";
  line += description;
  line += '\n';
  return line;
}

void Door::upload_entry() {
  if (settings_.direction() != Direction::upload || search_.found() != Found::none ||
      transfers_.starting())
    return;
  // Only a name that was typed, and that can name nothing but a file of the
  // upload directory, becomes an upload entry.
  if (search_.typed() == 0) return;
  const std::string& file = search_.name();
  if (!safe_upload_name(file)) {
    colour(red);
    show("\n\rNot a file name: " + file + "\n\r");
    reset_colour();
    return;
  }
  if (transfers_.full()) return;
  std::string description;
  for (;;) {
    description = bookkeeping_.description();
    if (description.size() >= 10) break;
    colour(yellow);
    show("\n\rPlease enter a londer description.\n\r");
  }
  TransferEntry upload;
  upload.file = file;
  upload.type = RollType::upload;
  upload.path = upload_line(file, description);
  transfers_.add(upload);
}

// ---------------------------------------------------------------------------
// Name entry.

std::string Door::typed_name() {
  data_in = 0;
  std::string typed;
  while (!is_line_end(data_in) && typed.size() < name_keys) {
    i_module();
    if (typed.empty() && is_line_end(data_in)) break;
    std::uint8_t key = data_in;
    if (settings_.direction() == Direction::upload && refused_in_upload_name(key)) {
      // A printable key is shown and taken back; a control key is not
      // echoed at all, so there is nothing to take back.
      if (key >= 32 && key != 127) {
        echo_key(key);
        echo("\b");
      }
      continue;
    }
    echo_key(key);
    if (key == backspace) {
      if (!typed.empty()) typed.pop_back();
    } else {
      typed += static_cast<char>(key);
    }
  }
  if (!typed.empty()) typed.pop_back();  // the line end, or the 13th key
  // The name is a C string: a NUL typed into it ends it.
  return typed.substr(0, typed.find('\0'));
}

void Door::transfer_data() {
  std::string target = typed_name();
  search_.set_typed(target.size());
  search_.set_found(Found::none);
  if (target.empty()) return;

  target = to_upper(target);
  bool wildcard = false;
  if (settings_.direction() == Direction::download) {
    if (target[0] == '*') {
      target.erase(0, 1);
      wildcard = true;
    } else if (std::size_t star = target.find('*'); star != std::string::npos) {
      target.resize(star);
      wildcard = true;
    }
  }
  search_.ask(target, wildcard);
  if (settings_.direction() == Direction::upload && settings_.unwanted_list()) dont_check();
  if (search_.found() == Found::unwanted) return;
  if (transfers_.full()) return;
  show("\r\nSearching");
  file_search(transfers_.size());
}

// ---------------------------------------------------------------------------
// The directory walk.

void Door::file_search(int entry) {
  std::optional<std::string> list = files().read_file(settings_.directory_list());
  if (!list) {
    set_up_stop(
        " File Directory LIST file not found....\n",
        settings_.directory_list() + ": no control file of the file directories; the visit ends",
        3);
  }
  std::vector<control_line> lines = read_control_file(*list);
  // A wildcard search goes on into the following entries as the caller
  // takes its matches; it stops when there is no entry left for a match.
  const int taken_before = transfers_.size();
  std::size_t next = 0;
  auto searching = [&] {
    return search_.wildcard() ? !search_.wildcard_ended() : search_.found() == Found::none;
  };
  while (next < lines.size() &&
         entry + (transfers_.size() - taken_before) < TransferList::capacity && searching()) {
    search_.enter(lines[next++]);
    if (search_.wildcard()) {
      while (search_.more() && !search_.wildcard_ended() && search_.wildcard()) {
        search_data();
        if (search_.found() != Found::none && search_.wildcard()) confirm();
      }
    } else {
      search_data();
      echo(".");
    }
  }
  if (next >= lines.size()) search_.set_wildcard(false);  // the list is exhausted
  show("\n\r");
}

// ---------------------------------------------------------------------------
// The record lookup.

void Door::search_data() {
  if (settings_.direction() == Direction::download) {
    search_.next_download();
    if (!search_.offline().empty()) {
      colour(red);
      show(search_.offline() + " OFFLINE\n\r");
      reset_colour();
    }
    return;
  }
  if (search_.check_upload() != Found::listed) return;
  colour(red);
  show("\n\rFILE FOUND ON SYSTEM\n\r");
  reset_colour();
  std::string log = field_path(settings_.config().system_log);
  if (!log.empty() && log[0] != '\r') update_log(search_.key() + " Upload Rejected");
}

// ---------------------------------------------------------------------------
// The confirmation.

void Door::confirm() {
  if (settings_.config().port == 0) time_.set_left(100);
  Found found = search_.found();
  if ((found == Found::slow || found == Found::ready) && !transfers_.full()) {
    offer_download();
  } else {
    if (search_.typed() != 0) {
      colour(red);
      show("Selection not found\n\r");
      reset_colour();
    }
    data_in = 255;
  }
  next_action();
}

void Door::offer_download() {
  const int fc = transfers_.size();
  // The file found becomes the entry on offer.
  TransferEntry offer = search_.as_found(TransferEntry{});
  offer.point = search_.record().point;
  const int price = offer.point;
  const int minutes = download_minutes(offer.size, caller().baud());
  const int down_left = transfers_.minutes_left();
  const int point_total = transfers_.points();
  const int credit = account_.record().credit;
  bool points_ok = credit >= point_total + price;
  bool time_ok = minutes < down_left;
  if (!time_ok || !points_ok || fc >= profig.batch) {
    colour(red);
    if (credit < point_total + price) {
      show(strprintf("\n\rNot enough file points to download %s \n\r", offer.file.c_str()));
    }
    if (minutes >= down_left && down_left > 0) {
      show(strprintf("\n\rNot enough time left to download %s \n\r", offer.file.c_str()));
    }
    reset_colour();
    data_in = 255;
    return;
  }
  if (price == 0) show(std::string(35, ' ') + "FREE FILE\n\r");
  colour(white);
  show(strprintf("%s%s  %" PRId64 " Bytes  %d Point File  %d Minutes  %d Left  \n\r"
                 "Download this file? (Y/n)  ",
                 search_.wildcard() ? "\n\r" : "", offer.file.c_str(), offer.size, price, minutes,
                 down_left - minutes));
  std::uint8_t key = get_decision("yYnN");
  colour(yellow);
  show("\n\r");
  if (key != 'Y' && key != 'y') {
    data_in = 'A';
    return;
  }
  offer.type = RollType::download;
  console_.to_caller(key);
  if (tape_selection_stands(offer)) take_download(offer, minutes);
}

bool Door::tape_selection_stands(TransferEntry& offer) {
  if (search_.storage() != SlowStorage::tape || search_.found() != Found::slow) return true;
  transfers_.request_tape();
  bool stands = true;
  if (settings_.config().tape_enable_mode < 2) {
    stands = tape_.fetch(offer.file);
  } else {
    files().append_file("TAPE.DIL", offer.file + "\r\n");
  }
  if (stands) offer.slow_stor_type = SlowStorage::tape;
  return stands;
}

void Door::take_download(TransferEntry offer, int minutes) {
  if (search_.storage() == SlowStorage::cdrom && search_.found() != Found::ready) {
    // Through the built-in COPY: the names are only names, never
    // a command of their own.
    run_command_line("COPY " + search_.cdrom() + "\\" + offer.file + " " + search_.directory(),
                     files(), processes(), -1, false);
    offer.slow_stor_type = SlowStorage::cdrom;
  } else if (search_.storage() == SlowStorage::cdrom) {
    offer.slow_stor_type = SlowStorage::none;
  }
  // Outside programs get host paths: %3 and the batch list file.
  std::string host = runner_.host_name(search_.path());
  transfers_.add_download(offer, minutes, host);
  files().append_file("VESKALIN." + settings_.node(), host + "\r\n");
  colour(green);
  show("\n\r     Selected Downloads\n\r");
  colour(cyan);
  for (int i = 0; i < transfers_.size(); ++i) {
    const TransferEntry& e = transfers_.entry(i);
    std::string row = e.file;
    row.resize(std::max<std::size_t>(row.size(), 17), ' ');
    row += std::to_string(e.size);
    row.resize(std::max<std::size_t>(row.size(), 26), ' ');
    show(row + "bytes\n\r");
  }
  data_in = 0;
}

void Door::next_action() {
  std::string_view keys;
  const int count = transfers_.size();
  if (count >= profig.batch) {
    colour(red);
    show("\n\rLast File.....\n\r");
    colour(green);
    show("\n\r[G]oodbye  [S]tart Transfer  [!] ABORT  ");
    keys = "Gg!sS";
  } else if (count == 0) {
    colour(green);
    show("\n\r[A]nother  [!] ABORT  ");
    keys = "Aa!";
  } else {
    colour(green);
    show("\n\r[A]nother  [G]oodbye  [S]tart Transfer  [!] ABORT  ");
    keys = "AaGgSs!";
  }
  reset_colour();
  get_decision(keys);

  if (search_.wildcard() && one_of(data_in, "GgSs!")) search_.end_wildcard();
  if (!search_.wildcard() && one_of(data_in, "GgSs")) {
    transfers_.set_start(StartTransfer::requested);
  }
  if (search_.wildcard() && one_of(data_in, "Aa") && count != profig.batch) {
    show("\n\rSearch Continued....\n\r");
  }
}

// ---------------------------------------------------------------------------
// The tagged-file list.

void Door::extract_tagged() {
  data_in = 'a';
  while (tags_.more() && one_of(data_in, "aA")) {
    search_.ask(tags_.next(files(), settings_.tag_file_name(), FileSearch::target_chars), false);
    file_search(transfers_.size());
    confirm();
    if (tags_.more() && one_of(data_in, "aA")) {
      show("\r\n\r\n That's not all!!!  There's more.... \n\r");
    }
  }
  if (data_in != '!') tags_.mark_offered();
}

}  // namespace vk
