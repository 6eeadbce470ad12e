// Protocols that move files both ways in one run: the full-duplex notice
// before the ordinary selection, and the BiModem exchange, which has no
// selection and books what the protocol's result file BI.DIL reports.
#include <algorithm>

#include "door/door.h"
#include "formats/bytes.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr std::size_t bi_record = 256;
constexpr std::size_t bi_records_max = 128;
constexpr std::size_t bi_direction = 8, bi_path = 9, bi_status = 88, bi_description = 89;
constexpr std::size_t bi_text = 77;

// A text field of BI.DIL: up to its first zero byte, within the field and
// within what was read.
std::string bi_field(std::string_view record, std::size_t offset) {
  if (offset >= record.size()) return {};
  std::string_view field = record.substr(offset, bi_text);
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

void Door::tape_message() {
  colour(white);
  show("\n\r You have selected a FULL DUPLEX file transfer protocol \n\r");
  show("Any downloads you are going to make, must be identified \n\r");
  show("prior to the transfer.  Uploads will automatically be processed.\n\r\n\r");
  if (settings_.full_duplex_upload()) {
    show("You have selected UPLOAD.  Do you want to identify any downloads? (y/N)\n\r");
    get_decision("YyNn");
    if (data_in == 'Y' || data_in == 'y') {
      data_in = 0;
      settings_.set_full_duplex_upload(false);
      settings_.set_direction(Direction::download);
    } else {
      start_transfer = transfer_start;
    }
  }
  reset_colour();
}

void Door::go_bimodem() {
  if (user.credit < 1) {
    show("\n\r Insufficient points for BIMODEM \n\r");
    close_out();
  }
  show(strprintf("\n\r%s****  You currently have %d Credit Points ****\n\r",
                 std::string(16, ' ').c_str(), user.credit));
  show("\n\rSTART your BIMODEM now...... \n\r");
  transfer();

  std::unique_ptr<File> results = files().open("BI.DIL", OpenMode::read);
  if (!results) {
    check_zlog();
    file_count = 0;
    data_in = '!';
    return;
  }
  show("\n\rUpdating records, getting upload descriptions\n\r");
  std::uint64_t length = results->size();
  std::string bytes = results->read(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, bi_record * bi_records_max)));
  results.reset();

  for (std::size_t offset = 0; offset < bytes.size(); offset += bi_record) {
    std::string_view record = std::string_view(bytes).substr(offset, bi_record);
    if (record.size() <= bi_status) continue;  // ends before its status byte
    char direction = to_upper(record[bi_direction]);
    if (record[bi_status] != ' ' || (direction != 'R' && direction != 'S')) continue;
    std::string path = to_upper(bi_field(record, bi_path));
    std::size_t cut = path.find_last_of("\\/");
    source_path = cut == std::string::npos ? std::string() : path.substr(0, cut);
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);

    if (direction == 'R') {
      bimodem_upload(file, bi_field(record, bi_description));
    } else {
      bimodem_download(file);
    }
  }
  files().remove("BI.DIL");
  files().remove("BIMODEM.PTH");
  data_in = '!';
}

void Door::bimodem_upload(const std::string& file, std::string_view bi_description_text) {
  // The description comes from the caller's program: as with a typed one,
  // no control byte of it reaches the listing.
  std::string description = without_control_bytes(bi_description_text);
  description.erase(description.find_last_not_of(' ') + 1);
  std::string why;
  if (!safe_upload_name(file, &why)) {
    // The name goes into the upload directory's listing: one that could
    // name a file outside it is not booked.
    update_log("BIMODEM upload not booked, " + why + " - " + file);
    return;
  }
  // The directory's own entry, never followed; a link or an empty file
  // is removed only from the upload directory, where the door owns
  // what comes in.
  const std::string dir = source_path.empty() ? std::string(".") : source_path;
  DirEntry got = files().entry(dir, file);
  if (!received_file(dir, got, file, iequals(dir, field_path(settings_.config().up_dir)))) return;
  file_count = 0;
  roll[0].file = file;
  roll[0].size = static_cast<std::int64_t>(got.size);
  roll[0].path = upload_line(
      file, description.empty() ? "No description given at time of upload" : description);
  roll[0].type = roll_unknown_received;
  settings_.set_direction(Direction::upload);
  update_upload(0);
}

void Door::bimodem_download(const std::string& file) {
  settings_.set_direction(Direction::download);
  file_count = 0;
  target = file.substr(0, file.find('.'));
  found = found_none;
  wild_mode = 0;
  slow_stor_mode = storage_none;
  more_wild = 1;
  e_more = 0;
  search_data();
  if (found == found_ready) {
    roll[0].path = source_path;
    roll[0].file = found_name;
    roll[0].size = found_size;
    roll[0].bbs = e_bbs;
    roll[0].dil = e_dil;
    roll[0].type = roll_download;
    roll[0].point = dfile.point;
    update_download(0);
  }
  found = found_none;
}

}  // namespace vk
