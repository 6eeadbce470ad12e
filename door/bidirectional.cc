// Protocols that move files both ways in one run: the full-duplex notice
// before the ordinary selection, and the BiModem exchange, which has no
// selection and books what the protocol's result file BI.DIL reports.
#include "door/bidirectional.h"

#include <algorithm>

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

std::optional<std::uint8_t> Bidirectional::full_duplex_notice() {
  std::optional<std::uint8_t> key;
  console_.colour(CallerConsole::Hue::white);
  console_.show("\n\r You have selected a FULL DUPLEX file transfer protocol \n\r");
  console_.show("Any downloads you are going to make, must be identified \n\r");
  console_.show("prior to the transfer.  Uploads will automatically be processed.\n\r\n\r");
  if (settings_.full_duplex_upload()) {
    console_.show("You have selected UPLOAD.  Do you want to identify any downloads? (y/N)\n\r");
    key = console_.decision("YyNn");
    if (*key == 'Y' || *key == 'y') {
      key = 0;
      settings_.set_full_duplex_upload(false);
      settings_.set_direction(Direction::download);
    } else {
      transfers_.set_start(StartTransfer::requested);
    }
  }
  console_.reset_colour();
  return key;
}

void Bidirectional::bimodem(const protocol_rec& protocol, std::int32_t baud, int credit) {
  if (credit < 1) {
    console_.show("\n\r Insufficient points for BIMODEM \n\r");
    steps_.close_visit();
  }
  console_.show(strprintf("\n\r%s****  You currently have %d Credit Points ****\n\r",
                          std::string(16, ' ').c_str(), credit));
  console_.show("\n\rSTART your BIMODEM now...... \n\r");
  const int readback = launch_.transfer(protocol, baud);

  std::unique_ptr<File> results = files_.open("BI.DIL", OpenMode::read);
  if (!results) {
    steps_.check_log(readback);
    transfers_.clear();
    return;
  }
  console_.show("\n\rUpdating records, getting upload descriptions\n\r");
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
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut);
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);

    if (direction == 'R') {
      received(dir, file, bi_field(record, bi_description));
    } else {
      sent(dir, file);
    }
  }
  files_.remove("BI.DIL");
  files_.remove("BIMODEM.PTH");
}

void Bidirectional::received(const std::string& bi_dir, const std::string& file,
                             std::string_view bi_description_text) {
  // The description comes from the caller's program: as with a typed one,
  // no control byte of it reaches the listing.
  std::string description = without_control_bytes(bi_description_text);
  description.erase(description.find_last_not_of(' ') + 1);
  std::string why;
  if (!safe_upload_name(file, &why)) {
    // The name goes into the upload directory's listing: one that could
    // name a file outside it is not booked.
    steps_.log("BIMODEM upload not booked, " + why + " - " + file);
    return;
  }
  // The directory's own entry, never followed; a link or an empty file
  // is removed only from the upload directory, where the door owns
  // what comes in.
  const std::string dir = bi_dir.empty() ? std::string(".") : bi_dir;
  DirEntry got = files_.entry(dir, file);
  if (!outcome_.received_file(dir, got, file, iequals(dir, field_path(settings_.config().up_dir))))
    return;
  transfers_.clear();
  TransferEntry upload;
  upload.file = file;
  upload.size = static_cast<std::int64_t>(got.size);
  upload.path =
      upload_line(settings_.config(), file,
                  description.empty() ? "No description given at time of upload" : description);
  upload.type = RollType::unknown_received;
  settings_.set_direction(Direction::upload);
  bookkeeping_.book_upload(upload);
}

void Bidirectional::sent(const std::string& dir, const std::string& file) {
  settings_.set_direction(Direction::download);
  transfers_.clear();
  search_.ask(file.substr(0, file.find('.')), false);
  control_line where;
  where.path = dir;
  search_.enter(where);
  selection_.search_data();
  if (search_.found() == Found::ready) {
    TransferEntry download = search_.as_found(TransferEntry{});
    download.type = RollType::download;
    download.point = search_.record().point;
    bookkeeping_.book_download(download);
  }
  search_.set_found(Found::none);
}

}  // namespace vk
