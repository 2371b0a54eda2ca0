/*
 * Screenshot requests that timed out are handed here, each to its own worker thread. The worker
 * keeps pumping that request's bus until the portal answers, the kLateAnswerWaitMs limit passes,
 * or a stop is asked. An answer's file is removed when IsOurPortalFile accepts it; a request with
 * no answer is withdrawn with Close. Workers record results in one shared Keeper under its mutex,
 * and SettleLateAnswers is the only place that stops and joins them, then hands back everything
 * gathered since the last call.
 */
#include "stage/portal_late_answer.h"


#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/exit_hooks.h"

namespace gs::stage {
namespace {

// How often a waiting request looks whether it is asked to give up.
constexpr int kStopCheckMs = 100;

// `waiting` counts workers that have not yet recorded their result, and `settled` is notified each
// time one does. `threads` keeps every worker until SettleLateAnswers joins it, and `answers`
// collects results until that call hands them back.
struct Keeper {
  std::mutex mutex;
  std::condition_variable settled;
  std::vector<std::thread> threads;
  int waiting = 0;
  bool stop = false;
  LateAnswers answers;
};

// Never destroyed: the program ends with its threads settled or not at all.
Keeper& TheKeeper() {
  static Keeper* keeper = new Keeper;
  return *keeper;
}

bool StopAsked(Keeper& keeper) {
  std::lock_guard<std::mutex> lock(keeper.mutex);
  return keeper.stop;
}

// The file a successful answer names, removed when it is plainly ours.
std::string RemoveAnsweredFile(const PortalResponse& response, int64_t requested_ns) {
  if (response.code != 0 || response.uri.empty()) return {};
  gchar* name = g_filename_from_uri(response.uri.c_str(), nullptr, nullptr);
  if (!name) return {};
  std::string path = name;
  g_free(name);
  const Result<FileFacts> facts = LookAtFile(path);
  if (!facts || !IsOurPortalFile(*facts, requested_ns)) return {};
  return RemoveIfSameFile(path, *facts) ? path : std::string();
}

void WaitForAnswer(PendingScreenshot pending) {
  Keeper& keeper = TheKeeper();
  pending.bus->EnterThread();
  auto give_up = PortalClock::now() + std::chrono::milliseconds(kLateAnswerWaitMs);
  const PortalResponse& response = *pending.response;
  // The wait runs in slices of at most kStopCheckMs, so a stop from SettleLateAnswers is seen
  // within about 100 ms even though the overall limit is 60 s.
  while (!response.arrived && PortalClock::now() < give_up && !StopAsked(keeper)) {
    auto until = std::min(give_up, PortalClock::now() + std::chrono::milliseconds(kStopCheckMs));
    pending.bus->RunUntil([&] { return response.arrived; }, until);
  }
  std::string removed;
  if (response.arrived) {
    removed = RemoveAnsweredFile(response, pending.requested_ns);
  } else {
    // With no answer, the request object is closed so the portal stops handling it.
    pending.bus->Send(kPortalName, pending.handle.c_str(), kRequestInterface, "Close");
  }
  pending.bus.reset();

  // Results are recorded and `waiting` is decremented under the lock, so a settling caller sees
  // them together.
  std::lock_guard<std::mutex> lock(keeper.mutex);
  if (!removed.empty()) keeper.answers.removed.push_back(removed);
  if (!response.arrived) ++keeper.answers.withdrawn;
  --keeper.waiting;
  keeper.settled.notify_all();
}

void SettleWhenTheProgramEnds() {
  SettleLateAnswers(0);
}

}  // namespace

void KeepWaitingForLateAnswer(PendingScreenshot pending) {
  Keeper& keeper = TheKeeper();
  RegisterExitHook(SettleWhenTheProgramEnds);
  std::lock_guard<std::mutex> lock(keeper.mutex);
  ++keeper.waiting;
  keeper.threads.emplace_back(WaitForAnswer, std::move(pending));
}

LateAnswers SettleLateAnswers(int wait_ms) {
  Keeper& keeper = TheKeeper();
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(keeper.mutex);
    // A negative wait counts as zero, as in the exit hook, which does not wait at all. The
    // predicate ends the wait early once every worker has recorded its result.
    keeper.settled.wait_for(lock, std::chrono::milliseconds(std::max(wait_ms, 0)),
                            [&] { return keeper.waiting == 0; });
    // The threads are swapped out so they are joined without holding the lock, which the workers
    // still need in order to finish.
    keeper.stop = true;
    threads.swap(keeper.threads);
  }
  for (std::thread& thread : threads) thread.join();
  std::lock_guard<std::mutex> lock(keeper.mutex);
  // Clearing stop lets requests kept after this call wait their full time.
  keeper.stop = false;
  return std::exchange(keeper.answers, LateAnswers{});
}

}  // namespace gs::stage
