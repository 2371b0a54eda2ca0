#include "stage/portal_capture.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "media/bmp_writer.h"
#include "media/image_scale.h"
#include "media/picture_render.h"
#include "stage/portal_screenshot.h"
#include "stage/screen_metrics.h"
#include "stage/x_connection.h"

namespace gs {
namespace {

// Whether the portal may be asked: checked once, and given up for good after
// a failure, so the second capture does not wait for a portal that is gone.
bool g_checked = false;
bool g_usable = false;
std::string g_unusable_why;

Result<void> PortalUsable() {
  if (!g_checked) {
    g_checked = true;
    stage::PortalConsentCheck check = stage::CheckPortalConsent();
    g_usable = check.consent == stage::PortalConsent::kSilent;
    if (!g_usable)
      g_unusable_why = std::string("screenshot portal: ") +
                       stage::PortalConsentName(check.consent) + " (" + check.reason + ")";
  }
  if (!g_usable) return Fail(g_unusable_why);
  return {};
}

// The portal's picture of every monitor, and the size of the X screen it
// shows (the compositor may picture it at a scale of its own).
struct DesktopPicture {
  Image image;
  int root_width = 0, root_height = 0;
};

// The first picture, kept until the show knows which monitor it plays on.
DesktopPicture g_last;
bool g_kept_one = false;

// The monitor `primary` (in X coordinates) cut from the picture, at
// out_width x out_height, in the capture's BMP form.
Result<OwnedByteBlock> CropToMonitor(const DesktopPicture& desktop, const Rect& primary,
                                     int out_width, int out_height) {
  const Image& image = desktop.image;
  const double sx =
      desktop.root_width > 0 ? static_cast<double>(image.width) / desktop.root_width : 1.0;
  const double sy =
      desktop.root_height > 0 ? static_cast<double>(image.height) / desktop.root_height : 1.0;
  const int left = std::clamp(static_cast<int>(std::lround(primary.x * sx)), 0, image.width);
  const int top = std::clamp(static_cast<int>(std::lround(primary.y * sy)), 0, image.height);
  const int width =
      std::clamp(static_cast<int>(std::lround(primary.width * sx)), 0, image.width - left);
  const int height =
      std::clamp(static_cast<int>(std::lround(primary.height * sy)), 0, image.height - top);
  if (width <= 0 || height <= 0 || out_width <= 0 || out_height <= 0)
    return Fail("screenshot portal: its picture does not hold the primary monitor");
  Image monitor;
  monitor.width = width;
  monitor.height = height;
  monitor.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(&image.pixels[static_cast<size_t>(y + top) * image.width + left], width,
                &monitor.pixels[static_cast<size_t>(y) * width]);
  if (width != out_width || height != out_height)
    monitor = ScaleImageSmooth(monitor, out_width, out_height);
  return EncodeBmp(monitor);
}

}  // namespace

Result<OwnedByteBlock> CaptureThroughPortal(const Rect& primary, int out_width, int out_height) {
  if (Result<void> usable = PortalUsable(); !usable) return usable.failure();
  // Everything drawn so far has reached the X server, and so the desktop,
  // before the desktop is asked for its picture (the X server's own reads
  // come in order; the portal's does not).
  if (x::IsOpen()) XSync(x::Dpy(), False);
  stage::PortalShot shot = stage::CapturePortalScreenshot();
  if (!shot.ok()) {
    g_usable = false;
    g_unusable_why = std::string("screenshot portal: ") + stage::PortalFailureName(shot.failure) +
                     " (" + shot.reason + ")";
    return Fail(g_unusable_why);
  }
  std::unique_ptr<Picture> picture =
      DecodePictureBytes(shot.png.data(), static_cast<int64_t>(shot.png.size()));
  if (!picture) return Fail("screenshot portal: its picture does not decode");
  DesktopPicture desktop;
  desktop.image = RenderPicture(*picture, 0x00FFFFFF);
  XWindowAttributes root{};
  XGetWindowAttributes(x::Dpy(), x::Root(), &root);
  desktop.root_width = root.width;
  desktop.root_height = root.height;
  Result<OwnedByteBlock> bmp = CropToMonitor(desktop, primary, out_width, out_height);
  // With several monitors the desktop may yet put the window on another one
  // than the first capture was cut for.
  if (!g_kept_one && Monitors().size() > 1) g_last = std::move(desktop);
  g_kept_one = true;
  return bmp;
}

void ForgetLastPortalCapture() {
  g_last = DesktopPicture{};
}

OwnedByteBlock RecropLastPortalCapture(const Rect& monitor, int out_width, int out_height) {
  if (g_last.image.pixels.empty()) return {};
  Result<OwnedByteBlock> bmp = CropToMonitor(g_last, monitor, out_width, out_height);
  g_last = DesktopPicture{};
  if (!bmp) return {};
  return std::move(*bmp);
}

}  // namespace gs
