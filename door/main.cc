// VESKALIN's entry point: wires the real platform to the door.
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/terminal_console.h"
#include "platform/transcript_console.h"

namespace {

// The local screen when the caller's link is the process's own standard
// input and output: nothing is shown and there is no local keyboard.
class SilentConsole : public vk::Console {
 public:
  bool key_waiting() override { return false; }
  int read_key() override { return -1; }
};

bool link_on_stdio() {
  for (int port = 1; port <= 4; ++port) {
    if (vk::link_spec(port) == "stdio") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  std::unique_ptr<vk::Console> screen;
  std::string error;
  if (link_on_stdio()) {
    screen = std::make_unique<SilentConsole>();
  } else {
    screen = vk::open_local_console(false, &error);
    if (!screen) {
      // No usable terminal (too small, say): the plain transcript still
      // shows what the door does.
      screen = std::make_unique<vk::TranscriptConsole>(1, 0);
      screen->cputs(error + "\n\r");
    }
  }
  vk::Console& local = *screen;
  vk::HostFileSystem files(vk::DriveMap::from_environment(),
                           [&local](const std::string& message) { local.cputs(message + "\n\r"); });
  vk::SystemClock clock;
  vk::HostProcesses processes;
  vk::Door door(files, local, clock, processes, vk::open_link);
  return door.run(args);
}
