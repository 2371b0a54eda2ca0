/*
 * Gives each screenshot request a handle token and the object path on which the portal will emit
 * its Response. Subscribes a sink that copies the first well-formed Response into a shared
 * PortalResponse. Also judges whether a file the portal named is plainly this request's picture.
 */
#include "stage/portal_request.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace gs::stage {
namespace {

// The shared_ptr keeps the response alive for whoever holds it, even after the subscription ends;
// the sink itself is deleted by the destroy callback given at subscription.
struct ResponseSink {
  std::shared_ptr<PortalResponse> response;
  PortalClock::time_point start;
};

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* sink = static_cast<ResponseSink*>(data);
  PortalResponse& response = *sink->response;
  // Only the first Response is recorded; signals of any other signature are ignored.
  if (response.arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  const gchar* uri = nullptr;
  // "&s" borrows the string from `results`, so it is copied before the unref below.
  if (g_variant_lookup(results, "uri", "&s", &uri)) response.uri = uri;
  g_variant_unref(results);
  response.code = code;
  response.arrived = true;
  response.at_ms = MsSince(sink->start);
}

}  // namespace

std::string NewRequestToken() {
  static std::atomic<unsigned> counter{0};
  // The pid, a per-process counter and a random number keep tokens distinct across calls and
  // processes.
  return "gs_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(g_random_int());
}

std::string RequestPath(const std::string& unique_name, const std::string& token) {
  // A unique name such as ":1.42" becomes the path segment "1_42".
  std::string sender = unique_name.substr(unique_name.empty() || unique_name[0] != ':' ? 0 : 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

void SubscribeToResponse(PortalBus* bus, const std::string& handle,
                         const std::shared_ptr<PortalResponse>& response,
                         PortalClock::time_point start) {
  bus->Subscribe(kPortalName, kRequestInterface, "Response", handle.c_str(), OnResponse,
                 new ResponseSink{response, start},
                 [](gpointer data) { delete static_cast<ResponseSink*>(data); });
}

bool IsOurPortalFile(const FileFacts& facts, int64_t requested_ns) {
  return facts.owner == ProcessOwner() && facts.modified_ns >= requested_ns;
}

}  // namespace gs::stage
