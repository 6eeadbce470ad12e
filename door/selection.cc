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
constexpr std::size_t tape_info_chars = 19;
constexpr std::size_t tag_record = 101;  // one entry of the tagged-file list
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

void Door::reset_colour() {
  if (ansi_mode != 1) return;
  colour(yellow);
  show("");
}

void Door::echo_key(std::uint8_t key) {
  if (origin == 0) screen().putch(key);
  data_out = key;
  o_module();
  screen().refresh();
}

void Door::echo(std::string_view bytes) {
  for (char c : bytes) {
    screen().putch(static_cast<std::uint8_t>(c));
    data_out = static_cast<std::uint8_t>(c);
    o_module();
  }
  screen().refresh();
}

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
  if (file.size() > target_chars) return fail("a name longer than 14 characters");
  return true;
}

// ---------------------------------------------------------------------------
// The selection loop.

void Door::selection_loop() {
  while (start_transfer < transfer_list_full && data_in != '!') {
    // 1. The upload prompt.
    if (settings_.direction() == Direction::upload && (file_count > 0 || profig.blind == 1)) {
      colour(green);
      std::string line = "\n\r[S]tart Transfer, Start and [L]ogoff,";
      std::string keys = "SsLl!";
      if (file_count < profig.batch && file_count < max_files) {
        keys += "Aa";
        line += " [A]nother File  [!] Abort? \r\n";
      } else {
        line += "[!] Abort?\r\n";
      }
      show(line);
      get_decision(keys);
      if (one_of(data_in, "SsLl")) start_transfer = transfer_start;
      if (one_of(data_in, "Ll")) settings_.set_hangs_up(true);
      if (data_in == '!') close_out();
    }

    // 2. Ask for a file. In an upload visit the name is always typed: the
    // tagged-file list only ever offers downloads, and an upload visit that
    // skipped the name would loop asking for descriptions of nothing.
    if ((one_of(data_in, "Aa") || file_count == 0) && start_transfer < transfer_list_full &&
        !one_of(data_in, "Ss")) {
      if (tag_flag != tag_present || settings_.direction() == Direction::upload) {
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
    if (settings_.direction() == Direction::upload || end_wild) {
      upload_entry();
    } else if (tag_flag == tag_offered) {
      tag_flag = tag_done;
    } else {
      confirm();
    }

    // 4. A full list starts the transfer.
    if (settings_.direction() == Direction::download &&
        (file_count == profig.batch || file_count == max_files))
      start_transfer = transfer_list_full;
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
  if (settings_.direction() != Direction::upload || found != found_none ||
      start_transfer >= transfer_list_full)
    return;
  // Only a name that was typed, and that can name nothing but a file of the
  // upload directory, becomes an upload entry.
  if (gi == 0) return;
  if (!safe_upload_name(roll[file_count].file)) {
    colour(red);
    show("\n\rNot a file name: " + roll[file_count].file + "\n\r");
    reset_colour();
    return;
  }
  if (file_count >= max_files) return;
  std::string description;
  for (;;) {
    description = get_description();
    if (gi >= 10) break;
    colour(yellow);
    show("\n\rPlease enter a londer description.\n\r");
  }
  roll[file_count].type = roll_upload;
  roll[file_count].path = upload_line(roll[file_count].file, description);
  ++file_count;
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
  gi = 0;
  target = typed_name();
  gi = static_cast<int>(target.size());
  found = found_none;
  if (target.empty()) return;

  target = to_upper(target);
  if (settings_.direction() == Direction::download) {
    if (target[0] == '*') {
      target.erase(0, 1);
      wild_mode = 1;
    } else if (std::size_t star = target.find('*'); star != std::string::npos) {
      target.resize(star);
      wild_mode = 1;
    }
  } else if (settings_.unwanted_list()) {
    dont_check();
  }
  if (found == found_unwanted) return;
  if (file_count >= max_files) return;
  roll[file_count].file = target;
  show("\r\nSearching");
  file_search(file_count);
}

// ---------------------------------------------------------------------------
// The directory walk.

void Door::file_search(int entry) {
  // The search key: the base name, upper-cased.
  std::size_t cut = target.find_first_of(std::string_view(" .\n\r\0", 5));
  target = to_upper(std::string_view(target).substr(0, cut));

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
  const int taken_before = file_count;
  std::size_t next = 0;
  while (next < lines.size() && entry + (file_count - taken_before) < max_files &&
         ((wild_mode == 0 && found == found_none) || (wild_mode == 1 && end_wild == 0))) {
    const control_line& line = lines[next++];
    slow_stor_mode = storage_none;
    if (line.marker == '|') {
      slow_stor_mode = storage_tape;
      tape_info = line.marker_text.substr(0, tape_info_chars);
    } else if (line.marker == '?') {
      slow_stor_mode = storage_cdrom;
      cdrom = line.marker_text;
    }
    source_path = line.path;
    more_wild = 1;
    e_more = 0;
    found = found_none;
    if (wild_mode == 1) {
      while (more_wild == 1 && end_wild == 0 && wild_mode == 1) {
        search_data();
        if (found != found_none && wild_mode == 1) confirm();
      }
    } else {
      search_data();
      echo(".");
    }
  }
  if (next >= lines.size()) wild_mode = 0;  // the list is exhausted
  show("\n\r");
}

// ---------------------------------------------------------------------------
// The record lookup.

void Door::search_data() {
  std::string path = source_path + "\\FILES.DIL";
  // A new directory, or a search from its first record, reads the file
  // afresh; a wildcard search going on in the same directory reuses it.
  if (!dil_cache.loaded || dil_cache.path != path || e_more == 0) {
    dil_cache.path = path;
    dil_cache.bytes = files().read_file(path);
    dil_cache.loaded = true;
    bbs_cache.loaded = false;
  }
  if (!dil_cache.bytes) {
    found = found_none;
    more_wild = 0;
    return;
  }
  std::string_view bytes = *dil_cache.bytes;
  std::uint64_t offset = e_more;
  found = found_none;
  for (;; offset += file_rec_size) {
    if (offset + file_rec_size > bytes.size()) {
      more_wild = 0;
      found = found_none;
      break;
    }
    std::string_view record = bytes.substr(offset, file_rec_size);
    std::string_view fname = raw_fname(record);
    if (settings_.direction() == Direction::download) {
      // A deleted record (empty name) stands for no file, so it is never
      // offered, not even to a wildcard that matches every name.
      if (fname.empty()) continue;
      bool match = wild_mode == 1 ? icontains(fname, target) : iequals(fname, target);
      if (!match) continue;
      e_dil = offset;
      dfile = decode_file_rec(record);
      e_more = offset + file_rec_size;
      get_bbs();
      if (wild_mode != 1) more_wild = 0;
      break;
    }
    if (iequals(fname, target)) {
      e_dil = offset;
      dfile = decode_file_rec(record);
      colour(red);
      show("\n\rFILE FOUND ON SYSTEM\n\r");
      reset_colour();
      found = found_listed;
      break;
    }
  }
  std::string log = field_path(settings_.config().system_log);
  if ((found == found_listed || found == found_unwanted) &&
      settings_.direction() == Direction::upload && !log.empty() && log[0] != '\r') {
    update_log(target + " Upload Rejected");
  }
}

// ---------------------------------------------------------------------------
// The listing lookup.

void Door::get_bbs() {
  std::string path = source_path + "\\FILES.BBS";
  if (!bbs_cache.loaded || bbs_cache.path != path) {
    bbs_cache.path = path;
    bbs_cache.bytes = files().read_file(path);
    bbs_cache.loaded = true;
  }
  if (!bbs_cache.bytes) return;  // no listing: not found here
  const std::string& text = *bbs_cache.bytes;
  for (const text_line& line : split_lines(text, listing_line_chars)) {
    if (unfinished(line, text)) break;  // a last line without a line end is not used
    if (!is_entry(line.text)) continue;
    std::string word = entry_name(line.body());
    if (word.find(dfile.fname) == std::string::npos) continue;

    e_bbs = line.offset;
    if (slow_stor_mode != storage_none) found_size = listed_size(line.body());
    keep_path = source_path + "\\" + word;
    found_name = word.substr(0, target_chars);
    const FoundFile* on_disk = nullptr;
    std::vector<FoundFile> hits = files().find(keep_path);
    for (const FoundFile& hit : hits) {
      if (iequals(hit.name, word)) {
        on_disk = &hit;
        break;
      }
    }
    if (on_disk) {
      found = found_ready;
      found_size = static_cast<std::int64_t>(on_disk->size);
      compute_time(found_size);
    } else if (slow_stor_mode != storage_none) {
      found = found_slow;
      compute_time(found_size);
    } else {
      colour(red);
      show(word + " OFFLINE\n\r");
      reset_colour();
      found = found_none;
    }
    return;
  }
}

// ---------------------------------------------------------------------------
// The time estimate.

void Door::compute_time(std::int64_t size) {
  // 64-bit: twelve times the size of a file over 178 MB does not fit in
  // 32 bits, and the estimate would come out negative.
  std::int64_t rate = baud > 0 ? baud : 2400;
  std::int64_t minutes = (size * 12 / rate) / 60;
  if (minutes == 0) minutes = 1;
  down_time = static_cast<int>(std::clamp<std::int64_t>(minutes, INT32_MIN, INT32_MAX));
}

// ---------------------------------------------------------------------------
// The confirmation.

void Door::confirm() {
  if (settings_.config().port == 0) time_.set_left(100);
  int fc = file_count;
  if ((found == found_slow || found == found_ready) && fc < max_files) {
    offer_download(fc);
  } else {
    if (gi != 0) {
      colour(red);
      show("Selection not found\n\r");
      reset_colour();
    }
    data_in = 255;
  }
  next_action();
}

void Door::offer_download(int fc) {
  int price = dfile.point;
  bool points_ok = user.credit >= point_total + price;
  bool time_ok = down_time < down_left;
  // The file found becomes the entry on offer.
  roll[fc].path = source_path;
  roll[fc].file = found_name;
  roll[fc].size = found_size;
  if (!time_ok || !points_ok || fc >= profig.batch) {
    colour(red);
    if (user.credit < point_total + price) {
      show(strprintf("\n\rNot enough file points to download %s \n\r", roll[fc].file.c_str()));
    }
    if (down_time >= down_left && down_left > 0) {
      show(strprintf("\n\rNot enough time left to download %s \n\r", roll[fc].file.c_str()));
    }
    reset_colour();
    data_in = 255;
    return;
  }
  if (price == 0) show(std::string(35, ' ') + "FREE FILE\n\r");
  colour(white);
  show(strprintf("%s%s  %" PRId64 " Bytes  %d Point File  %d Minutes  %d Left  \n\r"
                 "Download this file? (Y/n)  ",
                 wild_mode == 1 ? "\n\r" : "", roll[fc].file.c_str(), roll[fc].size, price,
                 down_time, down_left - down_time));
  std::uint8_t key = get_decision("yYnN");
  colour(yellow);
  show("\n\r");
  if (key != 'Y' && key != 'y') {
    data_in = 'A';
    return;
  }
  roll[fc].type = roll_download;
  data_out = key;
  o_module();
  if (tape_selection_stands(fc)) {
    take_download(fc, price);
  } else {
    roll[fc].type = roll_none;
    roll[fc].slow_stor_type = storage_none;
  }
}

bool Door::tape_selection_stands(int fc) {
  if (slow_stor_mode != storage_tape || found != found_slow) return true;
  tape_request = 1;
  bool stands = true;
  if (settings_.config().tape_enable_mode < 2) {
    tape_fetched = 0;
    fetch_from_tape();
    stands = tape_fetched == 1;
  } else {
    files().append_file("TAPE.DIL", roll[fc].file + "\r\n");
  }
  if (stands) roll[fc].slow_stor_type = storage_tape;
  return stands;
}

void Door::take_download(int fc, int price) {
  down_left -= down_time;
  point_total += price;
  roll[fc].point = price;
  roll[fc].bbs = e_bbs;
  roll[fc].dil = e_dil;
  if (fc > 0) file_list += ' ';
  if (slow_stor_mode == storage_cdrom && found != found_ready) {
    // Through the built-in COPY: the names are only names, never
    // a command of their own.
    run_command_line("COPY " + cdrom + "\\" + roll[fc].file + " " + source_path, files(),
                     processes(), -1, false);
    roll[fc].slow_stor_type = storage_cdrom;
  } else if (slow_stor_mode == storage_cdrom) {
    roll[fc].slow_stor_type = storage_none;
  }
  // Outside programs get host paths: %3 and the batch list file.
  std::string host = host_name(keep_path);
  file_list += host;
  files().append_file("VESKALIN." + settings_.node(), host + "\r\n");
  file_count = fc + 1;
  colour(green);
  show("\n\r     Selected Downloads\n\r");
  colour(cyan);
  for (int i = 0; i < file_count; ++i) {
    std::string row = roll[i].file;
    row.resize(std::max<std::size_t>(row.size(), 17), ' ');
    row += std::to_string(roll[i].size);
    row.resize(std::max<std::size_t>(row.size(), 26), ' ');
    show(row + "bytes\n\r");
  }
  data_in = 0;
}

void Door::next_action() {
  std::string_view keys;
  if (file_count >= profig.batch) {
    colour(red);
    show("\n\rLast File.....\n\r");
    colour(green);
    show("\n\r[G]oodbye  [S]tart Transfer  [!] ABORT  ");
    keys = "Gg!sS";
  } else if (file_count == 0) {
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

  if (wild_mode == 1 && one_of(data_in, "GgSs!")) {
    end_wild = 1;
    wild_mode = 0;
  }
  if (wild_mode == 0 && one_of(data_in, "GgSs")) start_transfer = transfer_start;
  if (wild_mode == 1 && one_of(data_in, "Aa") && file_count != profig.batch) {
    show("\n\rSearch Continued....\n\r");
  }
}

// ---------------------------------------------------------------------------
// The tagged-file list.

void Door::extract_tagged() {
  data_in = 'a';
  while (e_flag + tag_record < flag_end && one_of(data_in, "aA")) {
    e_flag += tag_record;
    found = found_none;
    target.clear();
    if (std::unique_ptr<File> tags = files().open(settings_.tag_file_name(), OpenMode::read)) {
      tags->seek(e_flag);
      std::string record = tags->read(tag_record);
      std::size_t n = record.empty() ? 0 : static_cast<std::uint8_t>(record[0]);
      std::string entry = record.substr(std::min<std::size_t>(1, record.size()), n);
      // A longer entry is cut to the room of the name looked for.
      target = entry.substr(0, std::min(entry.find('\0'), target_chars));
    }
    file_search(file_count);
    confirm();
    if (e_flag + tag_record < flag_end && one_of(data_in, "aA")) {
      show("\r\n\r\n That's not all!!!  There's more.... \n\r");
    }
  }
  if (data_in != '!') tag_flag = tag_offered;
}

}  // namespace vk
