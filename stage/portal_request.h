// One request to a portal: its handle, the Response signal that ends it, and
// the file a screenshot request leaves behind.
#pragma once


#include <cstdint>
#include <memory>
#include <string>

#include "core/file.h"
#include "stage/portal_bus.h"

namespace gs::stage {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// A fresh handle token, unique within this process.
std::string NewRequestToken();

// The request object path the portal will use for our handle token: the
// unique name without its colon, dots turned to underscores.
std::string RequestPath(const std::string& unique_name, const std::string& token);

struct PortalResponse {
  bool arrived = false;
  uint32_t code = 0;  // 0 success, 1 cancelled, 2 refused or failed
  std::string uri;    // the "uri" result, when there is one
  double at_ms = 0;   // since `start` of SubscribeToResponse
};

// Fills `response` when the Response signal for `handle` arrives, while
// `bus` iterates its context.
void SubscribeToResponse(PortalBus* bus, const std::string& handle,
                         const std::shared_ptr<PortalResponse>& response,
                         PortalClock::time_point start);

// Whether `facts` (of a regular file the portal named) are plainly those of
// the picture made for a request that began at `requested_ns` (on the file
// clock, FileClockNowNs): a file of this user, modified since then.
bool IsOurPortalFile(const FileFacts& facts, int64_t requested_ns);

}  // namespace gs::stage
