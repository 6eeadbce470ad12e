// The protocol launch: the chosen protocol's command words with the visit's
// values filled in, run as a child program on the caller's link while the
// door lets go of the port, then the outcome processing.
#include "door/door.h"
#include "formats/text.h"

namespace vk {

std::string Door::host_name(std::string_view path) {
  return files().host_path(path).value_or(std::string(path));
}

std::vector<std::string> Door::command_words() {
  // Outside programs name files by host path: %3 already holds host paths,
  // and %4 and %5 are resolved here, before an upload launch moves the
  // current directory.
  const std::string values[6] = {
      std::to_string(baud),
      std::to_string(settings_.config().port),
      file_list,
      "@" + host_name("VESKALIN." + settings_.node()),
      host_name(field_path(settings_.config().up_dir)),
      std::to_string(time_.left()),
  };
  std::vector<std::string> words;
  for (const std::string& word : profig.p[settings_.direction() == Direction::upload ? 1 : 0]) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char next = i + 1 < word.size() ? word[i + 1] : '\0';
      if (word[i] == '%' && next >= '1' && next <= '6') {
        out += values[next - '1'];
        ++i;
      } else {
        // Any other percent sign stands for itself.
        out += word[i];
      }
    }
    words.push_back(std::move(out));
  }
  return words;
}

int Door::run_on_link(const std::vector<std::string>& words) {
  // The argument vector: the words split at blanks, empty words left out,
  // so %3 with several files gives one argument per path.
  std::vector<std::string> argv;
  for (const std::string& word : words) {
    std::size_t start = 0;
    while (start < word.size()) {
      std::size_t end = word.find(' ', start);
      if (end == std::string::npos) end = word.size();
      if (end > start) argv.push_back(word.substr(start, end - start));
      start = end + 1;
    }
  }
  bool port = settings_.config().port != 0 && link() != nullptr;
  if (port) link()->release();
  // The program is ended when the caller hangs up or stops taking bytes;
  // the caller is then gone for the rest of the visit.
  CallerLine line = port ? link()->caller_line() : CallerLine{};
  int result = argv.empty() ? -1 : processes().run(argv, port ? link()->child_fd() : -1, &line);
  if (port && line.gone) link()->caller_gone();
  if (port) link()->initialise();
  caller_keys_.reset();  // a key begun before the run is not continued after it
  return result;
}

namespace {

constexpr std::string_view claim_suffix = ".RUN";
constexpr int max_runs = 999;  // run logs of one node at once, its left ones included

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

bool Door::add_to_dsz_log(const std::string& lines, const std::string& from) {
  // One append under the log's lock: the lines of a run stay together, in
  // the order the runs ended.
  if (lines.empty() || files_.append_file(field_path(settings_.config().dlog), lines)) return true;
  sysop_alert("The lines of " + from + " cannot be added to " +
              field_path(settings_.config().dlog) + "; they stay in " + from +
              " for a later visit");
  return false;
}

void Door::open_run_log() {
  run_lines.reset();
  // Without the configured log there is nothing to add a run's lines to:
  // the programs are left to find that log missing, as before.
  if (zgood != 1) return;
  const std::string log = field_path(settings_.config().dlog);
  for (int k = 1; k <= max_runs && !run_claim; ++k) {
    std::string path = log + "." + node_part(settings_.node()) + "-" + std::to_string(k);
    if (files_.exists(path)) continue;  // a log without its claim: not this run's
    run_claim = files_.claim_new(path + std::string(claim_suffix));
    if (run_claim) {
      run_log = path;
    } else if (!files_.exists(path + std::string(claim_suffix))) {
      break;  // not taken, and still not made: no run log can be made there
    }
  }
  if (!run_claim) return;
  std::optional<std::string> host = files_.host_path(run_log);
  if (!host) {
    files_.remove(run_log + std::string(claim_suffix));
    run_claim.reset();
    run_log.clear();
    return;
  }
  processes_.set_environment("DSZLOG", *host);
}

void Door::close_run_log() {
  if (!run_claim) return;
  if (std::optional<std::string> log = files_.host_path(field_path(settings_.config().dlog))) {
    processes_.set_environment("DSZLOG", *log);
  }
  // The program wrote the run log, or it wrote none (the configured log by
  // its name, or nothing at all).
  bool handed_over = true;
  if (std::optional<std::string> bytes = files_.read_file(run_log)) {
    run_lines = whole_lines(*bytes);
    handed_over = add_to_dsz_log(*run_lines, run_log);
    if (handed_over) files_.remove(run_log);
  }
  // The claim's file goes last, after the run log: a run log is never
  // without it while its lines are not in the configured log. One that
  // could not be added is gathered by a later visit.
  if (handed_over) files_.remove(run_log + std::string(claim_suffix));
  run_claim.reset();
  run_log.clear();
}

void Door::gather_left_logs() {
  const std::string log = field_path(settings_.config().dlog);
  if (log.empty() || !files_.exists(log)) return;
  std::string dir, name;
  split_log_path(log, &dir, &name);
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
      if (!add_to_dsz_log(lines, left)) continue;
      files_.remove(left);
      if (!lines.empty()) {
        update_log("DSZ log lines of an ended run added to " + log + " from " + left);
      }
    }
    files_.remove(claim_path);
  }
}

void Door::debug_line(const std::vector<std::string>& words) {
  if (!settings_.logs_commands()) return;
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += words[i];
  }
  files().append_file("V_K_BUGS.LOG", line + "\r\n");
}

void Door::transfer() {
  update_log("VESKALIN Transfer Started");
  if (tape_request == 1 && settings_.config().tape_enable_mode == 2) fetch_before_transfer();

  std::vector<std::string> words = command_words();
  win1();
  show("\n\rStart your transfer now.....\n\r");
  screen().gotoxy(1, 1);
  screen().refresh();

  debug_line(words);

  // Named before an upload launch moves the current directory, as the
  // command words are.
  open_run_log();

  // An upload runs in the upload directory, where the protocol program
  // puts what it receives.
  bool moved =
      settings_.direction() == Direction::upload && (profig.log_type == 0 || profig.log_type == 1);
  std::string back;
  if (moved) {
    back = files().current_directory();
    std::string up = field_path(settings_.config().up_dir);
    if (up.size() >= 2 && up[1] == ':') files().set_drive(to_upper(up[0]));
    files().change_directory(up);
  }

  readback = run_on_link(words);

  // Back to the directory the door was started in: its own files
  // (USERS.DIL, the drop file, the logs) lie there, which need not be the
  // directory the program itself was loaded from. Drive first, as it was
  // left: naming a directory of another drive only sets that drive's one.
  if (moved) {
    if (back.size() >= 2 && back[1] == ':') files().set_drive(back[0]);
    files().change_directory(back);
  }
  close_run_log();

  show(readback == 0 ? "Transmission Complete\n\r" : "Error with Transmission ....\n\r");
  // A protocol program needs a few files of its own (its pipes, the files
  // it sends or receives, the log): the sysop is told when the door's limit
  // on open files left it almost none.
  constexpr int few_descriptors = 8;
  if (std::optional<int> left = processes().free_descriptors(few_descriptors);
      readback != 0 && left && *left < few_descriptors)
    sysop_alert("Error with Transmission: too many open files (" + std::to_string(*left) +
                " more could be opened; raise the limit, ulimit -n)");
  if (profig.log_type == 1 || profig.log_type == 3) check_zlog();
  data_in = '!';
}

}  // namespace vk
