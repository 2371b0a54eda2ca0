// The created event of the main window: cover the screen with a picture of
// itself, play the opening show, freeze it into the background, and hand over
// to the falling flowers.
#include "show/window_created.h"

#include "core/random.h"
#include "media/music.h"
#include "show/active_greeting.h"
#include "show/falling_flowers.h"
#include "show/globals.h"
#include "show/intro_show.h"
#include "show/main_window.h"
#include "show/show_marks.h"
#include "stage/canvas.h"
#include "stage/capture.h"
#include "stage/placed_monitor.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"

namespace gs {

void OnMainWindowCreated() {
  SeedRandom();
  // A greeting may start the closing text in a colour of its own.
  if (std::optional<uint32_t> colour = StartTextColour())
    WriteProperty(kCanvas, Setting::kTextColour, *colour);
  int32_t w = ScreenWidth();
  int32_t h = ScreenHeight();
  MoveControl(kMainWindow, 0, 0, w, h);
  w = ScreenWidth();
  h = ScreenHeight();
  MoveControl(kCanvas, 0, 0, w, h);
  OwnedByteBlock capture = CaptureScreen();
  // The next capture comes after the opening show: the screen-sized memory
  // shared with the X server is not kept until then.
  ReleaseCaptureMemory();
  WriteProperty(kCanvas, Setting::kBackgroundPicture, capture.get());
  capture.reset();
  WriteProperty(kMainWindow, Setting::kVisible, true);
  // A Wayland compositor may have put the window on another monitor than
  // the one it was laid out for: the show follows it there.
  if (FollowPlacedMonitor()) {
    MoveControl(kMainWindow, 0, 0, ScreenWidth(), ScreenHeight());
    MoveControl(kCanvas, 0, 0, ScreenWidth(), ScreenHeight());
    OwnedByteBlock again = RecaptureForFollowedMonitor();
    if (again) WriteProperty(kCanvas, Setting::kBackgroundPicture, again.get());
    // Nothing is drawn yet: a clear shows the new picture at once.
    ClearCanvas(kCanvas);
  }
  ShowMark("window shown");
  RunShow();
}

void RunShow() {
  PlayMusic(IntroTune(), false);
  RunIntroShow();
  OwnedByteBlock capture = CaptureScreen();
  ReleaseCaptureMemory();  // the last capture of the show
  kept_screenshot.reset();
  kept_screenshot = std::move(capture);
  ClearCanvas(kCanvas);
  MoveControl(kCanvas, 0, 0, ScreenWidth(), ScreenHeight());
  WriteProperty(kCanvas, Setting::kBackgroundPicture, kept_screenshot.get());
  SetUpFallingFlowers();
  ShowMark("opening done");
}

}  // namespace gs
