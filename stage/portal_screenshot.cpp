// The Screenshot portal over GDBus. Everything runs on a private main context
// and a private bus connection, each exchange bounded by one deadline: a bus
// or portal that hangs costs the caller the timeout and nothing more.
#include "stage/portal_screenshot.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gs::stage {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kImplScreenshotInterface = "org.freedesktop.impl.portal.Screenshot";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// Larger than any screen's PNG; a bigger file is not ours to swallow.
constexpr off_t kMaxFileBytes = off_t{256} << 20;
// A backend silent for this long gets a nudge (see PrivateBus::Nudge).
constexpr int kNudgeAfterMs = 250;
// How long a cancelled exchange may take to wind down before it is abandoned.
constexpr int kDrainMs = 500;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int MsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

std::string TakeMessage(GError* error) {
  if (!error) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// The session bus address without GLib's fallbacks (it would start a bus
// through X11 autolaunch when none is set, which is not ours to do).
std::string SessionBusAddress() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

// The result of one asynchronous step. The callback holds its own reference,
// so an exchange abandoned mid-way leaves nothing dangling.
struct Step {
  bool done = false;
  GObject* object = nullptr;  // a connection
  GVariant* reply = nullptr;  // a method reply
  GError* error = nullptr;
  ~Step() {
    if (object) g_object_unref(object);
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
  }
};
using StepRef = std::shared_ptr<Step>;

// A private session bus connection driven by a private main context, which
// stays the thread's default context while the object lives.
class PrivateBus {
 public:
  PrivateBus() : context_(g_main_context_new()), cancel_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }

  ~PrivateBus() {
    g_cancellable_cancel(cancel_);
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    if (connection_) {
      g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
      g_object_unref(connection_);
    }
    // Let cancelled steps report, so their callbacks do not outlive the context's use.
    auto drain_until = Clock::now() + std::chrono::milliseconds(kDrainMs);
    while (*pending_ > 0 && Clock::now() < drain_until) Iterate(drain_until);
    // Signal subscriptions free their data from an idle on this context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    g_object_unref(cancel_);
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  GDBusConnection* connection() const { return connection_; }

  // Connects within the deadline; on failure `why` says what went wrong.
  bool Connect(Clock::time_point deadline, std::string* why) {
    std::string address = SessionBusAddress();
    if (address.empty()) {
      *why = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
      return false;
    }
    StepRef step = Begin();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_, &PrivateBus::OnConnected, Hold(step));
    if (!Wait(step, deadline)) {
      *why = "the session bus did not answer in time";
      return false;
    }
    if (!step->object) {
      *why =
          "cannot connect to the session bus: " + TakeMessage(std::exchange(step->error, nullptr));
      return false;
    }
    connection_ = G_DBUS_CONNECTION(std::exchange(step->object, nullptr));
    return true;
  }

  // Calls a method and waits for the reply within the deadline. Returns the
  // reply (owned by the caller) or nullptr with `error` set; a missed
  // deadline leaves `error` null.
  GVariant* Call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* arguments, const char* reply_type,
                 Clock::time_point deadline, GError** error) {
    StepRef step = CallAsync(destination, path, interface, method, arguments, reply_type, deadline);
    if (!Wait(step, deadline)) return nullptr;
    if (step->error) *error = std::exchange(step->error, nullptr);
    return std::exchange(step->reply, nullptr);
  }

  // Starts a call; the step reports its reply or error once the context has
  // run far enough.
  StepRef CallAsync(const char* destination, const char* path, const char* interface,
                    const char* method, GVariant* arguments, const char* reply_type,
                    Clock::time_point deadline) {
    StepRef step = Begin();
    g_dbus_connection_call(connection_, destination, path, interface, method, arguments,
                           reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                           G_DBUS_CALL_FLAGS_NONE, std::max(MsLeft(deadline), 1), cancel_,
                           &PrivateBus::OnReply, Hold(step));
    return step;
  }

  // Sends a call whose answer nobody waits for.
  void Send(const char* destination, const char* path, const char* interface, const char* method) {
    g_dbus_connection_call(connection_, destination, path, interface, method, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_dbus_connection_flush(connection_, nullptr, nullptr, nullptr);
  }

  // A Ping that asks for no answer and starts nobody. Some backends (the
  // wlroots one up to 0.7) leave a message that arrived together with
  // another unprocessed until the next one comes: this is the next one.
  void Nudge(const std::string& name) {
    GDBusMessage* ping = g_dbus_message_new_method_call(name.c_str(), kPortalPath,
                                                        "org.freedesktop.DBus.Peer", "Ping");
    g_dbus_message_set_flags(ping,
                             static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                            G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    g_dbus_connection_send_message(connection_, ping, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                   nullptr);
    g_object_unref(ping);
  }

  // Subscribes to a signal; callbacks run while this object iterates its context.
  void Subscribe(const char* sender, const char* interface, const char* member, const char* path,
                 GDBusSignalCallback callback, gpointer data, GDestroyNotify free_data) {
    subscriptions_.push_back(
        g_dbus_connection_signal_subscribe(connection_, sender, interface, member, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, callback, data, free_data));
  }

  void Unsubscribe() {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    subscriptions_.clear();
  }

  // Names to nudge while waiting (see Nudge).
  void NudgeWhileWaiting(std::vector<std::string> names) { nudged_ = std::move(names); }

  // Runs the context until `ready()` or the deadline; returns ready(). Every
  // kNudgeAfterMs of waiting, the names given to NudgeWhileWaiting get a
  // nudge: a portal that answers at once never sees one.
  template <class Ready>
  bool RunUntil(Ready ready, Clock::time_point deadline) {
    auto nudge_at = Clock::now() + std::chrono::milliseconds(kNudgeAfterMs);
    while (!ready() && Clock::now() < deadline) {
      Iterate(nudged_.empty() ? deadline : std::min(nudge_at, deadline));
      if (Clock::now() >= nudge_at) {
        for (const std::string& name : nudged_) Nudge(name);
        nudge_at = Clock::now() + std::chrono::milliseconds(kNudgeAfterMs);
      }
    }
    return ready();
  }

 private:
  struct Holder {
    StepRef step;
    std::shared_ptr<std::atomic<int>> pending;
  };

  StepRef Begin() { return std::make_shared<Step>(); }

  gpointer Hold(const StepRef& step) {
    ++*pending_;
    return new Holder{step, pending_};
  }

  bool Wait(const StepRef& step, Clock::time_point deadline) {
    return RunUntil([&] { return step->done; }, deadline);
  }

  // One blocking iteration that wakes by the deadline at the latest.
  void Iterate(Clock::time_point deadline) {
    GSource* wake = g_timeout_source_new(static_cast<guint>(std::max(MsLeft(deadline), 1)));
    g_source_set_callback(
        wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, context_);
    g_main_context_iteration(context_, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }

  static void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
    Step& step = *holder->step;
    step.object = G_OBJECT(g_dbus_connection_new_for_address_finish(result, &step.error));
    step.done = true;
    --*holder->pending;
  }

  static void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
    Step& step = *holder->step;
    step.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &step.error);
    step.done = true;
    --*holder->pending;
  }

  GMainContext* context_;
  GCancellable* cancel_;
  GDBusConnection* connection_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<std::string> nudged_;
  // Steps still owed a callback. Decremented from callbacks, which run on
  // this context, but atomic in case an abandoned one reports late.
  std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
};

