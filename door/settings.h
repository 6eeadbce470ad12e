// What a visit is set up with: the command line, then what start-up reads
// (VESKALIN.CFG, the protocol table's keys, the date, the drop file's node),
// and the few switches the visit turns as it goes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/caller_text.h"
#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"

namespace vk {

// Which way the files go (what the door calls mode): the visit's -u or -d,
// and while the outcome is settled the side of the entry being booked.
enum class Direction { download, upload };

class Settings {
 public:
  // The settings of a command line that gives no option.
  Settings() = default;

  // Files, and where the door runs.
  const std::string& config_file() const { return config_file_; }        // -c
  const std::string& protocol_file() const { return protocol_file_; }    // -p
  const std::string& directory_list() const { return directory_list_; }  // -f
  const std::string& tag_file_name() const { return tag_file_name_; }    // the tagged files
  const std::string& home_path() const { return home_path_; }            // the program's directory

  // The drop file: --dropfile's PATH, its kind taken from its name; empty,
  // EXITINFO.BBS or DORINFO1.DEF in the current directory by BBS type.
  const std::string& drop_file() const { return drop_file_; }
  const std::string& exitinfo_path() const { return exitinfo_path_; }
  const std::string& dorinfo_path() const { return dorinfo_path_; }
  // --dropfile's file is read at `path` (a host path): when it is an
  // EXITINFO.BBS or a DORINFOn.DEF it stands for that drop file in the visit.
  void locate_drop_file(const std::string& path);

  // The node (node_num), at most 4 characters: -n, else the drop file's.
  const std::string& node() const { return node_; }
  // The node a DOOR32.SYS or DOOR.SYS names, taken as -n would be unless -n
  // gave one; 0 names none.
  void take_drop_file_node(int node);

  // The character set of the caller's terminal: VESKALIN_CHARSET, then
  // --charset= (the option wins). The door's text and files stay CP437.
  Charset charset() const { return charset_; }
  // A setting of the character set that names none: the setting, the
  // reason and that it is ignored; empty when there is none.
  const std::string& charset_problem() const { return charset_problem_; }

  // -t (tape_used): a protocol with a BiModem log runs as a full-duplex one.
  bool bimodem_as_full_duplex() const { return bimodem_as_full_duplex_; }
  // -x (debug_mode): every command line started goes into V_K_BUGS.LOG.
  bool logs_commands() const { return logs_commands_; }

  // VESKALIN.CFG, as start-up reads it.
  const config_rec& config() const { return config_; }
  void take_config(const config_rec& config) { config_ = config; }
  // The visit's COM port, as the caller's link was chosen (config.port).
  void set_port(int port) { config_.port = static_cast<std::int16_t>(port); }

  // The protocol table's menu keys (active), one per slot; a blank for a
  // slot without one. A table shorter than the slots offers only its records.
  char protocol_key(int slot) const;
  void take_protocol_keys(const std::vector<protocol_rec>& table);

  // The visit's date, read once at start-up: every log line carries it.
  const LocalTime& date() const { return date_; }
  void take_date(const LocalTime& date) { date_ = date; }

  // Which way the files go (mode): -u or -d, changed as the visit goes on.
  Direction direction() const { return direction_; }
  void set_direction(Direction direction) { direction_ = direction; }
  // An upload visit turned full duplex (bmode): the caller is asked whether
  // downloads are to be named too.
  bool full_duplex_upload() const { return full_duplex_upload_; }
  void set_full_duplex_upload(bool on) { full_duplex_upload_ = on; }
  // close_out hangs up (hang_mode): the caller asked to log off after the
  // transfer.
  bool hangs_up() const { return hangs_up_; }
  void set_hangs_up(bool on) { hangs_up_ = on; }
  // The unwanted-upload list config.dontwant names is there (dont_mode).
  bool unwanted_list() const { return unwanted_list_; }
  void note_unwanted_list(bool there) { unwanted_list_ = there; }

 private:
  friend Settings read_command_line(const std::vector<std::string>& args,
                                    const std::optional<std::string>& charset_variable);
  // The character set `setting` names (`where` names the setting:
  // "--charset=" ...), or charset_problem when it names none.
  void take_charset(const std::string& where, std::string_view setting);

  std::string config_file_ = "VESKALIN.CFG";
  std::string protocol_file_ = "VESKALIN.PRO";
  std::string directory_list_ = "DF.CTL";
  std::string tag_file_name_ = "BBSTAGFL.1";
  std::string home_path_;
  std::string drop_file_;
  std::string exitinfo_path_ = "EXITINFO.BBS";
  std::string dorinfo_path_ = "DORINFO1.DEF";
  std::string node_ = "000";
  bool node_given_ = false;  // -n was given: the drop file's node is not taken
  Charset charset_ = Charset::cp437;
  std::string charset_problem_;
  bool bimodem_as_full_duplex_ = false;
  bool logs_commands_ = false;
  config_rec config_;
  std::string protocol_keys_ = std::string(protocol_count, ' ');
  LocalTime date_;
  Direction direction_ = Direction::download;
  bool full_duplex_upload_ = false;
  bool hangs_up_ = false;
  bool unwanted_list_ = false;
};

// The settings of the command line `args` (args[0] the program's own path),
// over the character set VESKALIN_CHARSET names (`charset_variable`, none
// when it is unset). Options are taken left to right, a later one winning.
Settings read_command_line(const std::vector<std::string>& args,
                           const std::optional<std::string>& charset_variable);

// `config` with the names VESKALIN.CFG may leave out (default_names): the
// unwanted-upload list DONTWANT.DIL, the DSZ log DSZLOG.
config_rec with_default_names(config_rec config);

// The path a configuration text field names: up to its first blank (what
// follows is the sysop's note).
std::string field_path(std::string_view field);

// The months as the log lines name them (abr_month).
inline constexpr std::array<const char*, 12> abr_month = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace vk
