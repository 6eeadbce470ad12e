// The configured DSZ log and the runs' own logs (transfer_log.h).
#include "door/transfer_log.h"

#include <algorithm>

#include "formats/text.h"

namespace vk {

namespace {

constexpr std::string_view claim_suffix = ".RUN";
constexpr int max_runs = 999;  // run logs of one node at once, its left ones included
// The room of z_tail: the log's last bytes before the visit, compared when
// it is read to tell a log grown from one rewritten or replaced.
constexpr std::uint64_t tail_bytes = 256;

// The configured log's directory part (up to its last separator) and name.
void split_log_path(const std::string& path, std::string* dir, std::string* name) {
  std::size_t cut = path.find_last_of("\\/:");
  *dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

bool name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The node number as part of a file name: letters, digits and '_' only.
std::string node_part(std::string_view node) {
  std::string out;
  for (char c : node) out += name_char(c) ? c : '_';
  return out.empty() ? "_" : out;
}

// True when `id` (what follows "<log>." in a run log's name) is a run's:
// a node part, '-', and the run's number.
bool run_id(std::string_view id) {
  std::size_t dash = id.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == id.size()) return false;
  for (char c : id.substr(0, dash))
    if (!name_char(c)) return false;
  for (char c : id.substr(dash + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

// The lines of a log up to its last line end: a line cut short is no line.
std::string whole_lines(const std::string& bytes) { return bytes.substr(0, bytes.rfind('\n') + 1); }

}  // namespace

TransferLog::Told TransferLog::start(const std::string& path) {
  Told told;
  path_ = path;
  size_at_start_ = 0;
  tail_.clear();
  log_ = path_.empty() ? nullptr : files_.open(path_, OpenMode::read);
  existed_ = log_ != nullptr;
  if (existed_) {
    gather_left(told);
    // The size after the gathered lines, through the file kept open: the
    // appends went to the file it has open.
    size_at_start_ = log_->size();
    // The log's last bytes before this visit: if they are gone when the log
    // is read, a program rewrote or replaced it meanwhile.
    std::uint64_t tail = std::min(size_at_start_, tail_bytes);
    if (log_->seek(size_at_start_ - tail)) tail_ = log_->read(static_cast<std::size_t>(tail));
  }
  // Every program the door starts learns where the transfer log is, as a
  // board tells its protocols: DSZLOG holds its host path.
  host_ = files_.host_path(path_);
  if (host_) processes_.set_environment("DSZLOG", *host_);
  return told;
}

bool TransferLog::add(const std::string& lines, const std::string& from, Told& told) {
  // One append under the log's lock: the lines of a run stay together, in
  // the order the runs ended.
  if (lines.empty() || files_.append_file(path_, lines)) return true;
  told.alerts.push_back("The lines of " + from + " cannot be added to " + path_ +
                        "; they stay in " + from + " for a later visit");
  return false;
}

void TransferLog::gather_left(Told& told) {
  std::string dir, name;
  split_log_path(path_, &dir, &name);
  for (const std::string& found : files_.find_names(dir + "*" + std::string(claim_suffix))) {
    std::string_view f(found);
    if (f.size() <= name.size() + 1 + claim_suffix.size() ||
        !iequals(f.substr(0, name.size()), name) || f[name.size()] != '.' ||
        !run_id(f.substr(name.size() + 1, f.size() - name.size() - 1 - claim_suffix.size())))
      continue;
    std::string claim_path = dir + found;
    std::unique_ptr<Claim> claim = files_.claim_abandoned(claim_path);
    if (!claim) continue;  // still under way, or gone meanwhile
    std::string left = claim_path.substr(0, claim_path.size() - claim_suffix.size());
    if (std::optional<std::string> bytes = files_.read_file(left)) {
      std::string lines = whole_lines(*bytes);
      if (!add(lines, left, told)) continue;
      files_.remove(left);
      if (!lines.empty()) {
        told.log_lines.push_back("DSZ log lines of an ended run added to " + path_ + " from " +
                                 left);
      }
    }
    files_.remove(claim_path);
  }
}

void TransferLog::open_run(std::string_view node) {
  run_lines_.reset();
  if (!existed_) return;
  for (int k = 1; k <= max_runs && !run_claim_; ++k) {
    std::string path = path_ + "." + node_part(node) + "-" + std::to_string(k);
    if (files_.exists(path)) continue;  // a log without its claim: not this run's
    run_claim_ = files_.claim_new(path + std::string(claim_suffix));
    if (run_claim_) {
      run_log_ = path;
    } else if (!files_.exists(path + std::string(claim_suffix))) {
      break;  // not taken, and still not made: no run log can be made there
    }
  }
  if (!run_claim_) return;
  // The claim's file was just made, as spelled, in the directory the run
  // log goes to: its host path less the suffix names the run log, found
  // with one look at a file that is there where the run log's own name,
  // not there yet, would be looked for in every spelling.
  std::optional<std::string> host = files_.host_path(run_log_ + std::string(claim_suffix));
  if (host && host->size() > claim_suffix.size() &&
      host->compare(host->size() - claim_suffix.size(), claim_suffix.size(), claim_suffix) == 0) {
    host->resize(host->size() - claim_suffix.size());
  } else {
    host = files_.host_path(run_log_);
  }
  if (!host) {
    files_.remove(run_log_ + std::string(claim_suffix));
    run_claim_.reset();
    run_log_.clear();
    return;
  }
  processes_.set_environment("DSZLOG", *host);
}

TransferLog::Told TransferLog::close_run() {
  Told told;
  if (!run_claim_) return told;
  if (!host_) host_ = files_.host_path(path_);
  if (host_) processes_.set_environment("DSZLOG", *host_);
  // The program wrote the run log, or it wrote none (the configured log by
  // its name, or nothing at all).
  bool handed_over = true;
  if (std::optional<std::string> bytes = files_.read_file(run_log_)) {
    run_lines_ = whole_lines(*bytes);
    handed_over = add(*run_lines_, run_log_, told);
    if (handed_over) files_.remove(run_log_);
  }
  // The claim's file goes last, after the run log: a run log is never
  // without it while its lines are not in the configured log. One that
  // could not be added is gathered by a later visit.
  if (handed_over) files_.remove(run_log_ + std::string(claim_suffix));
  run_claim_.reset();
  run_log_.clear();
  return told;
}

std::string TransferLog::lines_of_visit() {
  if (run_lines_) return *run_lines_;
  // The file kept open since start-up while its name still leads to it;
  // otherwise whatever now has that name.
  if (!log_ || !files_.still_names(*log_, path_)) log_ = files_.open(path_, OpenMode::read);
  if (!log_) return {};
  const std::uint64_t end = log_->size();
  // A program that opened the log afresh (truncating it) or put another
  // file in its place has left only its own lines: the log is then read
  // from its start. It is the same log, grown, while its bytes before the
  // visit are still there.
  std::uint64_t from = size_at_start_;
  if (end < size_at_start_) {
    from = 0;
  } else if (!tail_.empty()) {
    log_->seek(size_at_start_ - tail_.size());
    if (log_->read(tail_.size()) != tail_) from = 0;
  }
  std::string stretch;
  if (end > from) {
    log_->seek(from);
    stretch = log_->read(static_cast<std::size_t>(end - from));
  }
  return stretch;
}

}  // namespace vk