// The request object path the portal will use for our handle token: the
// unique name without its colon, dots turned to underscores.
std::string RequestPath(const std::string& unique_name, const std::string& token) {
  std::string sender = unique_name.substr(unique_name.empty() || unique_name[0] != ':' ? 0 : 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

std::string NewToken() {
  static std::atomic<unsigned> counter{0};
  return "gs_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(g_random_int());
}

struct Response {
  bool arrived = false;
  uint32_t code = 0;
  std::string uri;
  double at_ms = 0;
};

struct ResponseSink {
  std::shared_ptr<Response> response;
  Clock::time_point start;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* sink = static_cast<ResponseSink*>(data);
  Response& response = *sink->response;
  if (response.arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  const gchar* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri)) response.uri = uri;
  g_variant_unref(results);
  response.code = code;
  response.arrived = true;
  response.at_ms = MsSince(sink->start);
}

bool NotBefore(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// Reads the file the portal named; deletes it when it is plainly ours: a
// regular file of this user, modified since `requested` (a coarse wall clock
// reading, the clock file times come from).
bool ReadPortalFile(const std::string& path, const timespec& requested, PortalShot* shot) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    shot->reason = "cannot open " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    shot->reason = path + " is not a regular file";
    return false;
  }
  if (st.st_size <= 0 || st.st_size > kMaxFileBytes) {
    close(fd);
    shot->reason = path + " has an implausible size (" + std::to_string(st.st_size) + " bytes)";
    return false;
  }
  shot->png.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  while (filled < shot->png.size()) {
    ssize_t n = read(fd, shot->png.data() + filled, shot->png.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  close(fd);
  if (filled != shot->png.size()) {
    shot->png.clear();
    shot->reason = "cannot read " + path + " completely";
    return false;
  }
  struct stat now {};
  bool ours = st.st_uid == geteuid() && NotBefore(st.st_mtim, requested);
  // Same file still at that path (not replaced since we read it)?
  bool same = lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
  if (ours && same) shot->removed = unlink(path.c_str()) == 0;
  return true;
}

PortalFailure ClassifyCallError(const GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED)) {
    return PortalFailure::kNoPortal;
  }
  return PortalFailure::kCallFailed;
}

