// Taking the screen's picture through the desktop's Screenshot portal, for
// Wayland sessions where the X server (XWayland) cannot read the windows of
// other programs. The request is non-interactive and bounded by a timeout;
// the caller falls back to another way of showing the desktop when it fails.
//
// A second entry point decides beforehand whether the portal would ask the
// user for permission, so the program never opens a dialog by surprise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gs::stage {

enum class PortalFailure {
  kNone,
  kNoSessionBus,    // no bus address, or the bus does not answer
  kNoPortal,        // nobody serves the Screenshot portal
  kCallFailed,      // the portal answered the call with an error
  kRefused,         // response 2: denied, or the backend failed
  kCancelled,       // response 1: the user (or the desktop) cancelled
  kTimedOut,        // no response within the time limit
  kUnreadableFile,  // a response, but its file could not be read
};

// Milliseconds since the request began, at each step (0 when not reached).
struct PortalTimings {
  double connected = 0;  // the bus connection is up
  double answered = 0;   // the Screenshot call returned its request path
  double responded = 0;  // the Response signal arrived
  double total = 0;      // the file was read (and removed) or we gave up
};

struct PortalShot {
  PortalFailure failure = PortalFailure::kNone;
  std::string reason;        // for messages; empty on success
  std::vector<uint8_t> png;  // the file's bytes (a PNG from every backend seen)
  std::string path;          // where the portal wrote it
  bool removed = false;      // the file was ours and has been deleted
  PortalTimings timings;

  bool ok() const { return failure == PortalFailure::kNone; }
};

constexpr int kPortalDefaultTimeoutMs = 3000;

// Asks the portal for a non-interactive screenshot and waits at most
// `timeout_ms` for the whole exchange. The file the portal names is read and
// then deleted, but only when it is a regular file owned by this user and
// written after the request began. Runs on a private main context: safe to
// call from any thread, and it leaves the caller's main loops alone.
PortalShot CapturePortalScreenshot(int timeout_ms = kPortalDefaultTimeoutMs);

enum class PortalConsent {
  kSilent,       // a non-interactive call answers without asking anyone
  kWouldPrompt,  // the call would open a permission dialog (or we cannot rule it out)
  kRefused,      // permission was denied before: the call would fail at once
  kUnavailable,  // no session bus or no Screenshot portal
};

struct PortalConsentCheck {
  PortalConsent consent = PortalConsent::kUnavailable;
  std::string reason;   // what decided it, for logs and tests
  std::string backend;  // bus name of the backend that would take the picture
  uint32_t backend_version = 0;
};

// Decides, without calling Screenshot and without showing anything, whether a
// non-interactive screenshot would ask the user. The portal front end asks
// through its access dialog when the backend's Screenshot interface is at
// version 2 or later and the permission store holds no "yes" for
// unsandboxed callers; older backends are called directly.
PortalConsentCheck CheckPortalConsent(int timeout_ms = kPortalDefaultTimeoutMs);

// Short names for messages and tests.
const char* PortalFailureName(PortalFailure failure);
const char* PortalConsentName(PortalConsent consent);

}  // namespace gs::stage
