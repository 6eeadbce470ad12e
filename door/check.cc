// veskalin --check: the set-up a visit would use, looked at as the visit
// would look at it, without creating or changing anything. Every trap that
// would otherwise end a visit silently, or quietly book nothing, gets a
// line naming its file and line or its setting.
//
// And the link a visit would use, looked at before the visit starts.
#include <algorithm>
#include <utility>

#include "door/door.h"
#include "formats/control_file.h"
#include "formats/drop_file.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "platform/dos_path.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/link.h"
#include "platform/mounts.h"
#include "platform/process.h"

namespace vk {

namespace {

// The program a command line starts: its first word, as the launch splits
// the words at blanks.
std::string program_of(const std::string& command_line) {
  std::size_t start = command_line.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return command_line.substr(start, command_line.find(' ', start) - start);
}

std::string program_of(const std::array<std::string, command_words>& words) {
  for (const std::string& word : words) {
    if (std::string program = program_of(word); !program.empty()) return program;
  }
  return "";
}

std::string trimmed(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The directory part of a DOS or host path, empty for a bare name.
std::string parent_of(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return "";
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

// The lines of veskalin --check, and the drive map their paths are read with.
struct Checker {
  std::vector<std::string> problems;
  const DriveMap drives = DriveMap::from_environment();

  void problem(const std::string& text) { problems.push_back(text); }
  // True (with its line) when `path` names a drive letter that is not mapped.
  bool unmapped(const std::string& where, const std::string& path) {
    DosPath p = parse_dos_path(path);
    if (!p.ok || p.drive == 0 || drives.find(p.drive)) return false;
    problem(where + ": " + path + ": drive " + p.drive + ": is not mapped (set VESKALIN_DRIVE_" +
            p.drive + ")");
    return true;
  }
};

// The drop file --dropfile names and USERS.DIL, against the BBS type.
void check_caller_files(const Settings& s, FileSystem& files, const Arrival& arrival, Checker& c) {
  // The drop file --dropfile names: its kind, the BBS type it needs, and
  // that it can be read.
  if (!s.drop_file().empty()) {
    drop_kind kind = drop_kind_of(s.drop_file());
    int wanted = kind == drop_kind::exitinfo ? 0 : 1;
    const std::string where = "--dropfile=" + s.drop_file() + ": ";
    if (kind == drop_kind::none) {
      c.problem(where + "not a drop file the door reads");
    } else {
      if (s.config().bbs_type != wanted) {
        c.problem(where + drop_kind_name(kind) + " needs BBS type " + std::to_string(wanted) +
                  ", " + s.config_file() + " has " + std::to_string(s.config().bbs_type));
      }
      std::optional<std::string> text = files.read_file(arrival.drop_file_path());
      drop_caller caller;
      std::string why;
      if (!text) {
        c.problem(where + "not found");
      } else if ((kind == drop_kind::door32 && !read_door32(*text, &caller, &why)) ||
                 (kind == drop_kind::door_sys && !read_door_sys(*text, &caller, &why))) {
        c.problem(where + why);
      }
    }
  }

  if (std::unique_ptr<File> users = files.open("USERS.DIL", OpenMode::read)) {
    std::uint64_t size = users->size();
    std::size_t record = user_record_size(s.config().bbs_type);
    if (size % record != 0) {
      c.problem("USERS.DIL: " + std::to_string(size) + " bytes is not a whole number of " +
                std::to_string(record) + "-byte records (BBS type " +
                std::to_string(s.config().bbs_type) + ")");
    }
  }
}

// The COM port: one of 0 to 4, the drop file's link agreeing with it, and
// a link the door can open.
void check_port(const Settings& s, Arrival& arrival, Checker& c) {
  if (s.config().port < 0 || s.config().port > 4) {
    c.problem(s.config_file() + ": COM port " + std::to_string(s.config().port) +
              " is not one of 0 to 4");
  }
  arrival.read_drop_ahead();
  const Arrival::CallerLink link = arrival.choose_link();
  if (!link.failure.empty()) c.problem("--dropfile=" + s.drop_file() + ": " + link.failure);
  if (!link.mismatch.empty()) c.problem(link.mismatch);
  // A connection the board hands over exists only during a visit.
  if (link.local || link.handed_over || link.setting.port == 0) return;
  std::string why = link_problem(link.setting);
  if (!why.empty()) c.problem(s.config_file() + ": " + why);
}

// The upload directory: set, there, and writable.
void check_upload_directory(const Settings& s, FileSystem& files, Checker& c) {
  const std::string up_dir = field_path(s.config().up_dir);
  const std::string up_where = s.config_file() + ": upload directory";
  if (up_dir.empty()) {
    c.problem(up_where + " not set; upload visits are refused");
  } else if (!c.unmapped(up_where, up_dir)) {
    std::optional<std::string> host = files.host_path(up_dir);
    if (!files.is_directory(up_dir) || !host) {
      c.problem(up_where + " " + up_dir + ": no such directory; upload visits are refused");
    } else if (!writable_directory(*host)) {
      c.problem(up_where + " " + up_dir + ": not writable");
    }
  }
}

// The system, upload and download logs: each in a directory that is there.
void check_logs(const Settings& s, FileSystem& files, Checker& c) {
  const std::pair<const char*, std::string> logs[] = {
      {"system log", s.config().system_log},
      {"upload log", s.config().upload_log},
      {"download log", s.config().down_log},
  };
  for (const auto& [what, field] : logs) {
    std::string log = field_path(field);
    std::string where = s.config_file() + ": " + what;
    if (log.empty() || c.unmapped(where, log)) continue;
    std::string dir = parent_of(log);
    if (!dir.empty() && !files.is_directory(dir)) {
      c.problem(where + " " + log + ": no directory " + dir + "; its lines are lost");
    }
  }
}

// The restore command, when tape fetch is on: set, and its program on PATH.
void check_restore_command(const Settings& s, Checker& c) {
  if (s.config().tape_enable_mode == 0) return;
  std::string restore = program_of(s.config().tape_command);
  if (restore.empty()) {
    c.problem(s.config_file() + ": tape fetch is on but no restore command is set");
  } else if (!program_on_path(restore)) {
    c.problem(s.config_file() + ": restore command: " + restore + " is not on PATH");
  }
}

// The configuration, and what it names; false when it cannot be read.
bool check_config(Settings& s, FileSystem& files, Arrival& arrival, Checker& c) {
  std::optional<std::string> cfg = files.read_file(s.config_file());
  if (!cfg) {
    c.problem(s.config_file() + ": cannot be read; every visit ends at once");
    return false;
  }
  if (cfg->size() != config_rec_size) {
    c.problem(s.config_file() + ": " + std::to_string(cfg->size()) + " bytes, not " +
              std::to_string(config_rec_size));
  }
  s.take_config(with_default_names(decode_config_rec(*cfg)));

  check_port(s, arrival, c);
  check_upload_directory(s, files, c);
  check_logs(s, files, c);
  check_restore_command(s, c);
  check_caller_files(s, files, arrival, c);
  return true;
}

// The protocol table, and the DSZ log when an entry writes one and the
// configuration (`have_config`) names it.
void check_protocols(const Settings& s, FileSystem& files, Checker& c, bool have_config) {
  std::optional<std::string> table = files.read_file(s.protocol_file());
  if (!table) {
    c.problem(s.protocol_file() + ": cannot be read; every visit ends at once");
  } else {
    std::vector<protocol_rec> records = decode_protocol_table(*table);
    if (table->size() != protocol_count * protocol_rec_size) {
      c.problem(s.protocol_file() + ": " + std::to_string(table->size()) + " bytes, not " +
                std::to_string(protocol_count * protocol_rec_size) + "; " +
                std::to_string(records.size()) + " entries are read");
    }
    bool any = false, dsz_log = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const protocol_rec& p = records[i];
      if (p.pro_key == '\0' || p.pro_key == ' ') continue;
      any = true;
      if (p.log_type == 1 || p.log_type == 3) dsz_log = true;
      std::string entry =
          s.protocol_file() + ": entry " + std::to_string(i + 1) + " (" + trimmed(p.pname) + ")";
      for (int dir = 0; dir < 2; ++dir) {
        std::string program = program_of(p.p[dir]);
        if (program.empty() || program[0] == '%' || program_on_path(program)) continue;
        c.problem(entry + ": " + (dir == 0 ? "download" : "upload") + " program " + program +
                  " is not on PATH");
      }
    }
    if (!any) c.problem(s.protocol_file() + ": no entry has a menu key; the menu offers nothing");
    if (have_config && dsz_log) {
      std::string log = field_path(s.config().dlog);
      if (!c.unmapped(s.config_file() + ": DSZ log", log) && !files.exists(log)) {
        c.problem(s.config_file() + ": DSZ log " + log +
                  ": does not exist; create it empty, or nothing is booked after a protocol "
                  "with a DSZ log");
      }
    }
  }
}

// The control file of the file directories, line by line.
void check_directories(const Settings& s, FileSystem& files, Checker& c) {
  std::optional<std::string> list = files.read_file(s.directory_list());
  if (!list) {
    c.problem(s.directory_list() + ": cannot be read; downloads find nothing");
  } else {
    std::size_t at = 0;
    for (const control_line& line : read_control_file(*list)) {
      std::size_t found_at = list->find(line.line, at);
      if (found_at != std::string::npos) at = found_at;
      std::string where = s.directory_list() + " line " +
                          std::to_string(1 + std::count(list->begin(), list->begin() + at, '\n'));
      if (c.unmapped(where, line.path)) continue;
      if (!files.is_directory(line.path)) {
        c.problem(where + ": " + line.path + ": no such directory");
        continue;
      }
      for (const char* listing : {"FILES.BBS", "FILES.DIL"}) {
        std::string path = line.path + "\\" + listing;
        if (!files.exists(path)) c.problem(where + ": " + path + ": not found");
      }
      if (line.marker == '?' && !c.unmapped(where, line.marker_text) &&
          !files.is_directory(line.marker_text)) {
        c.problem(where + ": CD-ROM directory " + line.marker_text + ": no such directory");
      }
    }
  }
}

// Each mapped drive on a network or FUSE file system whose client keeps
// caches or locks of its own, so that nodes on other hosts sharing it would
// work from old copies of the counters, records and logs.
void check_shared_mounts(Checker& c) {
  for (int i = 0; i < 26; ++i) {
    const std::string& host = c.drives.host[i];
    if (host.empty()) continue;
    MountFaults m = shared_mount_faults(host);
    if (m.faults.empty()) continue;
    std::string line = "VESKALIN_DRIVE_" + std::string(1, static_cast<char>('A' + i)) + "=" + host +
                       ": " + m.mount + ": ";
    for (std::size_t f = 0; f < m.faults.size(); ++f) line += (f ? "; " : "") + m.faults[f];
    c.problem(line + "; nodes on other hosts sharing it lose bookings");
  }
}

}  // namespace

std::vector<std::string> Door::check(Settings settings) {
  take_settings(std::move(settings));
  Checker c;
  if (!settings_.charset_problem().empty()) c.problem(settings_.charset_problem());
  bool have_config = check_config(settings_, files_, arrival_, c);
  check_protocols(settings_, files_, c, have_config);
  check_directories(settings_, files_, c);
  check_shared_mounts(c);
  return c.problems;
}

Arrival::CallerLink Door::planned_link(Settings settings) {
  take_settings(std::move(settings));
  if (std::optional<std::string> cfg = files_.read_file(settings_.config_file())) {
    settings_.take_config(decode_config_rec(*cfg));
  }
  arrival_.read_drop_ahead();
  return arrival_.choose_link();
}

}  // namespace vk