// Bus names of the backends that may take the picture (defined below).
std::vector<std::string> ScreenshotBackendNames();

PortalShot Fail(PortalShot shot, PortalFailure failure, std::string reason,
                Clock::time_point start) {
  shot.failure = failure;
  shot.reason = std::move(reason);
  shot.png.clear();
  shot.timings.total = MsSince(start);
  return shot;
}

}  // namespace

PortalShot CapturePortalScreenshot(int timeout_ms) {
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::milliseconds(std::max(timeout_ms, 1));
  timespec requested{};
  clock_gettime(CLOCK_REALTIME_COARSE, &requested);
  PortalShot shot;

  PrivateBus bus;
  std::string why;
  if (!bus.Connect(deadline, &why)) return Fail(shot, PortalFailure::kNoSessionBus, why, start);
  shot.timings.connected = MsSince(start);
  bus.NudgeWhileWaiting(ScreenshotBackendNames());

  // Subscribe before calling: a quick portal answers before the call returns.
  std::string token = NewToken();
  std::string handle = RequestPath(g_dbus_connection_get_unique_name(bus.connection()), token);
  auto response = std::make_shared<Response>();
  auto subscribe = [&](const std::string& path) {
    bus.Subscribe(kPortalName, kRequestInterface, "Response", path.c_str(), OnResponse,
                  new ResponseSink{response, start},
                  [](gpointer data) { delete static_cast<ResponseSink*>(data); });
  };
  subscribe(handle);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  StepRef call = bus.CallAsync(kPortalName, kPortalPath, kScreenshotInterface, "Screenshot",
                               g_variant_new("(sa{sv})", "", &options), "(o)", deadline);
  // Wait for the call's return and the response. A front end still
  // starting holds the call itself until its backends answer.
  bool answered = false;
  auto settled = [&] {
    if (call->done && !answered) {
      answered = true;
      if (call->reply) {
        shot.timings.answered = MsSince(start);
        const gchar* returned = nullptr;
        g_variant_get(call->reply, "(&o)", &returned);
        // Portals older than handle tokens pick their own path; follow it.
        if (returned && handle != returned && !response->arrived) {
          handle = returned;
          subscribe(handle);
        }
      }
    }
    return response->arrived || (call->done && call->error);
  };
  bus.RunUntil(settled, deadline);
  if (!response->arrived && call->done && call->error) {
    GError* error = std::exchange(call->error, nullptr);
    PortalFailure failure = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                                ? PortalFailure::kTimedOut
                                : ClassifyCallError(error);
    return Fail(shot, failure, "the Screenshot portal refused the call: " + TakeMessage(error),
                start);
  }
  if (!response->arrived) {
    // Withdraw the request (a backend still working may then drop it).
    if (call->reply) bus.Send(kPortalName, handle.c_str(), kRequestInterface, "Close");
    return Fail(shot, PortalFailure::kTimedOut,
                std::string("the Screenshot portal gave no ") +
                    (call->done ? "answer" : "reply to the call") + " within " +
                    std::to_string(timeout_ms) + " ms",
                start);
  }
  bus.Unsubscribe();
  shot.timings.responded = response->at_ms;
  if (response->code == 1) {
    return Fail(shot, PortalFailure::kCancelled, "the screenshot was cancelled", start);
  }
  if (response->code != 0) {
    return Fail(shot, PortalFailure::kRefused,
                "the Screenshot portal refused (response " + std::to_string(response->code) + ")",
                start);
  }
  gchar* path = g_filename_from_uri(response->uri.c_str(), nullptr, nullptr);
  if (!path) {
    return Fail(shot, PortalFailure::kUnreadableFile,
                "the Screenshot portal named no local file ('" + response->uri + "')", start);
  }
  shot.path = path;
  g_free(path);
  if (!ReadPortalFile(shot.path, requested, &shot)) {
    std::string reason = shot.reason;
    return Fail(shot, PortalFailure::kUnreadableFile, reason, start);
  }
  shot.timings.total = MsSince(start);
  return shot;
}

