// VESKFIG on the terminal and the host file system, in the current directory.
#include <optional>
#include <string>

#include "editor/local_backends.h"
#include "veskfig/veskfig.h"

namespace {
const vk::ProgramUsage usage{
    "veskfig", "",
    "Edits the door's configuration (a .CFG file) and protocol table (a .PRO file)\n"
    "in the current directory, full screen; needs a terminal of at least 80x25.",
    ""};
}  // namespace

int main(int argc, char** argv) {
  return vk::full_screen_main<vk::Veskfig>(
      argc, argv, usage, "VESKFIG", [](vk::Veskfig& veskfig, int status) {
        return status != 0 ? std::optional<std::string>(veskfig.error()) : std::nullopt;
      });
}
