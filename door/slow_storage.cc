// Files kept on slow storage: the restore command's words, its run and what
// the visit makes of it.
#include "door/slow_storage.h"

#include "formats/text.h"

namespace vk {

namespace {
constexpr std::size_t restore_words_max = 12;
}  // namespace

std::vector<std::string> TapeFetch::restore_words(std::string_view file) const {
  // The restore program is an outside program: the directory, the file's
  // path and the request list reach it as host paths.
  std::string destination = runner_.host_name(search_.directory());
  if (!destination.empty() && destination.back() != '/') destination += '/';
  const std::string path = runner_.host_name(search_.directory() + "\\" + std::string(file));
  const std::string values[5] = {
      search_.tape_info(), destination, std::string(file), path, runner_.host_name("TAPE.DIL"),
  };
  // One scan: a blank ends a word, except right after a placeholder, which
  // ends its word itself and passes over the character after it (so two
  // blanks in a row give an empty word, and the comma of '%4,%2' goes).
  std::vector<std::string> words(1);
  const std::string& command = settings_.config().tape_command;
  for (std::size_t i = 0; i < command.size() && words.size() <= restore_words_max; ++i) {
    char c = command[i];
    char next = i + 1 < command.size() ? command[i + 1] : '\0';
    if (c == '%' && next >= '1' && next <= '5') {
      words.back() += values[next - '1'];
      words.emplace_back();
      i += 2;  // the digit, and the character after it
      continue;
    }
    if (c == ' ') {
      words.emplace_back();
      continue;
    }
    words.back() += c;  // any other percent sign stands for itself
  }
  words.resize(restore_words_max);
  return words;
}

bool TapeFetch::fetch(std::string_view file) {
  console_.show("\n\rFetching file(s) from tape storage. Could take up to 2 minutes...\n\r");
  console_.colour(CallerConsole::Hue::red);
  console_.show("          (The price one pays for more storage)\n\r");
  console_.reset_colour();

  std::vector<std::string> words = restore_words(file);
  // The command is the sysop's own, but started without a shell all the
  // same: a listed name in it is only a name.
  int result = runner_.run(words);
  runner_.log_command(words);

  if (result == 0) {
    console_.show("\n\rAdding 2 minutes to your time.....\n\r");
    time_.add(2);
    transfers_.add_minutes(2);
  } else {
    console_.colour(CallerConsole::Hue::red);
    console_.show("\n\rFile not available from tape, notify sysop!!\n\r");
    console_.reset_colour();
  }
  files_.remove("TAPE.DIL");
  return result == 0;
}

void TapeFetch::fetch_before_transfer() {
  const bool fetched = fetch("");
  std::string up_dir = field_path(settings_.config().up_dir);
  for (int i = 0; i < transfers_.size(); ++i) {
    TransferEntry e = transfers_.entry(i);
    if (e.slow_stor_type != SlowStorage::tape) continue;
    if (!fetched) {
      // Nothing came from the tape: these files cannot be sent, so they are
      // not booked as sent either, and there is no copy to remove.
      e.type = RollType::failed_sent;
      e.slow_stor_type = SlowStorage::none;
      transfers_.replace(i, e);
      continue;
    }
    std::string restored = up_dir + "\\" + e.file;
    run_command_line("COPY " + restored + " " + e.path, files_, processes_, -1, false);
    files_.remove(restored);
  }
}

}  // namespace vk