namespace {

// A portal backend as its .portal file describes it.
struct Backend {
  std::string name;  // bus name
  std::vector<std::string> interfaces;
  std::vector<std::string> use_in;
};

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(separator, begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) items.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return items;
}

std::vector<Backend> InstalledBackends() {
  const char* dir_env = getenv("XDG_DESKTOP_PORTAL_DIR");
  std::string dir = dir_env && *dir_env ? dir_env : "/usr/share/xdg-desktop-portal/portals";
  std::vector<Backend> backends;
  GDir* dir_handle = g_dir_open(dir.c_str(), 0, nullptr);
  if (!dir_handle) return backends;
  while (const gchar* entry = g_dir_read_name(dir_handle)) {
    if (!g_str_has_suffix(entry, ".portal")) continue;
    std::string file = dir + "/" + entry;
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
      gchar* name = g_key_file_get_string(keys, "portal", "DBusName", nullptr);
      gchar* interfaces = g_key_file_get_string(keys, "portal", "Interfaces", nullptr);
      gchar* use_in = g_key_file_get_string(keys, "portal", "UseIn", nullptr);
      if (name && interfaces) {
        backends.push_back({name, SplitList(interfaces, ';'),
                            use_in ? SplitList(use_in, ';') : std::vector<std::string>{}});
      }
      g_free(name);
      g_free(interfaces);
      g_free(use_in);
    }
    g_key_file_free(keys);
  }
  g_dir_close(dir_handle);
  return backends;
}

bool Contains(const std::vector<std::string>& list, const std::string& item, bool fold_case) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return fold_case ? g_ascii_strcasecmp(entry.c_str(), item.c_str()) == 0 : entry == item;
  });
}

// The backends the front end may pick for screenshots: those meant for the
// first desktop of XDG_CURRENT_DESKTOP that has any, else every one that
// offers screenshots (the front end then falls back to any of them).
std::vector<Backend> ScreenshotBackends() {
  std::vector<Backend> offering;
  for (Backend& backend : InstalledBackends()) {
    if (Contains(backend.interfaces, kImplScreenshotInterface, false)) {
      offering.push_back(std::move(backend));
    }
  }
  const char* desktops = getenv("XDG_CURRENT_DESKTOP");
  for (const std::string& desktop : SplitList(desktops ? desktops : "", ':')) {
    std::vector<Backend> chosen;
    for (const Backend& backend : offering) {
      if (Contains(backend.use_in, desktop, true)) chosen.push_back(backend);
    }
    if (!chosen.empty()) return chosen;
  }
  return offering;
}

std::vector<std::string> ScreenshotBackendNames() {
  std::vector<std::string> names;
  for (const Backend& backend : ScreenshotBackends()) names.push_back(backend.name);
  return names;
}

PortalConsentCheck Decide(PortalConsent consent, std::string reason, PortalConsentCheck check) {
  check.consent = consent;
  check.reason = std::move(reason);
  return check;
}

}  // namespace

