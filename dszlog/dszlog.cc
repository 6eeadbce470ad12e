/*
 * Splits a command line into options and a program to run, prepares that program's arguments, and
 * turns the fate of a file into one line of a DSZ-style log. The program's base name decides
 * whether it is an lrzsz sender or receiver. For a log line, a path is resolved and a letter
 * chosen separately, then dsz_line joins them. No state is kept here: the `used` marks belong to
 * the caller.
 */
#include "dszlog/dszlog.h"

#include <algorithm>

namespace vk {

DszlogCommand read_dszlog_command(const std::vector<std::string>& args) {
  DszlogCommand c;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    // The first argument that is not a long option starts the program, so {"--log=X", "sz", "-q"}
    // leaves "-q" to sz.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) break;
    c.options.push_back(a);
    if (a.compare(0, 6, "--log=") == 0) c.log = a.substr(6);
  }
  c.program.assign(args.begin() + static_cast<long>(i), args.end());
  return c;
}

std::optional<LrzszReport::Side> lrzsz_side(std::string_view program) {
  std::size_t slash = program.rfind('/');
  std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  if (base == "sz" || base == "lsz") return LrzszReport::Side::send;
  if (base == "rz" || base == "lrz") return LrzszReport::Side::receive;
  return std::nullopt;
}

std::vector<std::string> program_argv(const std::vector<std::string>& program) {
  std::vector<std::string> argv = program;
  if (argv.empty() || !lrzsz_side(argv[0])) return argv;
  // Inserted before the stdbuf prefix, while index 1 still follows the program name: {"sz", "F"}
  // becomes stdbuf -eL sz -vv F.
  argv.insert(argv.begin() + 1, "-vv");
  argv.insert(argv.begin(), {"stdbuf", "-eL"});
  return argv;
}

namespace {

std::string joined(std::string_view directory, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string out(directory);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::string sent_path(std::string_view name, const std::vector<std::string>& program,
                      std::vector<bool>* used, std::string_view directory) {
  // Keeps earlier marks, so a name listed twice matches its next argument on the second call.
  used->resize(program.size());
  for (std::size_t i = 1; i < program.size(); ++i) {
    const std::string& a = program[i];
    if ((*used)[i]) continue;
    if (!names_file(a, name)) continue;
    (*used)[i] = true;
    return joined(directory, a);
  }
  return joined(directory, name);
}

std::string received_path(std::string_view name, std::string_view directory) {
  return joined(directory, name);
}

std::string dsz_line(char letter, std::uint64_t bytes, std::uint64_t cps, int errors,
                     std::string_view path) {
  std::string word(path);
  for (char& c : word) {
    // A blank would split the path into two fields. The cast keeps bytes above 0x7F, negative
    // where char is signed, from being replaced.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') c = '?';
  }
  if (word.empty()) word = "?";
  std::uint64_t bps = cps > UINT64_MAX / 10 ? UINT64_MAX : cps * 10;  // 10 bits a byte on a line
  return std::string(1, letter) + " " + std::to_string(bytes) + " " + std::to_string(bps) +
         " bps " + std::to_string(cps) + " cps " + std::to_string(errors) + " errors 0 1024 " +
         word + " -1\r\n";
}

char sent_letter(FileFate::Outcome outcome) {
  switch (outcome) {
    case FileFate::Outcome::done:
      return 'z';
    case FileFate::Outcome::skipped:
      return 'u';
    case FileFate::Outcome::failed:
      break;
  }
  return 'e';
}

char received_letter(FileFate::Outcome outcome, bool written) {
  // Tested first: even a `done` outcome gives 'U' when nothing was written.
  if (!written || outcome == FileFate::Outcome::skipped) return 'U';
  return outcome == FileFate::Outcome::done ? 'Z' : 'E';
}

}  // namespace vk
