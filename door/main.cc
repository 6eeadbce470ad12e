// VESKALIN's entry point: wires the real platform to the door.
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/drives.h"
#include "platform/hang_up.h"
#include "platform/host_files.h"
#include "platform/standard_options.h"
#include "platform/terminal_console.h"
#include "platform/transcript_console.h"

namespace {

// The local screen when the caller's link is the process's own standard
// input and output: nothing is shown and there is no local keyboard.
class SilentConsole : public vk::Console {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
};

// A door on the real files and clock that shows nothing and talks to no
// caller, and the settings of its command line: what --check and the choice
// of the local screen look at before any visit starts.
// `files` is the file system it works on: its own, or the visit's, which
// then finds what it looked at already found.
struct QuietDoor {
  explicit QuietDoor(const std::vector<std::string>& args, vk::FileSystem* on = nullptr)
      : settings(vk::read_command_line(args, vk::env_var("VESKALIN_CHARSET"))),
        files(on ? *on : own_files) {}
  vk::Settings settings;
  SilentConsole screen;
  vk::HostFileSystem own_files{vk::DriveMap::from_environment()};
  vk::FileSystem& files;
  vk::SystemClock clock;
  vk::HostProcesses processes;
  vk::Door door{files, screen, clock, processes, nullptr};
};

// veskalin --check [options]: the set-up the options name, on standard
// output; nothing is shown on a screen, nothing created or changed.
int check(const std::vector<std::string>& args) {
  QuietDoor quiet(args);
  std::vector<std::string> problems = quiet.door.check(quiet.settings);
  std::string text;
  for (const std::string& line : problems) text += line + "\n";
  if (problems.empty()) {
    const vk::Settings& settings = quiet.settings;
    text = "veskalin: " + settings.config_file() + ", " + settings.protocol_file() + " and " +
           settings.directory_list() + ": no problem found\n";
  }
  vk::TranscriptConsole(1, -1).cputs(text);
  return problems.empty() ? 0 : 1;
}

bool wants_check(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--check") return true;
  }
  return false;
}

// True when the visit's link will be the process's own standard input and
// output, as the configuration, the drop file and VESKALIN_COM<n> choose
// it: then there is no local screen.
bool link_on_stdio(const std::vector<std::string>& args, vk::FileSystem& files) {
  QuietDoor quiet(args, &files);
  const vk::Arrival::CallerLink link = quiet.door.planned_link(quiet.settings);
  return !link.local && link.setting.port != 0 && vk::link_is_stdio(link.setting.value);
}

