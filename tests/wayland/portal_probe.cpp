// A command-line front for the Screenshot portal code, run by the Wayland
// tests as the desktop's user (the session bus admits only that user).
//   portal_probe capture OUT.png [timeout_ms [linger_ms]]
//       writes the picture to OUT.png; then waits up to linger_ms for a
//       request that ran out of time to be answered after all
//   portal_probe consent [timeout_ms]
// Prints key=value lines; exits 0 when the request succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stage/portal_late_answer.h"
#include "stage/portal_screenshot.h"

namespace {

int Capture(const char* out_path, int timeout_ms, int linger_ms) {
  gs::stage::PortalShot shot = gs::stage::CapturePortalScreenshot(timeout_ms);
  printf("failure=%s\nreason=%s\npath=%s\nremoved=%d\nbytes=%zu\n",
         gs::stage::PortalFailureName(shot.failure), shot.reason.c_str(), shot.path.c_str(),
         shot.removed ? 1 : 0, shot.png.size());
  printf("connected_ms=%.1f\nanswered_ms=%.1f\nresponded_ms=%.1f\ntotal_ms=%.1f\n",
         shot.timings.connected, shot.timings.answered, shot.timings.responded, shot.timings.total);
  gs::stage::LateAnswers late = gs::stage::SettleLateAnswers(linger_ms);
  std::string removed;
  for (const std::string& path : late.removed) removed += (removed.empty() ? "" : ":") + path;
  printf("late_removed=%s\nlate_withdrawn=%d\n", removed.c_str(), late.withdrawn);
  fflush(stdout);
  if (!shot.ok()) return 1;
  FILE* out = fopen(out_path, "wb");
  if (!out || fwrite(shot.png.data(), 1, shot.png.size(), out) != shot.png.size()) {
    printf("write_error=%s\n", strerror(errno));
    if (out) fclose(out);
    return 2;
  }
  return fclose(out) == 0 ? 0 : 2;
}

int Consent(int timeout_ms) {
  gs::stage::PortalConsentCheck check = gs::stage::CheckPortalConsent(timeout_ms);
  printf("consent=%s\nbackend=%s\nversion=%u\nreason=%s\n",
         gs::stage::PortalConsentName(check.consent), check.backend.c_str(), check.backend_version,
         check.reason.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "capture" && argc >= 3) {
    return Capture(argv[2], argc > 3 ? atoi(argv[3]) : gs::stage::kPortalDefaultTimeoutMs,
                   argc > 4 ? atoi(argv[4]) : 0);
  }
  if (verb == "consent") {
    return Consent(argc > 2 ? atoi(argv[2]) : gs::stage::kPortalDefaultTimeoutMs);
  }
  fprintf(stderr,
          "usage: portal_probe capture OUT.png [timeout_ms [linger_ms]] | consent [timeout_ms]\n");
  return 64;
}
