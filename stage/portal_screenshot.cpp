// The Screenshot portal over GDBus. Everything runs on a private main context
// and a private bus connection, each exchange bounded by one deadline: a bus
// or portal that hangs costs the caller the timeout and nothing more.
#include "stage/portal_screenshot.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stage/portal_bus.h"
#include "stage/portal_late_answer.h"
#include "stage/portal_request.h"

namespace gs::stage {
namespace {

using Clock = PortalClock;

constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kImplScreenshotInterface = "org.freedesktop.impl.portal.Screenshot";
// Larger than any screen's PNG; a bigger file is not ours to swallow.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

// Reads the file the portal named; deletes it when it is plainly ours (see
// IsOurPortalFile).
bool ReadPortalFile(const std::string& path, int64_t requested_ns, PortalShot* shot) {
  WholeFileRead options;
  options.limit = kMaxFileBytes;
  options.too_large = "has an implausible size";
  options.follow_links = false;
  FileFacts facts;
  Result<std::vector<uint8_t>> png = ReadWholeFile(path, options, &facts);
  if (png && png->empty()) png = Fail("has an implausible size (0 bytes)");
  if (!png) {
    shot->reason = path + " " + png.reason();
    return false;
  }
  shot->png = std::move(*png);
  if (IsOurPortalFile(facts, requested_ns)) shot->removed = RemoveIfSameFile(path, facts);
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

PortalShot FailShot(PortalShot shot, PortalFailure failure, std::string reason,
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
  const int64_t requested_ns = FileClockNowNs();
  PortalShot shot;

  auto owned_bus = std::make_unique<PortalBus>();
  PortalBus& bus = *owned_bus;
  if (const Result<void> connected = bus.Connect(deadline); !connected)
    return FailShot(shot, PortalFailure::kNoSessionBus, connected.reason(), start);
  shot.timings.connected = MsSince(start);
  bus.NudgeWhileWaiting(ScreenshotBackendNames());

  // Subscribe before calling: a quick portal answers before the call returns.
  std::string token = NewRequestToken();
  std::string handle = RequestPath(g_dbus_connection_get_unique_name(bus.connection()), token);
  auto response = std::make_shared<PortalResponse>();
  SubscribeToResponse(&bus, handle, response, start);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  BusStepRef call = bus.CallAsync(kPortalName, kPortalPath, kScreenshotInterface, "Screenshot",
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
          SubscribeToResponse(&bus, handle, response, start);
        }
      }
    }
    return response->arrived || (call->done && call->error);
  };
  bus.RunUntil(settled, deadline);
  bool timed_out_call =
      call->done && call->error && g_error_matches(call->error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  if (!response->arrived && call->done && call->error && !timed_out_call) {
    GError* error = std::exchange(call->error, nullptr);
    PortalFailure failure = ClassifyCallError(error);
    return FailShot(shot, failure, "the Screenshot portal refused the call: " + TakeMessage(error),
                    start);
  }
  if (!response->arrived) {
    // The portal may still take the picture and write it out: keep the
    // request open until it says where, so the file can be removed.
    std::string reason = std::string("the Screenshot portal gave no ") +
                         (call->done && !timed_out_call ? "answer" : "reply to the call") +
                         " within " + std::to_string(timeout_ms) + " ms";
    bus.LeaveThread();
    KeepWaitingForLateAnswer({std::move(owned_bus), response, handle, requested_ns});
    return FailShot(shot, PortalFailure::kTimedOut, reason, start);
  }
  bus.Unsubscribe();
  shot.timings.responded = response->at_ms;
  if (response->code == 1) {
    return FailShot(shot, PortalFailure::kCancelled, "the screenshot was cancelled", start);
  }
  if (response->code != 0) {
    return FailShot(
        shot, PortalFailure::kRefused,
        "the Screenshot portal refused (response " + std::to_string(response->code) + ")", start);
  }
  gchar* path = g_filename_from_uri(response->uri.c_str(), nullptr, nullptr);
  if (!path) {
    return FailShot(shot, PortalFailure::kUnreadableFile,
                    "the Screenshot portal named no local file ('" + response->uri + "')", start);
  }
  shot.path = path;
  g_free(path);
  if (!ReadPortalFile(shot.path, requested_ns, &shot)) {
    std::string reason = shot.reason;
    return FailShot(shot, PortalFailure::kUnreadableFile, reason, start);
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
  g_autoptr(GDir) dir_handle = g_dir_open(dir.c_str(), 0, nullptr);
  if (!dir_handle) return backends;
  while (const gchar* entry = g_dir_read_name(dir_handle)) {
    if (!g_str_has_suffix(entry, ".portal")) continue;
    std::string file = dir + "/" + entry;
    g_autoptr(GKeyFile) keys = g_key_file_new();
    if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    g_autofree gchar* name = g_key_file_get_string(keys, "portal", "DBusName", nullptr);
    g_autofree gchar* interfaces = g_key_file_get_string(keys, "portal", "Interfaces", nullptr);
    g_autofree gchar* use_in = g_key_file_get_string(keys, "portal", "UseIn", nullptr);
    if (name && interfaces) {
      backends.push_back({name, SplitList(interfaces, ';'),
                          use_in ? SplitList(use_in, ';') : std::vector<std::string>{}});
    }
  }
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

// The first question: does the front end offer screenshots at all? (Asking
// starts it if needed.)
Result<void> FrontEndOffersScreenshots(PortalBus& bus, Clock::time_point deadline) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      bus.Call(kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
               g_variant_new("(ss)", kScreenshotInterface, "version"), "(v)", deadline, &error);
  if (reply) return {};
  return Fail(error ? "no Screenshot portal: " + TakeMessage(g_steal_pointer(&error))
                    : "the portal did not answer in time");
}

// The second: which backend would take the picture, and at which version of
// its interface (a missing version reads as 0, as the front end reads it).
// With several candidates, the one that asks decides. Fails when a backend
// did not answer in time.
Result<void> ReadBackendVersion(PortalBus& bus, Clock::time_point deadline,
                                const std::vector<Backend>& backends, PortalConsentCheck* check) {
  for (const Backend& backend : backends) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        bus.Call(backend.name.c_str(), kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", kImplScreenshotInterface, "version"), "(v)", deadline,
                 &error);
    uint32_t version = 0;
    if (reply) {
      g_autoptr(GVariant) value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
    } else if (!error) {
      return Fail(backend.name + " did not answer in time; cannot rule out a dialog");
    }
    if (check->backend.empty() || version > check->backend_version) {
      check->backend = backend.name;
      check->backend_version = version;
    }
  }
  return {};
}

// The third: the permission the store keeps for unsandboxed callers, who
// share the entry with the empty application id ("yes", "no", or empty when
// there is none). Fails when the store cannot tell.
Result<std::string> ReadStoredPermission(PortalBus& bus, Clock::time_point deadline) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = bus.Call(
      "org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore",
      "org.freedesktop.impl.portal.PermissionStore", "Lookup",
      g_variant_new("(ss)", "screenshot", "screenshot"), "(a{sas}v)", deadline, &error);
  if (!reply) {
    return Fail(error ? "no stored permission: " + TakeMessage(g_steal_pointer(&error))
                      : "the permission store did not answer in time");
  }
  g_autoptr(GVariant) table = nullptr;
  g_variant_get(reply, "(@a{sas}v)", &table, nullptr);
  g_autofree const gchar** permissions = nullptr;
  std::string stored;
  if (g_variant_lookup(table, "", "^a&s", &permissions) && permissions && permissions[0] &&
      !permissions[1])
    stored = permissions[0];
  return stored;
}

}  // namespace

