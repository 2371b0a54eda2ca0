// A private user for armed-greeting tests: a home with its own XDG folders,
// commands run as that user with the clock moved (libfaketime's faketime),
// in the desktop session or logged out, and the program's processes that
// belong to that user (waiters and shows).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/greeting/greeting_fixtures.h"

namespace gs::test {

// Every process in these tests sees this zone (TZ), summer time included.
inline constexpr char kTestZone[] = "Europe/Berlin";

class PrivateUser {
 public:
  PrivateUser();
  ~PrivateUser();  // ends any of the user's processes still running

  const TempFolder& home() const { return home_; }
  std::string ArmedFolder() const;
  std::string AutostartEntry() const;
  // The files for armed greetings (the folder's two empty lock files left out).
  std::vector<std::string> ArmedFiles() const;

  // Runs the shipped program with `arguments` as this user, the clock
  // showing `wall` ("YYYY-MM-DD HH:MM:SS" in kTestZone) and running on from
  // there; `in_session`: with the desktop's DISPLAY, else logged out.
  // Returns the exit status; stdout and stderr go to `output`.
  int Program(const std::string& wall, bool in_session, const std::vector<std::string>& arguments,
              std::string* output = nullptr) const;
  // The same with a clock that shows what the file `clock` says ("@YYYY-MM-DD
  // HH:MM:SS") and running on from there, read again every second, so that
  // writing the file sets the clock of every process started this way.
  int ProgramOnClockFile(const std::string& clock, bool in_session,
                         const std::vector<std::string>& arguments,
                         std::string* output = nullptr) const;
  // Logs in at `wall`: the session's autostart runner (dex) runs the
  // user's autostart entries, and only those.
  int LogIn(const std::string& wall) const;

  struct Processes {
    std::vector<pid_t> waiters;  // greeting-show --wake
    std::vector<pid_t> shows;    // shows a waiter started
  };
  Processes Running() const;

 private:
  std::vector<std::string> Command(const std::string& wall, bool in_session,
                                   std::vector<std::string> command) const;
  std::vector<std::string> Environment(bool in_session) const;
  TempFolder home_;
};

// The seconds to add to the real clock so that it shows `wall` in kTestZone now.
long long ClockOffset(const std::string& wall);
// Seconds since the epoch of `wall` in kTestZone.
long long WallSeconds(const std::string& wall);

// Polls `done` every 50 ms for up to `timeout_ms`.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

}  // namespace gs::test
