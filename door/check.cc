// veskalin --check: the set-up a visit would use, looked at as the visit
// would look at it, without creating or changing anything. Every trap that
// would otherwise end a visit silently, or quietly book nothing, gets a
// line naming its file and line or its setting.
#include <algorithm>

#include "door/door.h"
#include "formats/control_file.h"
#include "formats/drop_file.h"
#include "formats/protocol_rec.h"
#include "formats/user_rec.h"
#include "platform/dos_path.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/link.h"
#include "platform/process.h"

namespace vk {

namespace {

// The program a command line starts: its first word, as the launch splits
// the words at blanks.
std::string program_of(const std::array<std::string, command_words>& words) {
  for (const std::string& word : words) {
    std::size_t start = word.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    return word.substr(start, word.find(' ', start) - start);
  }
  return "";
}

std::string program_of(const std::string& command_line) {
  std::size_t start = command_line.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  return command_line.substr(start, command_line.find(' ', start) - start);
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

}  // namespace

std::vector<std::string> Door::check() {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) { problems.push_back(text); };
  const DriveMap drives = DriveMap::from_environment();
  // True (with its line) when `path` names a drive letter that is not mapped.
  auto unmapped = [&](const std::string& where, const std::string& path) {
    DosPath p = parse_dos_path(path);
    if (!p.ok || p.drive == 0 || drives.find(p.drive)) return false;
    problem(where + ": " + path + ": drive " + p.drive + ": is not mapped (set VESKALIN_DRIVE_" +
            p.drive + ")");
    return true;
  };

  // The configuration.
  std::optional<std::string> cfg = files_.read_file(config_file);
  if (!cfg) {
    problem(config_file + ": cannot be read; every visit ends at once");
  } else {
    if (cfg->size() != config_rec_size) {
      problem(config_file + ": " + std::to_string(cfg->size()) + " bytes, not " +
              std::to_string(config_rec_size));
    }
    config = decode_config_rec(*cfg);
    default_names();

    if (config.port < 0 || config.port > 4) {
      problem(config_file + ": COM port " + std::to_string(config.port) + " is not one of 0 to 4");
    } else if (config.port > 0) {
      std::string why = link_problem(config.port);
      if (!why.empty()) problem(config_file + ": " + why);
    }

    const std::string up_dir = field_path(config.up_dir);
    const std::string up_where = config_file + ": upload directory";
    if (up_dir.empty()) {
      problem(up_where + " not set; upload visits are refused");
    } else if (!unmapped(up_where, up_dir)) {
      std::optional<std::string> host = files_.host_path(up_dir);
      if (!files_.is_directory(up_dir) || !host) {
        problem(up_where + " " + up_dir + ": no such directory; upload visits are refused");
      } else if (!writable_directory(*host)) {
        problem(up_where + " " + up_dir + ": not writable");
      }
    }

    const std::pair<const char*, std::string> logs[] = {
        {"system log", config.system_log},
        {"upload log", config.upload_log},
        {"download log", config.down_log},
    };
    for (const auto& [what, field] : logs) {
      std::string log = field_path(field);
      std::string where = config_file + ": " + what;
      if (log.empty() || unmapped(where, log)) continue;
      std::string dir = parent_of(log);
      if (!dir.empty() && !files_.is_directory(dir)) {
        problem(where + " " + log + ": no directory " + dir + "; its lines are lost");
      }
    }

    if (config.tape_enable_mode != 0) {
      std::string restore = program_of(config.tape_command);
      if (restore.empty()) {
        problem(config_file + ": tape fetch is on but no restore command is set");
      } else if (!program_on_path(restore)) {
        problem(config_file + ": restore command: " + restore + " is not on PATH");
      }
    }

    // The drop file --dropfile names: its kind and the BBS type it needs.
    if (!drop_file.empty()) {
      drop_kind kind = drop_kind_of(drop_file);
      int wanted = kind == drop_kind::exitinfo ? 0 : 1;
      if (kind == drop_kind::none) {
        problem("--dropfile=" + drop_file + ": not a drop file the door reads");
      } else if (config.bbs_type != wanted) {
        problem("--dropfile=" + drop_file + ": " + drop_kind_name(kind) + " needs BBS type " +
                std::to_string(wanted) + ", " + config_file + " has " +
                std::to_string(config.bbs_type));
      }
    }

    if (std::unique_ptr<File> users = files_.open("USERS.DIL", OpenMode::read)) {
      std::uint64_t size = users->size();
      std::size_t record = user_record_size(config.bbs_type);
      if (size % record != 0) {
        problem("USERS.DIL: " + std::to_string(size) + " bytes is not a whole number of " +
                std::to_string(record) + "-byte records (BBS type " +
                std::to_string(config.bbs_type) + ")");
      }
    }
  }

  // The protocol table.
  std::optional<std::string> table = files_.read_file(protocol_file);
  if (!table) {
    problem(protocol_file + ": cannot be read; every visit ends at once");
  } else {
    std::vector<protocol_rec> records = decode_protocol_table(*table);
    if (table->size() != protocol_count * protocol_rec_size) {
      problem(protocol_file + ": " + std::to_string(table->size()) + " bytes, not " +
              std::to_string(protocol_count * protocol_rec_size) + "; " +
              std::to_string(records.size()) + " entries are read");
    }
    bool any = false, dsz_log = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const protocol_rec& p = records[i];
      if (p.pro_key == '\0' || p.pro_key == ' ') continue;
      any = true;
      if (p.log_type == 1 || p.log_type == 3) dsz_log = true;
      std::string entry = protocol_file + ": entry " + std::to_string(i + 1) + " (" +
                          trimmed(p.pname) + ")";
      for (int dir = 0; dir < 2; ++dir) {
        std::string program = program_of(p.p[dir]);
        if (program.empty() || program[0] == '%' || program_on_path(program)) continue;
        problem(entry + ": " + (dir == 0 ? "download" : "upload") + " program " + program +
                " is not on PATH");
      }
    }
    if (!any) problem(protocol_file + ": no entry has a menu key; the menu offers nothing");
    if (cfg && dsz_log) {
      std::string log = field_path(config.dlog);
      if (!unmapped(config_file + ": DSZ log", log) && !files_.exists(log)) {
        problem(config_file + ": DSZ log " + log +
                ": does not exist; create it empty, or nothing is booked after a protocol "
                "with a DSZ log");
      }
    }
  }

  // The control file of the file directories.
  std::optional<std::string> list = files_.read_file(directory_list);
  if (!list) {
    problem(directory_list + ": cannot be read; downloads find nothing");
  } else {
    std::size_t at = 0;
    for (const control_line& line : read_control_file(*list)) {
      std::size_t found_at = list->find(line.line, at);
      if (found_at != std::string::npos) at = found_at;
      std::string where = directory_list + " line " +
                          std::to_string(1 + std::count(list->begin(), list->begin() + at, '\n'));
      if (unmapped(where, line.path)) continue;
      if (!files_.is_directory(line.path)) {
        problem(where + ": " + line.path + ": no such directory");
        continue;
      }
      for (const char* listing : {"FILES.BBS", "FILES.DIL"}) {
        std::string path = line.path + "\\" + listing;
        if (!files_.exists(path)) problem(where + ": " + path + ": not found");
      }
      if (line.marker == '?' && !unmapped(where, line.marker_text) &&
          !files_.is_directory(line.marker_text)) {
        problem(where + ": CD-ROM directory " + line.marker_text + ": no such directory");
      }
    }
  }
  return problems;
}

}  // namespace vk
