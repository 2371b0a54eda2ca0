// Screen capture into the bytes of a BMP file.
#pragma once

#include <cstdint>
#include <optional>

#include "core/byte_block.h"
#include "media/picture.h"

namespace gs {

// Copies the primary screen (window omitted or 0) or a window with its frame
// into the bytes of a 24-bit BMP file. A negative width or height -p means p
// per cent of the source (at least 10). Empty on failure.
OwnedByteBlock CaptureScreen(std::optional<int64_t> window = {}, std::optional<int32_t> width = {},
                             std::optional<int32_t> height = {});

// Captures keep the memory they share with the X server (a whole screen's
// pixels, 8 MB at 1920x1080) for the next one; a caller that will not
// capture again soon gives it back. The next capture makes it anew (a few
// milliseconds more).
void ReleaseCaptureMemory();

// The first capture of a Wayland session again, for the monitor the show
// now follows (see FollowPlacedMonitor), without reading the screen anew:
// the program's window lies on it now. Empty elsewhere or on failure.
OwnedByteBlock RecaptureForFollowedMonitor();

// Whether the capture could not read the desktop and the program's
// transparent window shows it live instead.
bool DesktopShowsThrough();

// The whole screen as it is now, into `out` (its buffer is reused). For the
// recorder, which reads every frame; false when it cannot be read.
bool GrabScreen(Image& out);

}  // namespace gs
