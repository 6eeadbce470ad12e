#include "platform/process.h"

namespace vk {

int HostProcesses::run(const std::vector<std::string>&, int) { return -1; }
int HostProcesses::run_shell(const std::string&, int) { return -1; }

int run_command_line(std::string_view, FileSystem&, Processes&, int, bool) { return 1; }

}  // namespace vk
