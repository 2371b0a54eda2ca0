// Screenshot requests that ran out of time, kept open until the portal
// answers after all. A portal that answers late has still written its
// picture of the desktop, often somewhere others can read it; we learn its
// name only from that answer, so the request is not withdrawn at the time
// limit but handed to a worker thread that waits for the answer and removes
// the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stage/portal_bus.h"
#include "stage/portal_request.h"

namespace gs::stage {

// How long a late answer is waited for before the request is withdrawn.
constexpr int kLateAnswerWaitMs = 60000;

struct PendingScreenshot {
  std::unique_ptr<PortalBus> bus;  // subscribed to the request's Response
  std::shared_ptr<PortalResponse> response;
  std::string handle;    // the request object, to withdraw it
  int64_t requested_ns = 0;  // when the request began (see IsOurPortalFile)
};

// Takes the request over; the calling thread must have left the bus's
// context (PortalBus::LeaveThread). Registers an exit hook that settles
// every kept request when the program ends.
void KeepWaitingForLateAnswer(PendingScreenshot pending);

struct LateAnswers {
  std::vector<std::string> removed;  // files of late answers, now deleted
  int withdrawn = 0;                 // requests given up without an answer
};

// Waits up to `wait_ms` for the kept requests to be answered, withdraws
// those still waiting, and says what became of all of them since the last
// call.
LateAnswers SettleLateAnswers(int wait_ms);

}  // namespace gs::stage
