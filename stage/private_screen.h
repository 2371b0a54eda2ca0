// A private X server for the recorder: an Xvfb of a given size that nobody
// sees, started by the program and stopped with it (also if the program dies:
// the server gets a death signal when its parent goes). Only the holder of
// its cookie may connect: the server reads it from an authority file of its
// own (mode 0600, in a folder only we can enter), which the program connects
// with and removes as soon as it is connected.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/result.h"

namespace gs {

class PrivateScreen {
 public:
  PrivateScreen() = default;
  ~PrivateScreen();  // stops the server
  PrivateScreen(const PrivateScreen&) = delete;
  PrivateScreen& operator=(const PrivateScreen&) = delete;

  // Starts the server at width x height, 24 bits, and waits (up to 10 s) until
  // it takes connections; otherwise says why (no Xvfb: the package to
  // install).
  Result<void> Start(int width, int height);
  void Stop();
  // The display name, e.g. ":5".
  const std::string& display() const { return display_; }
  // The authority file holding the server's cookie (XAUTHORITY for a client);
  // empty once forgotten.
  const std::string& authority() const { return authority_; }
  // Removes the authority file and its folder: call once connected. The
  // server keeps the cookie it read.
  void ForgetAuthority();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string folder_;
  std::string authority_;
  // Their registrations for a fatal end (core/fatal_cleanup.h).
  int folder_cleanup_ = -1;
  int authority_cleanup_ = -1;
};

// Where Xvfb is on the PATH, or empty.
std::string FindXvfb();

}  // namespace gs
