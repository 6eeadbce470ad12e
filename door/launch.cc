// The protocol launch: the chosen protocol's command words with the visit's
// values filled in, run as a child program on the caller's link while the
// door lets go of the port, then the outcome processing.
#include "door/launch.h"

#include <optional>

#include "formats/text.h"

namespace vk {

std::vector<std::string> Launch::command_words(const protocol_rec& protocol,
                                               std::int32_t baud) const {
  // Outside programs name files by host path: %3 already holds host paths,
  // and %4 and %5 are resolved here, before an upload launch moves the
  // current directory.
  const std::string values[6] = {
      std::to_string(baud),
      std::to_string(settings_.config().port),
      transfers_.host_paths(),
      "@" + runner_.host_name("VESKALIN." + settings_.node()),
      runner_.host_name(field_path(settings_.config().up_dir)),
      std::to_string(time_.left()),
  };
  std::vector<std::string> words;
  for (const std::string& word : protocol.p[settings_.direction() == Direction::upload ? 1 : 0]) {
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

int Launch::transfer(const protocol_rec& protocol, std::int32_t baud) {
  steps_.log("VESKALIN Transfer Started");
  if (transfers_.tape_requested() && settings_.config().tape_enable_mode == 2)
    steps_.restore_before_transfer();

  std::vector<std::string> words = command_words(protocol, baud);
  steps_.status_bar();
  console_.show("\n\rStart your transfer now.....\n\r");
  screen_.gotoxy(1, 1);
  screen_.refresh();

  runner_.log_command(words);

  // Named before an upload launch moves the current directory, as the
  // command words are.
  log_.open_run(settings_.node());

  // An upload runs in the upload directory, where the protocol program
  // puts what it receives.
  bool moved = settings_.direction() == Direction::upload &&
               (protocol.log_type == 0 || protocol.log_type == 1);
  std::string back;
  if (moved) {
    back = files_.current_directory();
    std::string up = field_path(settings_.config().up_dir);
    if (up.size() >= 2 && up[1] == ':') files_.set_drive(to_upper(up[0]));
    files_.change_directory(up);
  }

  const int readback = runner_.run(words);

  // Back to the directory the door was started in: its own files
  // (USERS.DIL, the drop file, the logs) lie there, which need not be the
  // directory the program itself was loaded from. Drive first, as it was
  // left: naming a directory of another drive only sets that drive's one.
  if (moved) {
    if (back.size() >= 2 && back[1] == ':') files_.set_drive(back[0]);
    files_.change_directory(back);
  }
  const TransferLog::Told told = log_.close_run();
  for (const std::string& alert : told.alerts) steps_.alert(alert);
  for (const std::string& line : told.log_lines) steps_.log(line);

  console_.show(readback == 0 ? "Transmission Complete\n\r" : "Error with Transmission ....\n\r");
  // A protocol program needs a few files of its own (its pipes, the files
  // it sends or receives, the log): the sysop is told when the door's limit
  // on open files left it almost none.
  constexpr int few_descriptors = 8;
  if (std::optional<int> left = processes_.free_descriptors(few_descriptors);
      readback != 0 && left && *left < few_descriptors)
    steps_.alert("Error with Transmission: too many open files (" + std::to_string(*left) +
                 " more could be opened; raise the limit, ulimit -n)");
  if (protocol.log_type == 1 || protocol.log_type == 3) steps_.check_log(readback);
  return readback;
}

}  // namespace vk
