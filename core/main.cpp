// The program's start: answers --version, otherwise runs the show.
#include <cstdio>
#include <cstring>

#include "core/program.h"

int main(int argc, char** argv) {
  // Answered before anything touches the display, so it works anywhere.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("greeting-show %s\n", GS_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  return gs::RunProgram();
}