const vk::ProgramUsage usage{
    "veskalin",
    "[-cFILE] [-pFILE] [-fFILE] [-nNODE] [-u|-d] [-t] [-x] [--dropfile=PATH]\n"
    "                [--charset=SET]",
    "Runs one caller's visit of the file-transfer door, in the door's directory;\n"
    "the exit status is 0 whatever happens.",
    "  -cFILE           the configuration file (default VESKALIN.CFG)\n"
    "  -pFILE           the protocol table (default VESKALIN.PRO)\n"
    "  -fFILE           the control file of the file directories (default DF.CTL)\n"
    "  -nNODE           the node number, at most 4 characters (default: the drop\n"
    "                   file's, else 000)\n"
    "  -u, -d           an upload visit; a download visit (the default)\n"
    "  -t               run a BiModem-log protocol as a full-duplex one\n"
    "  -x               log every command line started in V_K_BUGS.LOG\n"
    "Letters in either case; other arguments are ignored.\n"
    "\n"
    "      --dropfile=PATH  the drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or\n"
    "                       EXITINFO.BBS, its kind by its name); without it the\n"
    "                       door reads EXITINFO.BBS or DORINFO1.DEF by BBS type;\n"
    "                       a DOOR32.SYS or DOOR.SYS also names the caller's\n"
    "                       link and node (-n wins); a relative host PATH is\n"
    "                       taken from the working directory\n"
    "      --charset=SET    the character set of the caller's terminal: cp437\n"
    "                       (the default: the door's bytes as they are) or utf-8\n"
    "                       (text sent as UTF-8, UTF-8 keys taken as CP437;\n"
    "                       transfers and files are never translated); wins\n"
    "                       over VESKALIN_CHARSET\n"
    "      --check      report what in the set-up would go wrong, one line each,\n"
    "                   and exit 1 if anything would (0 if not); changes nothing\n",
    {"check", "dropfile=", "charset="},
    vk::ProgramUsage::Unknown::warn,
    "Environment:\n"
    "  VESKALIN_DRIVE_X  the host directory of DOS drive X (VESKALIN_DRIVE_C=/srv/bbs)\n"
    "  VESKALIN_COMn     the caller's link for COM port n (1 to 4) of the\n"
    "                    configuration; when set it wins over the drop file's:\n"
    "                      stdio         the door's standard input and output\n"
    "                      fd:N          the inherited descriptor N (socket or terminal)\n"
    "                      telnet:stdio  standard input and output, speaking telnet\n"
    "                      telnet:fd:N   descriptor N, speaking telnet\n"
    "                      a path        a serial device (/dev/ttyUSB0)\n"
    "                    unset: the link DOOR32.SYS or DOOR.SYS names, else\n"
    "                    /dev/ttyS<n-1>\n"
    "  VESKALIN_CHARSET  the caller's character set, cp437 or utf-8 (--charset wins)\n"
    "  PATH              where the protocol programs and the restore command are\n"
    "  TERM              the local screen's terminal (80x24 at least)\n"
    "The programs the door starts get DSZLOG, the transfer log they are to write.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  std::vector<std::string> args(argv, argv + argc);
  if (wants_check(args)) return check(args);

  std::unique_ptr<vk::Console> screen;
  std::string error;
  // One file system for the whole run: what the choice of the screen
  // reads (the configuration, the drop file) is found again at once. What
  // it reports before the screen is there is shown on it once it is.
  std::vector<std::string> early_reports;
  vk::Console* reports_to = nullptr;
  vk::HostFileSystem files(vk::DriveMap::from_environment(), [&](const std::string& message) {
    if (reports_to)
      reports_to->cputs(message + "\n\r");
    else
      early_reports.push_back(message);
  });
  if (link_on_stdio(args, files)) {
    screen = std::make_unique<SilentConsole>();
  } else {
    // A terminal of 24 lines will do: the status bar takes its last two.
    screen = vk::open_local_console(false, &error, vk::Screen::height - 1);
    if (!screen) {
      // No usable terminal (too small, say): the plain transcript still
      // shows what the door does.
      screen = std::make_unique<vk::TranscriptConsole>(1, 0);
      screen->cputs(error + "\n\r");
    }
  }
  // From here on SIGTERM and SIGHUP end the visit as a hang-up does (over
  // the local console's own handling of them, which would end the door at
  // once): the program it runs is ended, what came is booked, the exit is
  // logged.
  vk::catch_hang_up_signals();
  vk::Console& local = *screen;
  reports_to = &local;
  for (const std::string& message : early_reports) local.cputs(message + "\n\r");
  vk::SystemClock clock;
  vk::HostProcesses processes;
  vk::Door door(files, local, clock, processes,
                [](const vk::LinkSetting& setting, std::string* error) {
                  return vk::open_link(setting, error);
                });
  // Besides what the local screen shows: a board's log, or the sysop trying
  // the door by hand, sees why a visit ended because of the set-up.
  door.tell_sysop_through([](const std::string& why) {
    vk::TranscriptConsole(2, -1).cputs("veskalin: " + why + "\n");
  });
  int status = door.run(args);
  // The terminal's own screen comes back as the door lets go of it, and the
  // door's last screen is gone with it: a line says how the visit went.
  const bool on_terminal = dynamic_cast<vk::TerminalConsole*>(screen.get()) != nullptr;
  reports_to = nullptr;
  screen.reset();
  if (on_terminal) {
    if (std::string summary = door.visit_summary(); !summary.empty()) {
      vk::TranscriptConsole(1, -1).cputs(summary + "\n");
    }
  }
  return status;
}
