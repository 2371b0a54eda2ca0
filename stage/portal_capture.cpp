#include "stage/portal_capture.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/bmp_writer.h"
#include "media/image_scale.h"
#include "media/picture_render.h"
#include "stage/portal_screenshot.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// Whether the portal may be asked: checked once, and given up for good after
// a failure, so the second capture does not wait for a portal that is gone.
bool g_checked = false;
bool g_usable = false;
std::string g_unusable_why;

bool PortalUsable(std::string* why) {
  if (!g_checked) {
    g_checked = true;
    stage::PortalConsentCheck check = stage::CheckPortalConsent();
    g_usable = check.consent == stage::PortalConsent::kSilent;
    if (!g_usable)
      g_unusable_why = std::string("screenshot portal: ") +
                       stage::PortalConsentName(check.consent) + " (" + check.reason + ")";
  }
  if (!g_usable) *why = g_unusable_why;
  return g_usable;
}

}  // namespace

OwnedByteBlock CaptureThroughPortal(const Rect& primary, int out_width, int out_height,
                                    std::string* why) {
  if (!PortalUsable(why)) return {};
  stage::PortalShot shot = stage::CapturePortalScreenshot();
  if (!shot.ok()) {
    g_usable = false;
    g_unusable_why = std::string("screenshot portal: ") + stage::PortalFailureName(shot.failure) +
                     " (" + shot.reason + ")";
    *why = g_unusable_why;
    return {};
  }
  std::unique_ptr<Picture> picture =
      DecodePictureBytes(shot.png.data(), static_cast<int64_t>(shot.png.size()));
  if (!picture) {
    *why = "screenshot portal: its picture does not decode";
    return {};
  }
  Image desktop = RenderPicture(*picture, 0x00FFFFFF);
  // The portal pictures every monitor, at the compositor's own scale: map the
  // primary monitor from X coordinates onto the picture.
  XWindowAttributes root{};
  XGetWindowAttributes(x::Dpy(), x::Root(), &root);
  const double sx = root.width > 0 ? static_cast<double>(desktop.width) / root.width : 1.0;
  const double sy = root.height > 0 ? static_cast<double>(desktop.height) / root.height : 1.0;
  const int left = std::clamp(static_cast<int>(std::lround(primary.x * sx)), 0, desktop.width);
  const int top = std::clamp(static_cast<int>(std::lround(primary.y * sy)), 0, desktop.height);
  const int width =
      std::clamp(static_cast<int>(std::lround(primary.width * sx)), 0, desktop.width - left);
  const int height =
      std::clamp(static_cast<int>(std::lround(primary.height * sy)), 0, desktop.height - top);
  if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0) {
    *why = "screenshot portal: its picture does not hold the primary monitor";
    return {};
  }
  Image monitor;
  monitor.width = width;
  monitor.height = height;
  monitor.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(&desktop.pixels[static_cast<size_t>(y + top) * desktop.width + left], width,
                &monitor.pixels[static_cast<size_t>(y) * width]);
  if (width != out_width || height != out_height)
    monitor = ScaleImageSmooth(monitor, out_width, out_height);
  return EncodeBmp(monitor);
}

}  // namespace gs
