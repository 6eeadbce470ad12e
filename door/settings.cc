// The visit's settings: the command line, and what start-up reads into them.
#include "door/settings.h"

#include "formats/drop_file.h"

namespace vk {

namespace {

constexpr std::size_t path_width = 79;  // a path option fills up to 79 characters
constexpr std::size_t node_width = 4;   // -n keeps its first 4 characters

}  // namespace

void Settings::locate_drop_file(const std::string& path) {
  const drop_kind kind = drop_kind_of(drop_file_);
  if (kind == drop_kind::exitinfo) exitinfo_path_ = path;
  if (kind == drop_kind::dorinfo) dorinfo_path_ = path;
}

void Settings::take_drop_file_node(int node) {
  // As -n with the same number: each node its own batch list file.
  if (!node_given_ && node > 0) node_ = std::to_string(node).substr(0, node_width);
}

char Settings::protocol_key(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(protocol_keys_.size())) return ' ';
  return protocol_keys_[static_cast<std::size_t>(slot)];
}

void Settings::take_protocol_keys(const std::vector<protocol_rec>& table) {
  for (std::size_t i = 0; i < protocol_keys_.size(); ++i) {
    const char key = i < table.size() ? table[i].pro_key : '\0';
    protocol_keys_[i] = key == '\0' ? ' ' : key;
  }
}

void Settings::take_charset(const std::string& where, std::string_view setting) {
  if (std::optional<Charset> named = charset_named(setting)) {
    charset_ = *named;
    charset_problem_.clear();
  } else {
    charset_problem_ = where + std::string(setting) +
                       ": not a character set (cp437 or utf-8); ignored, the caller gets " +
                       charset_name(charset_);
  }
}

Settings read_command_line(const std::vector<std::string>& args,
                           const std::optional<std::string>& charset_variable) {
  Settings s;
  if (!args.empty()) {
    const std::string& self = args[0];
    std::size_t cut = self.find_last_of("\\/");
    s.home_path_ = cut == std::string::npos ? std::string() : self.substr(0, cut);
  }
  // The variable first: the option wins over it.
  if (charset_variable) s.take_charset("VESKALIN_CHARSET=", *charset_variable);
  // Left to right, so a later option overrides an earlier one.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--charset=", 0) == 0) {
      s.take_charset("--charset=", std::string_view(arg).substr(10));
      continue;
    }
    if (arg == "--charset" && i + 1 < args.size()) {
      s.take_charset("--charset=", args[++i]);
      continue;
    }
    if (arg.rfind("--dropfile=", 0) == 0) {
      s.drop_file_ = arg.substr(11);
      continue;
    }
    // "--dropfile PATH", as GNU programs take a value in the next word.
    if (arg == "--dropfile" && i + 1 < args.size()) {
      s.drop_file_ = args[++i];
      continue;
    }
    // A word beginning with "--" is a long option (main's), never a DOS one.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    std::string value = arg.substr(2);
    std::string path = value.substr(0, path_width);
    switch (arg[1]) {
      case 'x':
      case 'X':
        s.logs_commands_ = true;
        break;
      case 'f':
      case 'F':
        s.directory_list_ = path;
        break;
      case 'p':
      case 'P':
        s.protocol_file_ = path;
        break;
      case 'c':
      case 'C':
        s.config_file_ = path;
        break;
      case 't':
      case 'T':
        s.bimodem_as_full_duplex_ = true;
        break;
      case 'u':
      case 'U':
        s.direction_ = Direction::upload;
        break;
      case 'd':
      case 'D':
        s.direction_ = Direction::download;
        break;
      case 'n':
      case 'N':
        s.node_ = value.substr(0, node_width);
        s.node_given_ = true;
        break;
      default:
        break;
    }
  }
  return s;
}

config_rec with_default_names(config_rec config) {
  if (config.dontwant.empty()) config.dontwant = "DONTWANT.DIL";
  if (config.dlog.empty() || config.dlog[0] == '\r' || config.dlog[0] == '\n' ||
      config.dlog[0] == ' ') {
    config.dlog = "DSZLOG";
  }
  return config;
}

std::string field_path(std::string_view field) {
  std::size_t end = field.find(' ');
  return std::string(field.substr(0, end));
}

}  // namespace vk
