// The door's entry point: the command line, start-up, and the driver of one
// caller's visit from the protocol choice to close_out.
#include <algorithm>
#include <new>

#include "door/door.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "platform/drives.h"

namespace vk {

namespace {

constexpr std::size_t path_width = 79;  // a path option fills up to 79 characters

}  // namespace

Door::Door(FileSystem& files, Console& screen, Clock& clock, Processes& processes,
           LinkOpener open_link)
    : files_(files),
      screen_(screen),
      clock_(clock),
      processes_(processes),
      open_link_(std::move(open_link)) {}

Door::~Door() = default;

int Door::run(const std::vector<std::string>& args) {
  try {
    screen_.clrscr();  // the local screen starts clear
    read_command_line(args);
    if (!charset_problem.empty()) set_up_fault(charset_problem);
    visit();
  } catch (const EndOfVisit&) {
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
    update_log("Out of memory, the visit ends");
    close_out();
  } catch (const EndOfVisit&) {
  } catch (const std::bad_alloc&) {
  }
}

bool Door::ended_by(const std::function<void(Door&)>& operation) {
  try {
    operation(*this);
  } catch (const EndOfVisit&) {
    return true;
  }
  return false;
}

void Door::open_port() {
  const CallerLink plan = choose_link();
  if (!plan.failure.empty()) set_up_failure(plan.failure);
  // Told, and the visit goes on: the caller is on the drop file's link.
  if (!plan.mismatch.empty()) set_up_fault(plan.mismatch);
  config.port = static_cast<std::int16_t>(plan.port);
  if (plan.local) return;
  if (config.port >= 1 && config.port <= 4) {
    std::string error;
    link_ = open_link_ ? open_link_(plan.setting, &error) : nullptr;
    if (link_) {
      link_->initialise();
    } else if (plan.handed_over) {
      // The connection DOOR32.SYS names is not there: no caller to serve.
      set_up_failure("DOOR32.SYS names a connection the door cannot use: " + error);
    } else if (!error.empty()) {
      // Without the link the caller counts as gone: the first key wait
      // ends the visit with "CARRIER LOST".
      local_out("\n\r" + error + "\n\r");
      set_up_fault(config_file + ": " + error + "; the visit ends");
    }
  } else if (config.port != 0) {
    local_out(strprintf("\n\rCOM port %d is not one of 1 to 4.\n\r", config.port));
  }
}

void Door::read_command_line(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const std::string& self = args[0];
    std::size_t cut = self.find_last_of("\\/");
    home_path = cut == std::string::npos ? std::string() : self.substr(0, cut);
  }
  // The variable first: the option wins over it.
  if (std::optional<std::string> v = env_var("VESKALIN_CHARSET"))
    take_charset("VESKALIN_CHARSET=", *v);
  // Left to right, so a later option overrides an earlier one.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--charset=", 0) == 0) {
      take_charset("--charset=", std::string_view(arg).substr(10));
      continue;
    }
    if (arg == "--charset" && i + 1 < args.size()) {
      take_charset("--charset=", args[++i]);
      continue;
    }
    if (arg.rfind("--dropfile=", 0) == 0) {
      drop_file = arg.substr(11);
      continue;
    }
    // "--dropfile PATH", as GNU programs take a value in the next word.
    if (arg == "--dropfile" && i + 1 < args.size()) {
      drop_file = args[++i];
      continue;
    }
    // A word beginning with "--" is a long option (main's), never a DOS one.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    std::string value = arg.substr(2);
    std::string path = value.substr(0, path_width);
    switch (arg[1]) {
      case 'x':
      case 'X':
        debug_mode = 1;
        break;
      case 'f':
      case 'F':
        directory_list = path;
        break;
      case 'p':
      case 'P':
        protocol_file = path;
        break;
      case 'c':
      case 'C':
        config_file = path;
        break;
      case 't':
      case 'T':
        tape_used = 1;
        break;
      case 'u':
      case 'U':
        mode = 1;
        break;
      case 'd':
      case 'D':
        mode = 0;
        break;
      case 'n':
      case 'N':
        node_num = value.substr(0, 4);
        node_given = true;
        break;
      default:
        break;
    }
  }
}

void Door::take_charset(const std::string& where, std::string_view setting) {
  if (std::optional<Charset> named = charset_named(setting)) {
    charset = *named;
    charset_problem.clear();
  } else {
    charset_problem = where + std::string(setting) +
                      ": not a character set (cp437 or utf-8); ignored, the caller gets " +
                      charset_name(charset);
  }
  caller_keys_ = CallerKeys(charset);
}

void Door::start_up() {
  date = clock_.now();
  read_drop_ahead();

  // The batch list file of an earlier visit on this node.
  files_.remove("VESKALIN." + node_num);

  std::optional<std::string> cfg = files_.read_file(config_file);
  if (!cfg) {
    const FileFault why = files_.last_fault();
    if (not_there(why))
      set_up_stop("\n\r\n\rNO CONFIGURATION FILE !!!!!!\n\r",
                  config_file + ": no configuration file; the visit ends", 3);
    // There, but it cannot be read: the sysop mends its permissions.
    set_up_stop("\n\r\n\rCONFIGURATION FILE CANNOT BE READ !!!!!!\n\r",
                config_file + ": cannot be read" + because(why) + "; the visit ends", 3);
  }
  config = decode_config_rec(*cfg);
  default_names();

  if (files_.open(field_path(config.dontwant), OpenMode::read)) dont_mode = 1;

  if (std::unique_ptr<File> tag = files_.open(tag_file_name, OpenMode::read)) {
    e_flag = 0;
    flag_end = tag->size();
    tag_flag = tag_present;
  }

  if (!files_.exists("USERS.DIL")) create_user_file();

  open_port();

  gather_left_logs();
  note_transfer_log();

  read_protocol_keys();

  read_drop_file();

  get_user();
  if (user_found == 0) new_user();
  first_up_f = up_f;
  first_down_f = down_f;

  update_log("VESKALIN entered by " + user.name);

  time_.start_counting();
  sysop();
  online();
}

