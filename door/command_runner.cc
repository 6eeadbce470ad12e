// Outside programs on the caller's link, named by host paths, logged in
// debug mode.
#include "door/command_runner.h"

namespace vk {

std::string CommandRunner::host_name(std::string_view path) const {
  return files_.host_path(path).value_or(std::string(path));
}

int CommandRunner::run(const std::vector<std::string>& words) {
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
  Link* link = settings_.config().port != 0 ? link_.get() : nullptr;
  if (link) link->release();
  // The program is ended when the caller hangs up or stops taking bytes;
  // the caller is then gone for the rest of the visit.
  CallerLine line = link ? link->caller_line() : CallerLine{};
  int result = argv.empty() ? -1 : processes_.run(argv, link ? link->child_fd() : -1, &line);
  if (link && line.gone) link->caller_gone();
  if (link) link->initialise();
  console_.forget_key_begun();  // a key begun before the run is not continued after it
  return result;
}

void CommandRunner::log_command(const std::vector<std::string>& words) {
  if (!settings_.logs_commands()) return;
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += words[i];
  }
  files_.append_file("V_K_BUGS.LOG", line + "\r\n");
}

}  // namespace vk
