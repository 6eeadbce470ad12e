/*
 * Splits dszlog's command line, prepares the program's argument vector, cuts the report into
 * pieces and words the results. The options end where the program begins, and only a program named
 * as one of lrzsz's gets extra words. Report text goes through ReportPieces, whose pieces the
 * quiet functions drop or turn into lines. For a file, the outcome becomes a letter and the
 * reported name a path; dsz_line and outcome_line both take that pair. Two things last between
 * calls: the unfinished piece in ReportPieces and the caller's flags for sent_path.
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
    if (a == "-v" || a == "--verbose") {
      c.verbose = true;
      continue;
    }
    // The first word that is not an option begins the program, so a "-v" after it belongs to the
    // program. An unknown "--" word is kept in options for the caller to judge.
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) break;
    c.options.push_back(a);
    if (a.compare(0, 6, "--log=") == 0) c.log = a.substr(6);
  }
  // When every word was an option, i equals args.size() and the program stays empty.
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
  // -vv goes in while the program's name is still first; after the stdbuf words are added, the
  // same position would fall behind "stdbuf".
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
  // Resizing keeps the flags set by earlier calls, so one vector must serve all files of a run.
  // That is how two arguments ending in the same name resolve to different paths, in argument
  // order.
  used->resize(program.size());
  for (std::size_t i = 1; i < program.size(); ++i) {
    const std::string& a = program[i];
    if ((*used)[i]) continue;
    if (!names_file(a, name)) continue;
    (*used)[i] = true;
    return joined(directory, a);
  }
  // No unused argument fits, so the reported name itself is resolved.
  return joined(directory, name);
}

std::string received_path(std::string_view name, std::string_view directory) {
  return joined(directory, name);
}

namespace {

constexpr std::size_t max_piece = 4096;  // as LrzszReport cuts a piece that runs on

// A path as one word of a line: blanks and control characters become '?'.
std::string path_word(std::string_view path) {
  std::string word(path);
  for (char& c : word) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // replaced too.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') c = '?';
  }
  // An empty path would leave the log line one word short.
  if (word.empty()) word = "?";
  return word;
}

}  // namespace

std::vector<std::string> ReportPieces::feed(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    std::size_t room = max_piece - pending_.size();
    // Looks one byte past the room, so a CR or LF right after 4096 bytes stays with its piece
    // instead of forming a blank one.
    std::size_t end = text.substr(0, room + 1).find_first_of("\r\n");
    std::size_t used;
    if (end != std::string_view::npos) {
      used = end + 1;
    } else if (text.size() > room) {
      // With pending_ already at 4096 bytes this is 0: the full piece goes out, and the next round
      // has room again.
      used = room;
    } else {
      pending_.append(text);
      break;
    }
    pending_.append(text.substr(0, used));
    pieces.push_back(std::move(pending_));
    // A moved-from string has no specified content, so it is cleared before the next piece.
    pending_.clear();
    text.remove_prefix(used);
  }
  return pieces;
}

std::string ReportPieces::finish() {
  std::string rest;
  rest.swap(pending_);
  return rest;
}

bool progress_piece(std::string_view piece) {
  if (piece.find("Bytes Sent:") != std::string_view::npos ||
      piece.find("Bytes received:") != std::string_view::npos)
    return true;
  // Also true for an empty piece and for the lone LF that a CR LF leaves after the cut at CR.
  return piece.find_first_not_of(" \r\n") == std::string_view::npos;
}

bool begins_file(std::string_view piece) {
  return piece.find("Sending: ") != std::string_view::npos ||
         piece.find("Receiving: ") != std::string_view::npos;
}

std::string quiet_piece(std::string_view piece) {
  if (progress_piece(piece)) return {};
  while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
  return std::string(piece) + "\n";
}

std::string outcome_line(char letter, std::uint64_t bytes, std::string_view path) {
  const char* fate = "not received";  // U
  switch (letter) {
    case 'z':
      fate = "sent";
      break;
    case 'e':
      fate = "not sent whole";
      break;
    case 'u':
      fate = "refused by the receiver";
      break;
    case 'Z':
      fate = "received";
      break;
    case 'E':
      fate = "not received whole";
      break;
    default:
      break;
  }
  return "dszlog: " + path_word(path) + " " + fate + ", " + std::to_string(bytes) + " bytes\n";
}

std::string dsz_line(char letter, std::uint64_t bytes, std::uint64_t cps, int errors,
                     std::string_view path) {
  std::string word = path_word(path);
  // Clamped so that the multiplication cannot wrap; 3600 cps gives 36000 bps.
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
  // The check on disk comes first: even a file reported as done gets U when nothing was written.
  if (!written || outcome == FileFate::Outcome::skipped) return 'U';
  return outcome == FileFate::Outcome::done ? 'Z' : 'E';
}

}  // namespace vk
