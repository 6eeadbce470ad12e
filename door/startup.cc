// The door's entry point: the command line, start-up, and the driver of one
// caller's visit from the protocol choice to close_out.
#include <algorithm>
#include <new>
#include <utility>

#include "door/door.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "platform/drives.h"

namespace vk {

TransferLog::Told look_at_lists(FileSystem& files, Settings& settings, TaggedFiles& tags,
                                TransferLog& log) {
  if (files.open(field_path(settings.config().dontwant), OpenMode::read))
    settings.note_unwanted_list(true);
  if (std::unique_ptr<File> tag = files.open(settings.tag_file_name(), OpenMode::read)) {
    tags.found(tag->size());
  }
  return log.start(field_path(settings.config().dlog));
}

protocol_rec protocol_as_run(protocol_rec chosen, bool dsz_log_there) {
  if (chosen.log_type > 1) chosen.blind = 1;
  if (chosen.log_type == 1 && !dsz_log_there) {
    chosen.log_type = 0;
    chosen.blind = 0;
  }
  return chosen;
}

Door::Door(FileSystem& files, Console& screen, Clock& clock, Processes& processes,
           LinkOpener open_link)
    : files_(files),
      screen_(screen),
      clock_(clock),
      processes_(processes),
      arrival_(files_, screen_, clock_, settings_, time_, console_, account_, link_,
               std::move(open_link), *this) {}

Door::~Door() = default;

int Door::run(const std::vector<std::string>& args) {
  try {
    screen_.clrscr();  // the local screen starts clear
    take_settings(read_command_line(args, env_var("VESKALIN_CHARSET")));
    if (!settings_.charset_problem().empty()) set_up_fault(settings_.charset_problem());
    visit();
  } catch (const VisitEnd::Ended&) {
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  return 0;
}

// What the door was doing needed more memory than the system gives it (a
// file base too large for the memory limit, say). The unwinding has given
// back what the visit held, so the visit ends as any other does; the files
// are each as they were or wholly written, as after any end of a visit.
void Door::out_of_memory() {
  try {
    sysop_alert("VESKALIN ran out of memory; the visit ends");
    end_.update_log("Out of memory, the visit ends");
    end_.close_out();
  } catch (const VisitEnd::Ended&) {
  } catch (const std::bad_alloc&) {
  }
}

void Door::tell(const TransferLog::Told& told) {
  for (const std::string& alert : told.alerts) sysop_alert(alert);
  for (const std::string& line : told.log_lines) end_.update_log(line);
}

// What the launch has the other steps do.
void Door::status_bar() { status_.bar(); }
void Door::log(std::string_view text) { end_.update_log(text); }
void Door::alert(const std::string& text) { sysop_alert(text); }
void Door::restore_before_transfer() { tape_.fetch_before_transfer(); }
void Door::check_log(int readback) { outcome_.settle(transfer_log_.lines_of_visit(), readback); }
void Door::close_visit() { end_.close_out(); }

void Door::take_settings(Settings settings) {
  settings_ = std::move(settings);
  tell_console();
}

void Door::start_up() {
  settings_.take_date(clock_.now());
  arrival_.read_drop_ahead();

  // The batch list file of an earlier visit on this node.
  files_.remove("VESKALIN." + settings_.node());

  std::optional<std::string> cfg = files_.read_file(settings_.config_file());
  if (!cfg) {
    const FileFault why = files_.last_fault();
    if (not_there(why))
      set_up_stop("\n\r\n\rNO CONFIGURATION FILE !!!!!!\n\r",
                  settings_.config_file() + ": no configuration file; the visit ends", 3);
    // There, but it cannot be read: the sysop mends its permissions.
    set_up_stop("\n\r\n\rCONFIGURATION FILE CANNOT BE READ !!!!!!\n\r",
                settings_.config_file() + ": cannot be read" + because(why) + "; the visit ends",
                3);
  }
  settings_.take_config(with_default_names(decode_config_rec(*cfg)));

  if (!files_.exists("USERS.DIL")) {
    console_.local_out("\n\r\n\rCreating VESKALIN User File....\n\r");
    if (!create_users_file(files_, settings_.config().bbs_type))
      sysop_alert("USERS.DIL cannot be created" + because_not_written(files_.last_fault()));
  }

  arrival_.open_port();

  tell(look_at_lists(files_, settings_, tags_, transfer_log_));

  read_protocol_keys();

  arrival_.read_drop_file();
  tell_console();  // the caller's colour and where the keys come from

  arrival_.get_user();

  end_.update_log("VESKALIN entered by " + account_.record().name);

  time_.start_counting();
  sysop();
  status_.online();
}

void Door::sysop() {
  timer();
  status_.bar();
}

void Door::read_protocol_keys() {
  std::optional<std::string> table = files_.read_file(settings_.protocol_file());
  if (!table) {
    set_up_stop("\n\r\n\r ERROR !!!  No PROTOCOL FILE !!!! \n\r",
                settings_.protocol_file() + ": no protocol table; the visit ends", 5);
  }
  // A table shorter than 16 records offers only the records it holds.
  settings_.take_protocol_keys(decode_protocol_table(*table));
}

void Door::visit() {
  start_up();

  profig = protocol_as_run(profig, transfer_log_.existed());

  transfers_.begin(time_.left());

  upload_space();

  if ((profig.log_type == 2 && settings_.bimodem_as_full_duplex()) || profig.log_type == 3) {
    if (settings_.direction() == Direction::upload) settings_.set_full_duplex_upload(true);
    settings_.set_direction(Direction::download);
    // The caller's answer has steered the visit already: the transfer
    // requested, or the download selection to come.
    both_ways_.full_duplex_notice();
  }
  if (profig.log_type == 2 && !settings_.bimodem_as_full_duplex()) {
    both_ways_.bimodem(profig, caller().baud(), account_.record().credit);
    end_.close_out();
  }

  upload_notice();
  if (selection_.run()) launch_.transfer(profig, caller().baud());
  end_.close_out();
}

void Door::upload_space() {
  if (!(profig.log_type > 1 || settings_.direction() == Direction::upload)) return;
  // Without its upload directory an upload would be received wherever the
  // door happens to be, beside USERS.DIL and the configuration: the visit
  // is refused as for a full upload drive.
  const std::string up_dir = field_path(settings_.config().up_dir);
  const bool there = !up_dir.empty() && files_.is_directory(up_dir);
  // Both in units of 1000 bytes, compared unsigned.
  std::uint64_t needed = static_cast<std::uint32_t>(settings_.config().min_k);
  if (there && needed <= status_.space().dest_free) return;
  console_.colour(CallerConsole::Hue::red);
  console_.show(there ? "\n\r   Not Enough Space Is Left In The Upload Partition \n\r"
                      : "\n\r   The Upload Area Is Not Available \n\r");
  console_.show("             Please Try Again Another Day\n\r");
  set_up_fault(settings_.config_file() + ": upload directory " + up_dir +
               (there ? ": " + std::to_string(status_.space().dest_free) + " kB free, " +
                            std::to_string(needed) + " kB needed"
                      : ": not found") +
               "; the visit ends");
  clock_.sleep_seconds(3);
  end_.update_log(there ? "UPLOAD aborted due to FULL upload partition"
                        : "UPLOAD aborted, upload directory " + up_dir + " not found");
  // Straight out: no close_out, so no goodbye and no exit line.
  VisitEnd::stop();
}

void Door::upload_notice() {
  if (settings_.direction() != Direction::upload) return;
  console_.colour(CallerConsole::Hue::red);
  if (profig.blind == 1) {
    console_.show("\n\r                 (Uploads may be identified after the transfer)\n\r");
  } else {
    console_.show("\n\r               (All uploads must be identified prior to transfer)\n\r");
  }
}

}  // namespace vk
