// dszlog: runs a protocol program of lrzsz and appends a DSZ-style log line
// for every file it sent or received, as a DOS protocol does, so the door
// learns what really went. The pieces that are not the run itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dszlog/lrzsz_report.h"

namespace vk {

// The command line after dszlog's own name: its options (up to the first
// word that is not one, or a lone "--"), then the program and its words.
struct DszlogCommand {
  std::vector<std::string> options;  // "--log=PATH", "--help", ...
  std::string log;                   // from --log=, empty when not given
  bool verbose = false;              // -v or --verbose: the whole report passed on
  std::vector<std::string> program;  // the program's name and arguments
};
DszlogCommand read_dszlog_command(const std::vector<std::string>& args);

// The side of an lrzsz program (sz and lsz send, rz and lrz receive),
// judged by its name without the directory; nothing for any other program.
std::optional<LrzszReport::Side> lrzsz_side(std::string_view program);

// The argument vector the program runs with. An lrzsz program gets -vv
// right after its name, so that it reports every file (a -q or -v on the
// protocol's line after it would take the reports away again), and runs
// under coreutils' "stdbuf -eL": its standard error is then written a line
// at a time instead of a write per count (sz counts every block, some
// 100,000 writes for 100 MB, which cost it a tenth of its time on a pipe).
// The bytes are the same. Where stdbuf cannot be started the program runs
// without it (drop the first two words).
std::vector<std::string> program_argv(const std::vector<std::string>& program);

// A file's path as it goes into the log: `name` as the program reported it,
// resolved against the directory it ran in. For a sent file, the first
// argument not yet used (a flag per argument in *used) that is that name or
// ends in "/" and that name: sz reports the name without its directory.
std::string sent_path(std::string_view name, const std::vector<std::string>& program,
                      std::vector<bool>* used, std::string_view directory);
std::string received_path(std::string_view name, std::string_view directory);

// An lrzsz report cut into its pieces: the text up to each CR or LF, with
// that CR or LF (a piece that runs on for 4096 bytes ends there, as the
// report's reader takes it).
class ReportPieces {
 public:
  // The pieces `text` completes, in order.
  std::vector<std::string> feed(std::string_view text);
  // The text after the last CR or LF, once the program has ended.
  std::string finish();

 private:
  std::string pending_;
};

// True for a piece of sz's or rz's report that only shows how far a file
// has come: a count ("Bytes Sent:   1024/   5000   BPS:..."), or blanks
// that wipe one out.
bool progress_piece(std::string_view piece);

// True for a piece that begins a file ("Sending: FOO.ZIP"): what dszlog
// says of the file before it, which the piece settles, goes before it.
bool begins_file(std::string_view piece);

// A piece as passed on when dszlog is quiet: its text as a line of its own
// ("Sending: FOO.ZIP\n"); nothing for a progress piece or an empty one.
std::string quiet_piece(std::string_view piece);

// What dszlog says, when quiet, of a file once its log line is written:
//   dszlog: /srv/files/FOO.ZIP sent, 5000 bytes
std::string outcome_line(char letter, std::uint64_t bytes, std::string_view path);

// One log line: letter, bytes, speed words, errors, then the path as the
// eleventh word, CR LF at the end. Blanks and control characters in the
// path become '?', so the path stays one word.
//   z 123456 36000 bps 3600 cps 0 errors 0 1024 /path/FILE.ZIP -1
std::string dsz_line(char letter, std::uint64_t bytes, std::uint64_t cps, int errors,
                     std::string_view path);

// The letter of a sent file: z gone whole, u skipped (the receiver refused
// it), e failed. Lower case, as sent files are in a DSZ log.
char sent_letter(FileFate::Outcome outcome);

// The letter of a received file, which the file on disk must bear out:
// Z done and `written` (an ordinary file changed during the run), E failed
// with something written (the door removes that partial file), U for
// anything else: skipped, or nothing of this run's on disk.
char received_letter(FileFate::Outcome outcome, bool written);

}  // namespace vk
