// The thirtieth tick of the burst timer: ten bursts of 99 scattered flowers.
#include "show/scatter_bursts.h"

#include "core/random.h"
#include "core/threads.h"
#include "media/assets.h"
#include "show/globals.h"
#include "show/main_window.h"
#include "show/position.h"
#include "show/show_marks.h"
#include "stage/canvas.h"
#include "stage/canvas_draw.h"
#include "stage/fatal_stop.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"

namespace gs {
namespace {

// The five flowers a burst can pick from; pool entry i is choice i + 1 in Choose.
const ByteBlock* const kPool[] = {&assets::flower_02, &assets::flower_03, &assets::flower_04,
                                  &assets::flower_05, &assets::flower_06};

// One value out of n by a 1-based index; an index outside 1..n is fatal.
PictureHandle Choose(int32_t index, const PictureHandle (&choices)[5]) {
  // Any index outside 1..5 stops the program with code 9. Otherwise the index is 1-based: choice 3
  // gives choices[2], the flower_04 picture.
  if (index < 1 || index > 5)
    RuntimeErrorStop(9, "“多项选择”命令的索引值参数小于零或超出了所提供参数表范围");
  return choices[index - 1];
}

void ScatterOne(PictureHandle picture) {
  // Each stamp is placed so that its top-left corner lies 0 to 110 pixels short of the right and
  // bottom edges. On a 1366-wide screen, x ranges over 0..1256.
  int32_t x = RandomInRange(0, Truncate(ScreenWidth() - 110.0));
  int32_t y = RandomInRange(0, Truncate(ScreenHeight() - 110.0));
  DrawPicture(kCanvas, picture, x, y, {}, {}, kWhiteKey);
}

}  // namespace

void OnBurstTimerTick() {
  burst_tick_count += 1;
  // Only the thirtieth tick runs the bursts. The counter keeps rising after that, so later ticks
  // do nothing here.
  if (burst_tick_count == 30) {
    ShowMark("bursts");
    RunScatterBursts();
    ShowMark("bursts done");
  }
}

// Each burst stamps 11 rows of 9 stamps with a 500 ms delay after each row, which is 5.5 s per
// burst and 55 s for all ten. The canvas is then cleared back to its background, and the overlay
// timer is set to a 1000 period.
void RunScatterBursts() {
  for (int burst = 1; burst <= 10; ++burst) {
    int32_t choice = RandomInRange(1, 5);
    PictureHandle loaded[5];
    // All five pictures are loaded again for every burst, although only the chosen one is drawn.
    for (int i = 0; i < 5; ++i) loaded[i] = LoadPicture(kPool[i]);
    ScatterPicture(1, Choose(choice, loaded));
  }
  ClearCanvas(kCanvas);
  WriteProperty(kOverlayTimer, Setting::kTimerPeriod, 1000);
}

void ScatterPicture(int32_t mode, PictureHandle picture) {
  if (mode == 1) {
    for (int row = 1; row <= 11; ++row) {
      for (int n = 1; n <= 9; ++n) ScatterOne(picture);
      Delay(500);
    }
  } else if (mode == 0) {
    ScatterOne(picture);
    Delay(20);
  }
}

}  // namespace gs
