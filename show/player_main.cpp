// The player a packed greeting is made of: it plays the greeting its file
// carries (or the standard show when it carries none) and does nothing else,
// so it links only what playing needs and starts on any desktop with the
// common libraries (see README, "A packed greeting").
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "show/carried_greeting.h"
#include "show/program.h"

#ifndef GS_VERSION
#error "GS_VERSION is set by the build from the project's version"
#endif

// The C++ library built into the player was compiled against a C library
// with arc4random (glibc 2.36), which its random_device code names; defining
// it here keeps the player starting on older systems. The show never calls it.
extern "C" uint32_t arc4random() {
  uint32_t value = 0;
  ssize_t got;
  do {
    got = getrandom(&value, sizeof value, 0);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof value)) return value;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec * 2654435761u);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("greeting-show %s (a packed greeting)\n", GS_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "%s: this is a packed greeting; start it with no arguments to play it "
                 "(--version says which greeting-show made it)\n",
                 gs::OwnPath().c_str());
    return 2;
  }
  int status = 0;
  if (!gs::UseCarriedGreeting(&status)) return status;
  return gs::RunProgram();
}
