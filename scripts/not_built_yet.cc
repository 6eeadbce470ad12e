// Placeholder entry point for a program whose code has not landed yet.
#include <cstdio>

int main() {
  std::fprintf(stderr, "%s is not built yet.\n", VK_PROGRAM_NAME);
  return 1;
}
