// A connection to the desktop's display that is kept open and never used,
// so that a process waiting in the background learns when the desktop
// session ends: the display server closes it. Only for a process that draws
// nothing itself; the show opens its own connection.
#pragma once

namespace gs {

class SessionLink {
 public:
  // Connects to $DISPLAY; `ok()` is false when it cannot be reached.
  SessionLink();
  ~SessionLink();
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The descriptor to poll; readable when the server sends something or closes.
  int descriptor() const { return fd_; }
  // After the descriptor became readable: false when the server has gone.
  bool StillThere();

 private:
  void* display_ = nullptr;
  int fd_ = -1;
};

}  // namespace gs
