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
      std::to_string(caller().baud()),
      std::to_string(settings_.config().port),
      transfers_.host_paths(),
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
  console_.forget_key_begun();  // a key begun before the run is not continued after it
  return result;
}

void Door::tell(const TransferLog::Told& told) {
  for (const std::string& alert : told.alerts) sysop_alert(alert);
  for (const std::string& line : told.log_lines) update_log(line);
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
  if (transfers_.tape_requested() && settings_.config().tape_enable_mode == 2)
    fetch_before_transfer();

  std::vector<std::string> words = command_words();
  win1();
  show("\n\rStart your transfer now.....\n\r");
  screen().gotoxy(1, 1);
  screen().refresh();

  debug_line(words);

  // Named before an upload launch moves the current directory, as the
  // command words are.
  transfer_log_.open_run(settings_.node());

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
  tell(transfer_log_.close_run());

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
