// dszlog PROGRAM ARGS...: runs the protocol program on this program's own
// standard input and output (the caller's link, when the door starts it),
// passes its messages on standard error on, reads them, and appends one
// DSZ-style line per file to the log named by DSZLOG or --log=. Of sz and
// rz, whose counts would fill a board's door log, it passes on everything
// but the counts, and says itself how each file ended; with -v it passes
// the report on untouched. The exit status is the program's.
#include <iostream>

#include "dszlog/dszlog.h"
#include "dszlog/lrzsz_report.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/quiet_write.h"
#include "platform/standard_options.h"
#include "platform/watched_run.h"

namespace {

const vk::ProgramUsage usage{
    "dszlog",
    "[-v] [--log=PATH] PROGRAM [ARGUMENT]...",
    "Runs a protocol program of lrzsz (sz or rz) on the same standard input and\n"
    "output, passes its messages on standard error on, and appends to the DSZ\n"
    "log one line per file it sent or received, with the program's exit status.\n"
    "sz and rz are given -vv, for their report on every file; their progress\n"
    "counts are left out, and a line per file says how it ended.",
    "  -v, --verbose    pass the program's report on whole, counts and all\n"
    "  --log=PATH       the DSZ log (default: the DSZLOG environment variable)\n",
    {"log=", "verbose"}};

// The log named by --log=, or else by DSZLOG; empty when neither names one.
std::string log_path_of(const vk::DszlogCommand& command) {
  if (!command.log.empty()) return command.log;
  return vk::env_var("DSZLOG").value_or("");
}

// One run's log: the program's report on standard error, read as it comes,
// and a line in the log for each file as soon as its fate is known. A
// program that is not sz or rz reports nothing that is read, and gets no
// lines.
struct Logbook {
  vk::File& log;
  const std::vector<std::string>& program;
  bool quiet;  // each line written is also told on standard error
  std::optional<vk::LrzszReport::Side> side = vk::lrzsz_side(program[0]);
  vk::LrzszReport report{side.value_or(vk::LrzszReport::Side::send)};
  std::string directory = vk::current_host_directory().value_or(".");
  std::int64_t started = vk::wall_clock_ns();
  std::vector<bool> used{};  // the program's arguments already named by a line
  bool all_written = true;
  bool ended = false;  // the program has gone
  // A received file that failed is judged once rz has gone: it writes out
  // what it holds of the file as it exits, after its last report.
  std::vector<vk::FileFate> failed_received{};

  void feed(std::string_view text) {
    if (!side) return;
    report.feed(text);
    write_lines();
  }

  void finish() {
    if (!side) return;
    ended = true;
    report.finish();
    write_lines();
  }

  void write_lines() {
    std::vector<vk::FileFate> fates = report.take();
    if (ended) {
      fates.insert(fates.begin(), failed_received.begin(), failed_received.end());
      failed_received.clear();
    }
    for (const vk::FileFate& f : fates) {
      if (side == vk::LrzszReport::Side::send) {
        write_sent(f);
      } else if (!ended && f.outcome == vk::FileFate::Outcome::failed) {
        failed_received.push_back(f);
      } else {
        write_received(f);
      }
    }
  }

  void write_line(char letter, std::uint64_t bytes, const vk::FileFate& f,
                  const std::string& path) {
    all_written = log.append(vk::dsz_line(letter, bytes, f.cps, f.errors, path)) && all_written;
    if (quiet) vk::write_all(2, vk::outcome_line(letter, bytes, path));
  }

  void write_sent(const vk::FileFate& f) {
    write_line(vk::sent_letter(f.outcome), f.bytes, f,
               vk::sent_path(f.name, program, &used, directory));
  }

  // What rz reports must be borne out by the file on disk: an ordinary
  // file, changed during the run. Its size there is what came.
  void write_received(const vk::FileFate& f) {
    std::string path = vk::received_path(f.name, directory);
    std::optional<vk::FileStamp> stamp = vk::file_stamp(path);
    bool written = stamp && stamp->regular && stamp->changed_ns >= started;
    char letter = vk::received_letter(f.outcome, written);
    write_line(letter, letter == 'U' ? 0 : stamp->size, f, path);
  }
};

// Runs the program with its standard error passed on and read into the
// log book. Its exit status, or 127 when it could not be started.
int run_program(const std::vector<std::string>& program, Logbook& book) {
  // SIGPIPE is ignored while the program runs: a reader gone is a failed write.
  vk::ReportPieces pieces;
  auto on_error_text = [&](std::string_view text) {
    if (!book.quiet) {
      vk::write_all(2, text);
      book.feed(text);
      return;
    }
    // Piece by piece, so that what dszlog says of a file follows what the
    // program said of it, and comes before the next file begins.
    for (const std::string& piece : pieces.feed(text)) {
      if (vk::begins_file(piece)) {
        book.feed(piece);
        vk::write_all(2, vk::quiet_piece(piece));
      } else {
        vk::write_all(2, vk::quiet_piece(piece));
        book.feed(piece);
      }
    }
  };
  std::string why;
  std::vector<std::string> child = vk::program_argv(program);
  int status = vk::run_watching_errors(child, on_error_text, &why);
  if (status < 0 && child[0] == "stdbuf" && child != program) {
    child.erase(child.begin(), child.begin() + 2);  // no stdbuf here
    status = vk::run_watching_errors(child, on_error_text, &why);
  }
  std::string rest = pieces.finish();
  book.feed(rest);
  vk::write_all(2, vk::quiet_piece(rest));
  if (status < 0) {
    std::cerr << "dszlog: cannot run " << program[0] << ": " << why << "\n";
    return 127;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  vk::DszlogCommand command =
      vk::read_dszlog_command(std::vector<std::string>(argv + 1, argv + argc));
  vk::StandardOutcome standard = vk::standard_options(command.options, usage);
  std::cout << standard.out << std::flush;
  std::cerr << standard.err << std::flush;
  if (standard.status >= 0) return standard.status;

  if (command.program.empty()) {
    std::cerr << "dszlog: no program to run; see dszlog --help\n";
    return 2;
  }
  const std::string log_path = log_path_of(command);
  if (log_path.empty()) {
    std::cerr << "dszlog: no DSZ log: set DSZLOG or give --log=PATH\n";
    return 2;
  }
  vk::HostFileSystem files(vk::DriveMap{});
  std::unique_ptr<vk::File> log = files.open(log_path, vk::OpenMode::append);
  if (!log) {
    // Better no transfer than one the door cannot learn the fate of.
    std::cerr << "dszlog: cannot open the DSZ log " << log_path << "\n";
    return 2;
  }

  // Only the report of sz and rz is known well enough to be cut down.
  const bool quiet = !command.verbose && vk::lrzsz_side(command.program[0]).has_value();
  Logbook book{*log, command.program, quiet};
  int status = run_program(command.program, book);
  book.finish();
  if (!book.all_written) {
    // A file without its line would count as sent after a good end.
    std::cerr << "dszlog: cannot write to the DSZ log " << log_path << "\n";
    if (status == 0) status = 1;
  }
  return status;
}