PortalConsentCheck CheckPortalConsent(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 1));
  PortalConsentCheck check;
  PortalBus bus;
  if (const Result<void> connected = bus.Connect(deadline); !connected)
    return Decide(PortalConsent::kUnavailable, connected.reason(), check);
  bus.NudgeWhileWaiting(ScreenshotBackendNames());
  if (const Result<void> offered = FrontEndOffersScreenshots(bus, deadline); !offered)
    return Decide(PortalConsent::kUnavailable, offered.reason(), check);

  // The front end consults the permission store only for backends at
  // version 2 or later.
  std::vector<Backend> backends = ScreenshotBackends();
  if (backends.empty())
    return Decide(PortalConsent::kWouldPrompt, "no installed backend offers screenshots", check);
  if (const Result<void> read = ReadBackendVersion(bus, deadline, backends, &check); !read)
    return Decide(PortalConsent::kWouldPrompt, read.reason(), check);
  if (check.backend_version < 2) {
    return Decide(PortalConsent::kSilent,
                  check.backend + " is at version " + std::to_string(check.backend_version) +
                      ": the portal calls it without asking",
                  check);
  }

  const Result<std::string> permission = ReadStoredPermission(bus, deadline);
  if (!permission) return Decide(PortalConsent::kWouldPrompt, permission.reason(), check);
  const std::string& stored = *permission;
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