PortalConsentCheck CheckPortalConsent(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 1));
  PortalConsentCheck check;
  PrivateBus bus;
  std::string why;
  if (!bus.Connect(deadline, &why)) return Decide(PortalConsent::kUnavailable, why, check);
  bus.NudgeWhileWaiting(ScreenshotBackendNames());

  // Does the front end offer screenshots at all? (Asking starts it if needed.)
  GError* error = nullptr;
  GVariant* reply =
      bus.Call(kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kScreenshotInterface, "version"), "(v)", deadline, &error);
  if (!reply) {
    return Decide(
        PortalConsent::kUnavailable,
        error ? "no Screenshot portal: " + TakeMessage(error) : "the portal did not answer in time",
        check);
  }
  g_variant_unref(reply);

  // The front end consults the permission store only for backends at
  // version 2 or later; it reads a missing version as 0.
  std::vector<Backend> backends = ScreenshotBackends();
  if (backends.empty()) {
    return Decide(PortalConsent::kWouldPrompt, "no installed backend offers screenshots", check);
  }
  for (const Backend& backend : backends) {
    reply = bus.Call(backend.name.c_str(), kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", kImplScreenshotInterface, "version"), "(v)", deadline,
                     &error);
    uint32_t version = 0;
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    } else if (!error) {
      return Decide(PortalConsent::kWouldPrompt,
                    backend.name + " did not answer in time; cannot rule out a dialog", check);
    } else {
      g_error_free(std::exchange(error, nullptr));
    }
    // With several candidates, the one that asks decides.
    if (check.backend.empty() || version > check.backend_version) {
      check.backend = backend.name;
      check.backend_version = version;
    }
  }
  if (check.backend_version < 2) {
    return Decide(PortalConsent::kSilent,
                  check.backend + " is at version " + std::to_string(check.backend_version) +
                      ": the portal calls it without asking",
                  check);
  }

  reply = bus.Call(
      "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
      "org.freedesktop.impl.portal.PermissionStore", "Lookup",
      g_variant_new("(ss)", "screenshot", "screenshot"), "(a{sas}v)", deadline, &error);
  if (!reply) {
    return Decide(PortalConsent::kWouldPrompt,
                  error ? "no stored permission: " + TakeMessage(error)
                        : "the permission store did not answer in time",
                  check);
  }
  GVariant* table = nullptr;
  g_variant_get(reply, "(@a{sas}v)", &table, nullptr);
  // Unsandboxed callers share the entry with the empty application id.
  const gchar** permissions = nullptr;
  std::string stored;
  if (g_variant_lookup(table, "", "^a&s", &permissions)) {
    if (permissions && permissions[0] && !permissions[1]) stored = permissions[0];
    g_free(permissions);
  }
  g_variant_unref(table);
  g_variant_unref(reply);
  if (stored == "yes") {
    return Decide(PortalConsent::kSilent, "screenshots are allowed for unsandboxed programs",
                  check);
  }
  if (stored == "no") {
    return Decide(PortalConsent::kRefused, "screenshots were denied for unsandboxed programs",
                  check);
  }
  return Decide(PortalConsent::kWouldPrompt,
                stored.empty() ? "no permission stored for unsandboxed programs"
                               : "the stored permission is '" + stored + "'",
                check);
}

const char* PortalFailureName(PortalFailure failure) {
  switch (failure) {
    case PortalFailure::kNone:
      return "none";
    case PortalFailure::kNoSessionBus:
      return "no session bus";
    case PortalFailure::kNoPortal:
      return "no portal";
    case PortalFailure::kCallFailed:
      return "call failed";
    case PortalFailure::kRefused:
      return "refused";
    case PortalFailure::kCancelled:
      return "cancelled";
    case PortalFailure::kTimedOut:
      return "timed out";
    case PortalFailure::kUnreadableFile:
      return "unreadable file";
  }
  return "unknown";
}

const char* PortalConsentName(PortalConsent consent) {
  switch (consent) {
    case PortalConsent::kSilent:
      return "silent";
    case PortalConsent::kWouldPrompt:
      return "would prompt";
    case PortalConsent::kRefused:
      return "refused";
    case PortalConsent::kUnavailable:
      return "unavailable";
  }
  return "unknown";
}

}  // namespace gs::stage