void Door::create_user_file() {
  local_out("\n\r\n\rCreating VESKALIN User File....\n\r");
  // Created in place and never replaced: a node starting at the same
  // moment may have created the file and added its caller since start_up
  // looked for it, and replacing the file would lose that record and leave that
  // node booking into whoever takes its offset next. The placeholder goes
  // in only while the file is still empty, under the lock new_user takes.
  std::unique_ptr<File> file = files_.open_locked("USERS.DIL", OpenMode::append, 0, 0);
  bool created = file != nullptr;
  if (file) {
    if (file->size() == 0) created = file->append(new_user_file(config.bbs_type));
    file->unlock(0, 0);
  }
  if (!created)
    sysop_alert("USERS.DIL cannot be created" + because_not_written(files_.last_fault()));
}

void Door::note_transfer_log() {
  if (std::unique_ptr<File> dsz = files_.open(field_path(config.dlog), OpenMode::read)) {
    zgood = 1;
    z_e = dsz->size();
    // The log's last bytes before this visit: if they are gone when the log
    // is read, a program rewrote or replaced it meanwhile.
    std::uint64_t tail = std::min<std::uint64_t>(z_e, z_tail_bytes);
    if (dsz->seek(z_e - tail)) z_tail = dsz->read(static_cast<std::size_t>(tail));
  } else {
    zgood = 0;
  }
  // Every program the door starts learns where the transfer log is, as a
  // board tells its protocols: DSZLOG holds its host path.
  if (std::optional<std::string> log = files_.host_path(field_path(config.dlog))) {
    processes_.set_environment("DSZLOG", *log);
  }
}

void Door::read_protocol_keys() {
  std::optional<std::string> table = files_.read_file(protocol_file);
  if (!table) {
    set_up_stop("\n\r\n\r ERROR !!!  No PROTOCOL FILE !!!! \n\r",
                protocol_file + ": no protocol table; the visit ends", 5);
  }
  // A table shorter than 16 records offers only the records it holds.
  std::vector<protocol_rec> records = decode_protocol_table(*table);
  for (int i = 0; i < protocol_slots; ++i) {
    char key = i < static_cast<int>(records.size()) ? records[i].pro_key : '\0';
    active[i] = key == '\0' ? ' ' : key;
  }
}

void Door::default_names() {
  if (config.dontwant.empty()) config.dontwant = "DONTWANT.DIL";
  if (config.dlog.empty() || config.dlog[0] == '\r' || config.dlog[0] == '\n' ||
      config.dlog[0] == ' ') {
    config.dlog = "DSZLOG";
  }
}

void Door::visit() {
  start_up();

  if (profig.log_type > 1) profig.blind = 1;
  if (profig.log_type == 1 && zgood == 0) {
    profig.log_type = 0;
    profig.blind = 0;
  }

  data_in = 0;
  file_count = 0;
  start_transfer = transfer_selecting;
  point_total = 0;
  down_left = time_.left();
  if (profig.pname.size() > 9) profig.pname.resize(9);

  upload_space();

  if ((profig.log_type == 2 && tape_used == 1) || profig.log_type == 3) {
    if (mode == 1) bmode = 1;
    mode = 0;
    tape_message();
  }
  if (profig.log_type == 2 && tape_used == 0) {
    go_bimodem();
    close_out();
  }

  upload_notice();
  selection_loop();
  if (start_transfer >= transfer_list_full && data_in != '!') transfer();
  close_out();
}

void Door::upload_space() {
  if (!(profig.log_type > 1 || mode == 1)) return;
  // Without its upload directory an upload would be received wherever the
  // door happens to be, beside USERS.DIL and the configuration: the visit
  // is refused as for a full upload drive.
  const std::string up_dir = field_path(config.up_dir);
  const bool there = !up_dir.empty() && files_.is_directory(up_dir);
  // Both in units of 1000 bytes, compared unsigned.
  std::uint64_t needed = static_cast<std::uint32_t>(config.min_k);
  if (there && needed <= dest_free) return;
  colour(red);
  show(there ? "\n\r   Not Enough Space Is Left In The Upload Partition \n\r"
             : "\n\r   The Upload Area Is Not Available \n\r");
  show("             Please Try Again Another Day\n\r");
  set_up_fault(config_file + ": upload directory " + up_dir +
               (there ? ": " + std::to_string(dest_free) + " kB free, " + std::to_string(needed) +
                            " kB needed"
                      : ": not found") +
               "; the visit ends");
  clock_.sleep_seconds(3);
  update_log(there ? "UPLOAD aborted due to FULL upload partition"
                   : "UPLOAD aborted, upload directory " + up_dir + " not found");
  // Straight out: no close_out, so no goodbye and no exit line.
  end_program();
}

void Door::upload_notice() {
  if (mode != 1) return;
  colour(red);
  if (profig.blind == 1) {
    show("\n\r                 (Uploads may be identified after the transfer)\n\r");
  } else {
    show("\n\r               (All uploads must be identified prior to transfer)\n\r");
  }
}

}  // namespace vk
