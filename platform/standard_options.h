// --help and --version, the same way in every program: looked at before a
// program opens or creates anything, in GNU style (the text to standard
// output, exit status 0). A word beginning with "--" is a long option; the
// programs' own single-letter DOS options are never written that way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct ProgramUsage {
  std::string_view program;   // the command's name, "veskset"
  std::string_view synopsis;  // what follows the name on the usage line
  std::string_view summary;   // what the program does, one or two lines
  std::string_view options;   // the option lines, already laid out
  // The long options the program takes itself; a trailing '=' marks one
  // that takes a value ("dropfile=").
  std::vector<std::string_view> long_options = {};
  // What an unknown "--word" does: the tools reject it (exit status 2); the
  // door, run by boards with command lines of their own, says so and goes
  // on; DUMMYPRO takes whatever it is given.
  enum class Unknown { reject, warn, ignore } unknown = Unknown::reject;
  // What the program takes from the environment, laid out, after the
  // options; none when empty.
  std::string_view environment = {};
};

// What the command line asks of the standard options.
struct StandardOutcome {
  int status = -1;  // the exit status when the program is to end now, else -1
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// The arguments after the program's name, left to right up to a lone "--":
// the first of --help and --version answers; an unknown long option (or a
// value given to one that takes none) is an error where `usage` says so.
StandardOutcome standard_options(const std::vector<std::string>& args, const ProgramUsage& usage);

// standard_options on main's arguments, its text written out. Returns the
// exit status when the program is to end now, else -1.
int handle_standard_options(int argc, char** argv, const ProgramUsage& usage);

// True when the long option `option` ("--no-pauses") is among main's
// arguments, before any lone "--".
bool long_option_given(int argc, char** argv, std::string_view option);

// "veskset (VESKALIN) 1.0.0": the first line of --version.
std::string version_line(std::string_view program);

}  // namespace vk
