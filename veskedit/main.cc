// VESKEDIT on the terminal and the host file system, in the current directory.
#include <optional>
#include <string>

#include "editor/local_backends.h"
#include "veskedit/veskedit.h"

namespace {
const vk::ProgramUsage usage{
    "veskedit", "",
    "Edits the door's user records (USERS.DIL) and file records (each FILES.DIL of\n"
    "a control file) and purges deleted and duplicate file records, full screen, in\n"
    "the current directory; needs a terminal of at least 80x25.",
    ""};
}  // namespace

int main(int argc, char** argv) {
  // The callback leaves its int unnamed: what it returns depends on the farewell alone.
  return vk::full_screen_main<vk::Veskedit>(
      argc, argv, usage, "VESKEDIT", [](vk::Veskedit& veskedit, int) {
        // An empty farewell becomes no value, not an empty string; a missing DF.CTL leaves one
        // that names it. Both returns spell out the type, since the lambda's deduced return type
        // must agree.
        if (veskedit.farewell().empty()) return std::optional<std::string>();
        return std::optional<std::string>(veskedit.farewell());
      });
}
