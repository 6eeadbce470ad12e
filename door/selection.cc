// The selection loop and the download selection: the loop's steps, the
// name entry, the directory walk, the offer and the next-action prompt.
#include "door/selection.h"

#include <algorithm>
#include <cinttypes>

#include "formats/control_file.h"
#include "formats/file_rec.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/text.h"

namespace vk {

namespace {

using Hue = CallerConsole::Hue;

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

bool safe_upload_name(std::string_view file, std::string* why) {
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

bool Selection::run() {
  while (!transfers_.starting() && key_ != '!') {
    const int count = transfers_.size();
    // 1. The upload prompt.
    if (settings_.direction() == Direction::upload && (count > 0 || protocol_.blind == 1)) {
      console_.colour(Hue::green);
      std::string line = "\n\r[S]tart Transfer, Start and [L]ogoff,";
      std::string keys = "SsLl!";
      if (count < protocol_.batch && !transfers_.full()) {
        keys += "Aa";
        line += " [A]nother File  [!] Abort? \r\n";
      } else {
        line += "[!] Abort?\r\n";
      }
      console_.show(line);
      decision(keys);
      if (one_of(key_, "SsLl")) transfers_.set_start(StartTransfer::requested);
      if (one_of(key_, "Ll")) settings_.set_hangs_up(true);
      if (key_ == '!') visit_.abort_visit();
    }

    // 2. Ask for a file. In an upload visit the name is always typed: the
    // tagged-file list only ever offers downloads, and an upload visit that
    // skipped the name would loop asking for descriptions of nothing.
    if ((one_of(key_, "Aa") || transfers_.size() == 0) && !transfers_.starting() &&
        !one_of(key_, "Ss")) {
      if (tags_.state() != TagFlag::present || settings_.direction() == Direction::upload) {
        console_.colour(Hue::yellow);
        console_.show("\n\rEnter Filename for transfer\n\r");
        key_ = 0;
        transfer_data();
      } else {
        console_.colour(Hue::yellow);
        console_.show("\n\rThe following files have been tagged:\n\r");
        key_ = 0;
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
        (transfers_.size() == protocol_.batch || transfers_.full()))
      transfers_.set_start(StartTransfer::list_full);
  }
  return transfers_.starting() && key_ != '!';
}

std::string upload_line(const config_rec& config, std::string_view file,
                        std::string_view description) {
  std::string line(file);
  line += ' ';
  if (config.count_mode == 1) line += "[000] ";
  if (config.date_mode == 1) line += "+++++ ";
  line += description;
  line += '\n';
  return line;
}

void Selection::upload_entry() {
  if (settings_.direction() != Direction::upload || search_.found() != Found::none ||
      transfers_.starting())
    return;
  // Only a name that was typed, and that can name nothing but a file of the
  // upload directory, becomes an upload entry.
  if (search_.typed() == 0) return;
  const std::string& file = search_.name();
  if (!safe_upload_name(file)) {
    console_.colour(Hue::red);
    console_.show("\n\rNot a file name: " + file + "\n\r");
    console_.reset_colour();
    return;
  }
  if (transfers_.full()) return;
  std::string description;
  for (;;) {
    description = bookkeeping_.description();
    if (description.size() >= 10) break;
    console_.colour(Hue::yellow);
    console_.show("\n\rPlease enter a londer description.\n\r");
  }
  TransferEntry upload;
  upload.file = file;
  upload.type = RollType::upload;
  upload.path = upload_line(settings_.config(), file, description);
  transfers_.add(upload);
}

// ---------------------------------------------------------------------------
// Name entry.

std::uint8_t Selection::wait_key() {
  key_ = console_.wait_key();
  return key_;
}

std::uint8_t Selection::decision(std::string_view keys) {
  key_ = console_.decision(keys);
  return key_;
}

std::string Selection::typed_name() {
  key_ = 0;
  std::string typed;
  while (!is_line_end(key_) && typed.size() < name_keys) {
    wait_key();
    if (typed.empty() && is_line_end(key_)) break;
    std::uint8_t key = key_;
    if (settings_.direction() == Direction::upload && refused_in_upload_name(key)) {
      // A printable key is shown and taken back; a control key is not
      // echoed at all, so there is nothing to take back.
      if (key >= 32 && key != 127) {
        console_.echo_key(key);
        console_.echo("\b");
      }
      continue;
    }
    console_.echo_key(key);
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

void Selection::transfer_data() {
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
  if (settings_.direction() == Direction::upload && settings_.unwanted_list())
    outcome_.check_unwanted();
  if (search_.found() == Found::unwanted) return;
  if (transfers_.full()) return;
  console_.show("\r\nSearching");
  file_search(transfers_.size());
}

// ---------------------------------------------------------------------------
// The directory walk.

void Selection::file_search(int entry) {
  std::optional<std::string> list = files_.read_file(settings_.directory_list());
  if (!list) {
    visit_.stop_for_set_up(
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
      console_.echo(".");
    }
  }
  if (next >= lines.size()) search_.set_wildcard(false);  // the list is exhausted
  console_.show("\n\r");
}

// ---------------------------------------------------------------------------
// The record lookup.

void Selection::search_data() {
  if (settings_.direction() == Direction::download) {
    search_.next_download();
    if (!search_.offline().empty()) {
      console_.colour(Hue::red);
      console_.show(search_.offline() + " OFFLINE\n\r");
      console_.reset_colour();
    }
    return;
  }
  if (search_.check_upload() != Found::listed) return;
  console_.colour(Hue::red);
  console_.show("\n\rFILE FOUND ON SYSTEM\n\r");
  console_.reset_colour();
  std::string log = field_path(settings_.config().system_log);
  if (!log.empty() && log[0] != '\r') visit_.log(search_.key() + " Upload Rejected");
}

// ---------------------------------------------------------------------------
// The confirmation.

void Selection::confirm() {
  if (settings_.config().port == 0) time_.set_left(100);
  Found found = search_.found();
  if ((found == Found::slow || found == Found::ready) && !transfers_.full()) {
    offer_download();
  } else {
    if (search_.typed() != 0) {
      console_.colour(Hue::red);
      console_.show("Selection not found\n\r");
      console_.reset_colour();
    }
    key_ = 255;
  }
  next_action();
}

void Selection::offer_download() {
  const int fc = transfers_.size();
  // The file found becomes the entry on offer.
  TransferEntry offer = search_.as_found(TransferEntry{});
  offer.point = search_.record().point;
  const int price = offer.point;
  const int minutes = download_minutes(offer.size, account_.caller().baud());
  const int down_left = transfers_.minutes_left();
  const int point_total = transfers_.points();
  const int credit = account_.record().credit;
  bool points_ok = credit >= point_total + price;
  bool time_ok = minutes < down_left;
  if (!time_ok || !points_ok || fc >= protocol_.batch) {
    console_.colour(Hue::red);
    if (credit < point_total + price) {
      console_.show(
          strprintf("\n\rNot enough file points to download %s \n\r", offer.file.c_str()));
    }
    if (minutes >= down_left && down_left > 0) {
      console_.show(strprintf("\n\rNot enough time left to download %s \n\r", offer.file.c_str()));
    }
    console_.reset_colour();
    key_ = 255;
    return;
  }
  if (price == 0) console_.show(std::string(35, ' ') + "FREE FILE\n\r");
  console_.colour(Hue::white);
  console_.show(strprintf("%s%s  %" PRId64 " Bytes  %d Point File  %d Minutes  %d Left  \n\r"
                          "Download this file? (Y/n)  ",
                          search_.wildcard() ? "\n\r" : "", offer.file.c_str(), offer.size, price,
                          minutes, down_left - minutes));
  std::uint8_t key = decision("yYnN");
  console_.colour(Hue::yellow);
  console_.show("\n\r");
  if (key != 'Y' && key != 'y') {
    key_ = 'A';
    return;
  }
  offer.type = RollType::download;
  console_.to_caller(key);
  if (tape_selection_stands(offer)) take_download(offer, minutes);
}

bool Selection::tape_selection_stands(TransferEntry& offer) {
  if (search_.storage() != SlowStorage::tape || search_.found() != Found::slow) return true;
  transfers_.request_tape();
  bool stands = true;
  if (settings_.config().tape_enable_mode < 2) {
    stands = tape_.fetch(offer.file);
  } else {
    files_.append_file("TAPE.DIL", offer.file + "\r\n");
  }
  if (stands) offer.slow_stor_type = SlowStorage::tape;
  return stands;
}

void Selection::take_download(TransferEntry offer, int minutes) {
  if (search_.storage() == SlowStorage::cdrom && search_.found() != Found::ready) {
    // Through the built-in COPY: the names are only names, never
    // a command of their own.
    run_command_line("COPY " + search_.cdrom() + "\\" + offer.file + " " + search_.directory(),
                     files_, processes_, -1, false);
    offer.slow_stor_type = SlowStorage::cdrom;
  } else if (search_.storage() == SlowStorage::cdrom) {
    offer.slow_stor_type = SlowStorage::none;
  }
  // Outside programs get host paths: %3 and the batch list file.
  std::string host = runner_.host_name(search_.path());
  transfers_.add_download(offer, minutes, host);
  files_.append_file("VESKALIN." + settings_.node(), host + "\r\n");
  console_.colour(Hue::green);
  console_.show("\n\r     Selected Downloads\n\r");
  console_.colour(Hue::cyan);
  for (int i = 0; i < transfers_.size(); ++i) {
    const TransferEntry& e = transfers_.entry(i);
    std::string row = e.file;
    row.resize(std::max<std::size_t>(row.size(), 17), ' ');
    row += std::to_string(e.size);
    row.resize(std::max<std::size_t>(row.size(), 26), ' ');
    console_.show(row + "bytes\n\r");
  }
  key_ = 0;
}

void Selection::next_action() {
  std::string_view keys;
  const int count = transfers_.size();
  if (count >= protocol_.batch) {
    console_.colour(Hue::red);
    console_.show("\n\rLast File.....\n\r");
    console_.colour(Hue::green);
    console_.show("\n\r[G]oodbye  [S]tart Transfer  [!] ABORT  ");
    keys = "Gg!sS";
  } else if (count == 0) {
    console_.colour(Hue::green);
    console_.show("\n\r[A]nother  [!] ABORT  ");
    keys = "Aa!";
  } else {
    console_.colour(Hue::green);
    console_.show("\n\r[A]nother  [G]oodbye  [S]tart Transfer  [!] ABORT  ");
    keys = "AaGgSs!";
  }
  console_.reset_colour();
  decision(keys);

  if (search_.wildcard() && one_of(key_, "GgSs!")) search_.end_wildcard();
  if (!search_.wildcard() && one_of(key_, "GgSs")) {
    transfers_.set_start(StartTransfer::requested);
  }
  if (search_.wildcard() && one_of(key_, "Aa") && count != protocol_.batch) {
    console_.show("\n\rSearch Continued....\n\r");
  }
}

// ---------------------------------------------------------------------------
// The tagged-file list.

void Selection::extract_tagged() {
  key_ = 'a';
  while (tags_.more() && one_of(key_, "aA")) {
    search_.ask(tags_.next(files_, settings_.tag_file_name(), FileSearch::target_chars), false);
    file_search(transfers_.size());
    confirm();
    if (tags_.more() && one_of(key_, "aA")) {
      console_.show("\r\n\r\n That's not all!!!  There's more.... \n\r");
    }
  }
  if (key_ != '!') tags_.mark_offered();
}

}  // namespace vk
