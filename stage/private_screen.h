// A private X server for the recorder: an Xvfb of a given size that nobody
// sees, started by the program and stopped with it (also if the program dies:
// the server gets a death signal when its parent goes).
#pragma once

#include <sys/types.h>

#include <string>

namespace gs {

class PrivateScreen {
 public:
  PrivateScreen() = default;
  ~PrivateScreen();  // stops the server
  PrivateScreen(const PrivateScreen&) = delete;
  PrivateScreen& operator=(const PrivateScreen&) = delete;

  // Starts the server at width x height, 24 bits, and waits (up to 10 s) until
  // it takes connections. False with `error` saying why (no Xvfb: the package
  // to install).
  bool Start(int width, int height, std::string* error);
  void Stop();
  // The display name, e.g. ":5".
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Where Xvfb is on the PATH, or empty.
std::string FindXvfb();

}  // namespace gs
