// A private connection to the session bus, driven by a private main context,
// for the portal exchanges: every wait is bounded by a deadline, and a bus or
// portal that hangs costs the caller that deadline and nothing more.
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs::stage {

using PortalClock = std::chrono::steady_clock;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

double MsSince(PortalClock::time_point start);
int MsLeft(PortalClock::time_point deadline);
// The error's message without the remote error's prefix; frees the error.
std::string TakeMessage(GError* error);

// The result of one asynchronous step. The callback holds its own reference,
// so an exchange abandoned mid-way leaves nothing dangling.
struct BusStep {
  bool done = false;
  GObject* object = nullptr;  // a connection
  GVariant* reply = nullptr;  // a method reply
  GError* error = nullptr;
  ~BusStep();
};
using BusStepRef = std::shared_ptr<BusStep>;

// The context is the default one of the thread that made the object until
// LeaveThread; another thread may then take the object over with
// EnterThread. It must be entered on the thread that destroys it.
class PortalBus {
 public:
  PortalBus();
  ~PortalBus();

  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  GDBusConnection* connection() const { return connection_; }

  // Hands the context over: LeaveThread on the thread that has it, then
  // EnterThread on the one that takes it.
  void LeaveThread();
  void EnterThread();

  // Connects within the deadline, or says what went wrong.
  Result<void> Connect(PortalClock::time_point deadline);

  // Calls a method and waits for the reply within the deadline. Returns the
  // reply (owned by the caller) or nullptr with `error` set; a missed
  // deadline leaves `error` null.
  GVariant* Call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* arguments, const char* reply_type,
                 PortalClock::time_point deadline, GError** error);

  // Starts a call; the step reports its reply or error once the context has
  // run far enough.
  BusStepRef CallAsync(const char* destination, const char* path, const char* interface,
                       const char* method, GVariant* arguments, const char* reply_type,
                       PortalClock::time_point deadline);

  // Sends a call whose answer nobody waits for.
  void Send(const char* destination, const char* path, const char* interface, const char* method);

  // A Ping that asks for no answer and starts nobody. Some backends (the
  // wlroots one up to 0.7) leave a message that arrived together with
  // another unprocessed until the next one comes: this is the next one.
  void Nudge(const std::string& name);

  // Subscribes to a signal; callbacks run while this object iterates its context.
  void Subscribe(const char* sender, const char* interface, const char* member, const char* path,
                 GDBusSignalCallback callback, gpointer data, GDestroyNotify free_data);
  void Unsubscribe();

  // Names to nudge while waiting (see Nudge).
  void NudgeWhileWaiting(std::vector<std::string> names) { nudged_ = std::move(names); }

  // Runs the context until `ready()` or the deadline; returns ready(). Every
  // kNudgeAfterMs of waiting, the names given to NudgeWhileWaiting get a
  // nudge: a portal that answers at once never sees one.
  template <class Ready>
  bool RunUntil(Ready ready, PortalClock::time_point deadline) {
    auto nudge_at = PortalClock::now() + std::chrono::milliseconds(kNudgeAfterMs);
    while (!ready() && PortalClock::now() < deadline) {
      Iterate(nudged_.empty() ? deadline : std::min(nudge_at, deadline));
      if (PortalClock::now() >= nudge_at) {
        for (const std::string& name : nudged_) Nudge(name);
        nudge_at = PortalClock::now() + std::chrono::milliseconds(kNudgeAfterMs);
      }
    }
    return ready();
  }

 private:
  // A backend silent for this long gets a nudge (see Nudge).
  static constexpr int kNudgeAfterMs = 250;

  struct Holder {
    BusStepRef step;
    std::shared_ptr<std::atomic<int>> pending;
  };

  gpointer Hold(const BusStepRef& step);
  bool Wait(const BusStepRef& step, PortalClock::time_point deadline);
  // One blocking iteration that wakes by the deadline at the latest.
  void Iterate(PortalClock::time_point deadline);

  static void OnConnected(GObject*, GAsyncResult* result, gpointer data);
  static void OnReply(GObject* source, GAsyncResult* result, gpointer data);

  GMainContext* context_;
  GCancellable* cancel_;
  bool entered_ = false;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<std::string> nudged_;
  // Steps still owed a callback. Decremented from callbacks, which run on
  // this context, but atomic in case an abandoned one reports late.
  std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace gs::stage
