// A helper the Wayland test desktop runs on GNOME Shell as the desktop's
// user. It holds what must stay connected to the session bus: the name
// org.gnome.Screenshot, which the shell lets take screenshots, and a Mutter
// remote-desktop session, whose keys arrive like a keyboard's. Requests come
// one per line on stdin, answers one per line on stdout:
//   shot PATH        -> "ok" once PATH holds the screen as a PNG
//   key KEYSYM       -> "ok" once the key (a number) was pressed and released
// Anything else, or a failure, answers "error MESSAGE".
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

GDBusConnection* bus = nullptr;
std::string session_path;  // the remote-desktop session, once started

GVariant* Call(const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* reply_type, std::string* error) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (!reply) {
    *error = err ? err->message : "unknown error";
    if (err) g_error_free(err);
  }
  return reply;
}

bool Key(guint32 keysym, std::string* error) {
  const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
  if (session_path.empty()) {
    GVariant* reply =
        Call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
             "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "(o)", error);
    if (!reply) return false;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session_path = path;
    g_variant_unref(reply);
    reply = Call("org.gnome.Mutter.RemoteDesktop", session_path.c_str(), kSession, "Start", nullptr,
                 nullptr, error);
    if (!reply) return false;
    g_variant_unref(reply);
    // A new session loses its first key, and a key that follows it at once
    // (XWayland takes up the session's keymap meanwhile): spend them on
    // Shifts with a pause. With two taps, 4 of 4 Escapes arrived; with none,
    // 3 of 4.
    for (int tap = 0; tap < 2; ++tap) {
      for (bool down : {true, false}) {
        reply = Call("org.gnome.Mutter.RemoteDesktop", session_path.c_str(), kSession,
                     "NotifyKeyboardKeysym",
                     g_variant_new("(ub)", 0xffe1u, static_cast<gboolean>(down)), nullptr, error);
        if (!reply) return false;
        g_variant_unref(reply);
      }
      g_usleep(100000);
    }
  }
  for (bool down : {true, false}) {
    GVariant* reply = Call(
        "org.gnome.Mutter.RemoteDesktop", session_path.c_str(), kSession, "NotifyKeyboardKeysym",
        g_variant_new("(ub)", keysym, static_cast<gboolean>(down)), nullptr, error);
    if (!reply) return false;
    g_variant_unref(reply);
  }
  return true;
}

bool Shot(const std::string& path, std::string* error) {
  GVariant* reply = Call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                         "org.gnome.Shell.Screenshot", "Screenshot",
                         g_variant_new("(bbs)", FALSE, FALSE, path.c_str()), "(bs)", error);
  if (!reply) return false;
  gboolean ok = FALSE;
  g_variant_get(reply, "(b&s)", &ok, nullptr);
  g_variant_unref(reply);
  if (!ok) *error = "the shell took no screenshot";
  return ok;
}

}  // namespace

int main() {
  GError* err = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    printf("error no session bus: %s\n", err->message);
    return 1;
  }
  std::string error;
  GVariant* owned =
      Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
           g_variant_new("(su)", "org.gnome.Screenshot", 4u), "(u)", &error);
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  if (result != 1) {
    printf("error cannot own org.gnome.Screenshot: %s\n", error.c_str());
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    std::string request(line);
    while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) {
      request.pop_back();
    }
    error.clear();
    bool ok = false;
    if (request.rfind("shot ", 0) == 0) {
      ok = Shot(request.substr(5), &error);
    } else if (request.rfind("key ", 0) == 0) {
      ok = Key(static_cast<guint32>(strtoul(request.c_str() + 4, nullptr, 0)), &error);
    } else {
      error = "unknown request";
    }
    if (ok) {
      printf("ok\n");
    } else {
      printf("error %s\n", error.c_str());
    }
    fflush(stdout);
  }
  return 0;
}
