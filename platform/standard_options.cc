/*
 * Scans a command line for --help, --version and long options the program does not know, and
 * gathers the replies as text plus an exit status. The scan itself writes nothing;
 * handle_standard_options runs it on main's arguments and then prints what it collected. The
 * values of known options are stepped over here, not stored.
 */
#include "platform/standard_options.h"

#include "platform/transcript_console.h"

namespace vk {

namespace {

std::string help_text(const ProgramUsage& usage) {
  std::string text = "Usage: " + std::string(usage.program);
  if (!usage.synopsis.empty()) text += " " + std::string(usage.synopsis);
  text += "\n" + std::string(usage.summary) + "\n\n";
  // These lines must end in a newline, or the --help line below would join the last of them.
  text += usage.options;
  text +=
      "      --help       display this help and exit\n"
      "      --version    output version information and exit\n";
  if (!usage.environment.empty()) text += "\n" + std::string(usage.environment);
  text += "\nSee " + std::string(usage.program) + "(1) for the whole story.\n";
  return text;
}

// How the program takes the long option `word` (without its "--").
enum class Taken { no, alone, with_next };

// Compares only the part before '='. With "dropfile=" listed, "dropfile=X" gives alone and
// "dropfile" gives with_next; a value given to an option listed without '=' gives no, so it is
// reported as unrecognized.
Taken taken(const ProgramUsage& usage, std::string_view word) {
  std::size_t eq = word.find('=');
  std::string_view name = word.substr(0, eq);
  for (std::string_view option : usage.long_options) {
    bool with_value = !option.empty() && option.back() == '=';
    if (with_value) option.remove_suffix(1);
    if (option != name) continue;
    if (!with_value) return eq == std::string_view::npos ? Taken::alone : Taken::no;
    // "--name=VALUE", or "--name VALUE" as GNU programs take it.
    return eq == std::string_view::npos ? Taken::with_next : Taken::alone;
  }
  return Taken::no;
}

}  // namespace

bool long_option_given(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == option) return true;
  }
  return false;
}

std::string version_line(std::string_view program) {
  return std::string(program) + " (VESKALIN) " VK_VERSION;
}

StandardOutcome standard_options(const std::vector<std::string>& args, const ProgramUsage& usage) {
  StandardOutcome outcome;
  std::string program(usage.program);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
    if (arg == "--help") {
      outcome.status = 0;
      outcome.out = help_text(usage);
      return outcome;
    }
    if (arg == "--version") {
      outcome.status = 0;
      outcome.out = version_line(program) + "\n";
      return outcome;
    }
    Taken how = taken(usage, std::string_view(arg).substr(2));
    if (how == Taken::alone) continue;
    if (how == Taken::with_next && i + 1 < args.size()) {
      // Steps over the value, so in "--dropfile --help" the second word is not taken as a request
      // for help. With no word left, control falls through to the "requires an argument" message.
      ++i;
      continue;
    }
    std::string what = how == Taken::no ? "unrecognized option '" + arg + "'"
                                        : "option '" + arg + "' requires an argument";
    switch (usage.unknown) {
      case ProgramUsage::Unknown::reject:
        outcome.status = 2;
        outcome.err = program + ": " + what + " (try '" + program + " --help')\n";
        return outcome;
      case ProgramUsage::Unknown::warn:
        // Appended, since several warnings may gather; the status stays -1 unless a later --help
        // or --version sets it to 0.
        outcome.err += program + ": " + what + "; ignored\n";
        break;
      case ProgramUsage::Unknown::ignore:
        break;
    }
  }
  return outcome;
}

int handle_standard_options(int argc, char** argv, const ProgramUsage& usage) {
  // With argc 0 both ends are argv, which keeps the range empty instead of reversed.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  StandardOutcome outcome = standard_options(args, usage);
  if (!outcome.out.empty()) TranscriptConsole(1, -1).cputs(outcome.out);
  if (!outcome.err.empty()) TranscriptConsole(2, -1).cputs(outcome.err);
  return outcome.status;
}

}  // namespace vk
