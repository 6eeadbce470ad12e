// Placeholder entry point for a program whose code has not landed yet.
#include <cstdio>

#include "platform/standard_options.h"

int main(int argc, char** argv) {
  const vk::ProgramUsage usage{VK_COMMAND_NAME, "", VK_PROGRAM_NAME " is not built yet.", ""};
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  std::fprintf(stderr, "%s is not built yet.\n", VK_PROGRAM_NAME);
  return 1;
}
