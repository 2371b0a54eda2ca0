/*
 * Wraps a private GDBus session-bus connection driven by its own GMainContext, which is pushed as
 * the thread default while entered. Each asynchronous step gets a shared BusStep and a heap Holder
 * that keeps the step and the pending counter alive until GIO's callback frees it. Waiting means
 * iterating the private context until the step is done or the deadline passes, so a step that is
 * abandoned can still complete into its own BusStep later. Connect must succeed before Call,
 * CallAsync, Send, Nudge or Subscribe use connection_. The destructor cancels, unsubscribes and
 * closes, then drains callbacks for a bounded time.
 */
#include "stage/portal_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "stage/session.h"

namespace gs::stage {
namespace {

// How long a cancelled exchange may take to wind down before it is abandoned.
constexpr int kDrainMs = 500;

// The session bus address without GLib's fallbacks (it would start a bus
// through X11 autolaunch when none is set, which is not ours to do).
std::string SessionBusAddress() {
  // An explicit address wins. Otherwise the runtime directory's bus socket is used, but only when
  // it exists and is a socket; otherwise the result is empty and Connect fails.
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  // Escaping keeps characters such as ',' or ';' in the path from breaking the D-Bus address
  // syntax.
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

}  // namespace

double MsSince(PortalClock::time_point start) {
  return std::chrono::duration<double, std::milli>(PortalClock::now() - start).count();
}

int MsLeft(PortalClock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PortalClock::now()).count();
  // Whole milliseconds rounded down, and 0 once the deadline has passed.
  return static_cast<int>(std::max<long long>(left, 0));
}

std::string TakeMessage(GError* error) {
  // A null error gives a fixed text; otherwise the error is freed, so the caller must not touch it
  // afterwards.
  if (!error) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// Each resource is released only if it is still set. Connect and Call exchange out whatever they
// hand on, so nothing is freed twice.
BusStep::~BusStep() {
  if (object) g_object_unref(object);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

PortalBus::PortalBus() : context_(g_main_context_new()), cancel_(g_cancellable_new()) {
  EnterThread();
}

PortalBus::~PortalBus() {
  // Enters first so that the pop in LeaveThread matches a push on this thread and the callbacks of
  // cancelled steps are dispatched here.
  if (!entered_) EnterThread();
  // Cancelling first makes outstanding GIO operations complete with cancellation errors, which the
  // drain loop below then dispatches.
  g_cancellable_cancel(cancel_);
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
  if (connection_) {
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // Let cancelled steps report, so their callbacks do not outlive the context's use.
  auto drain_until = PortalClock::now() + std::chrono::milliseconds(kDrainMs);
  while (*pending_ > 0 && PortalClock::now() < drain_until) Iterate(drain_until);
  // Signal subscriptions free their data from an idle on this context.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  LeaveThread();
  g_main_context_unref(context_);
  g_object_unref(cancel_);
}

void PortalBus::LeaveThread() {
  if (!entered_) return;
  g_main_context_pop_thread_default(context_);
  entered_ = false;
}

void PortalBus::EnterThread() {
  if (entered_) return;
  g_main_context_push_thread_default(context_);
  entered_ = true;
}

Result<void> PortalBus::Connect(PortalClock::time_point deadline) {
  if (OnPrivateScreen()) return Fail("a private screen has no session bus");
  std::string address = SessionBusAddress();
  if (address.empty()) return Fail("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
  BusStepRef step = std::make_shared<BusStep>();
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel_, &PortalBus::OnConnected, Hold(step));
  // On a timeout, the Holder still owns a reference to the step, so a late callback writes into a
  // live object.
  if (!Wait(step, deadline)) return Fail("the session bus did not answer in time");
  if (!step->object) {
    return Fail("cannot connect to the session bus: " +
                TakeMessage(std::exchange(step->error, nullptr)));
  }
  // Ownership of the connection moves to connection_, so the step's destructor does not unref it.
  connection_ = G_DBUS_CONNECTION(std::exchange(step->object, nullptr));
  return {};
}

GVariant* PortalBus::Call(const char* destination, const char* path, const char* interface,
                          const char* method, GVariant* arguments, const char* reply_type,
                          PortalClock::time_point deadline, GError** error) {
  BusStepRef step =
      CallAsync(destination, path, interface, method, arguments, reply_type, deadline);
  if (!Wait(step, deadline)) return nullptr;
  // The reply and the error pass to the caller; after a timeout, null is returned and *error is
  // left untouched.
  if (step->error) *error = std::exchange(step->error, nullptr);
  return std::exchange(step->reply, nullptr);
}

BusStepRef PortalBus::CallAsync(const char* destination, const char* path, const char* interface,
                                const char* method, GVariant* arguments, const char* reply_type,
                                PortalClock::time_point deadline) {
  BusStepRef step = std::make_shared<BusStep>();
  g_dbus_connection_call(connection_, destination, path, interface, method, arguments,
                         reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                         std::max(MsLeft(deadline), 1), cancel_, &PortalBus::OnReply, Hold(step));
  return step;
}

void PortalBus::Send(const char* destination, const char* path, const char* interface,
                     const char* method) {
  // A timeout of -1, no cancellable and no callback: nothing is waited for. The flush pushes the
  // message out before Send returns.
  g_dbus_connection_call(connection_, destination, path, interface, method, nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_dbus_connection_flush(connection_, nullptr, nullptr, nullptr);
}

void PortalBus::Nudge(const std::string& name) {
  GDBusMessage* ping = g_dbus_message_new_method_call(name.c_str(), kPortalPath,
                                                      "org.freedesktop.DBus.Peer", "Ping");
  // No reply is expected, so nothing waits on it; with no auto-start, it wakes no service that is
  // not already running.
  g_dbus_message_set_flags(ping,
                           static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                          G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
  g_dbus_connection_send_message(connection_, ping, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(ping);
}

void PortalBus::Subscribe(const char* sender, const char* interface, const char* member,
                          const char* path, GDBusSignalCallback callback, gpointer data,
                          GDestroyNotify free_data) {
  // The ids are kept so that Unsubscribe and the destructor can remove every subscription.
  subscriptions_.push_back(
      g_dbus_connection_signal_subscribe(connection_, sender, interface, member, path, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, callback, data, free_data));
}

void PortalBus::Unsubscribe() {
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
  subscriptions_.clear();
}

gpointer PortalBus::Hold(const BusStepRef& step) {
  // The count is raised before the Holder is handed out; each callback lowers it exactly once.
  ++*pending_;
  return new Holder{step, pending_};
}

bool PortalBus::Wait(const BusStepRef& step, PortalClock::time_point deadline) {
  return RunUntil([&] { return step->done; }, deadline);
}

void PortalBus::Iterate(PortalClock::time_point deadline) {
  // The timeout source makes the blocking iteration return by the deadline even when nothing else
  // is ready. It is destroyed afterwards so that it cannot wake a later iteration.
  GSource* wake = g_timeout_source_new(static_cast<guint>(std::max(MsLeft(deadline), 1)));
  g_source_set_callback(
      wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(wake, context_);
  g_main_context_iteration(context_, TRUE);
  g_source_destroy(wake);
  g_source_unref(wake);
}

void PortalBus::OnConnected(GObject*, GAsyncResult* result, gpointer data) {
  // The unique_ptr frees the Holder when the callback ends. The step outlives a caller that has
  // already dropped its reference, because the Holder shares ownership of it.
  std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
  BusStep& step = *holder->step;
  step.object = G_OBJECT(g_dbus_connection_new_for_address_finish(result, &step.error));
  step.done = true;
  --*holder->pending;
}

void PortalBus::OnReply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
  BusStep& step = *holder->step;
  step.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &step.error);
  step.done = true;
  --*holder->pending;
}

}  // namespace gs::stage
