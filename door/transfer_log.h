// The visit's DSZ transfer log (config.dlog) and the runs' own logs.
//
// Protocol programs write one line per file to the configured transfer log,
// which the nodes share. So that one node never reads another's lines, a
// run is given a log of its own through DSZLOG (open_run, what the door
// calls open_run_log): "<log>.<node>-<k>", claimed by "<log>.<node>-<k>.RUN"
// while the run is under way. Once the program has ended its lines go into
// the configured log in one append and are the lines the visit reads
// (close_run). A program that writes the configured log by its name leaves
// no run log: the configured log is then read from where it stood at
// start-up (zgood, z_e and z_tail there), as long as its bytes before the
// visit are still there.
//
// The configured log is opened once, at start-up, and kept open for the
// visit; before it is read again one stat makes sure its name still leads
// to that file. Its host path is resolved once too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace vk {

class TransferLog {
 public:
  TransferLog(FileSystem& files, Processes& processes) : files_(files), processes_(processes) {}
  TransferLog(const TransferLog&) = delete;
  TransferLog& operator=(const TransferLog&) = delete;

  // What a step has to tell: the sysop (sysop_alert) and the system log.
  struct Told {
    std::vector<std::string> alerts;
    std::vector<std::string> log_lines;
  };

  // Start-up with the configured log at `path` (its field path, as the
  // door names files): the lines of runs whose door ended before adding
  // them (killed, say) go into the log once every program of such a run
  // has ended (gather_left_logs); then the log's size and last bytes are
  // noted (note_transfer_log), and DSZLOG names its host path for every
  // program started from now on.
  Told start(const std::string& path);

  // zgood: the configured log existed at start-up.
  bool existed() const { return existed_; }
  // z_e: its size then, the lines gathered at start-up included.
  std::uint64_t size_at_start() const { return size_at_start_; }

  // Before a protocol run: names and claims the run's own log, and DSZLOG
  // leads there. No run log when the configured log did not exist at
  // start-up: there would be nothing to add its lines to.
  void open_run(std::string_view node);
  // After the run: the run log's whole lines into the configured log, the
  // run log and its claim removed, DSZLOG back to the configured log. An
  // alert when the lines cannot be added (they stay for a later visit).
  Told close_run();

  // The lines check_zlog reads: the last run's log when its program wrote
  // one, else the configured log's bytes written during this visit (all of
  // it when a program truncated or replaced it meanwhile).
  std::string lines_of_visit();

 private:
  // Adds a run log's whole lines to the configured log; false, with the
  // alert in `told`, when they cannot be written.
  bool add(const std::string& lines, const std::string& from, Told& told);
  void gather_left(Told& told);

  FileSystem& files_;
  Processes& processes_;
  std::string path_;                      // the configured log
  std::optional<std::string> host_;       // its host path, for DSZLOG
  std::unique_ptr<File> log_;             // the configured log, open since start-up
  bool existed_ = false;                  // zgood
  std::uint64_t size_at_start_ = 0;       // z_e
  std::string tail_;                      // z_tail: its last bytes then
  std::string run_log_;                   // the run's log; empty when it has none
  std::unique_ptr<Claim> run_claim_;      // on run_log_ + ".RUN" while the run is under way
  std::optional<std::string> run_lines_;  // the run log's whole lines, when the program wrote it
};

}  // namespace vk
