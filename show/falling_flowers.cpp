// Copies of the four flower buttons, placed above the screen and moved down
// it by five workers, one column each.
#include "show/falling_flowers.h"

#include "core/threads.h"
#include "show/globals.h"
#include "show/main_window.h"
#include "show/position.h"
#include "stage/event_loop.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"

namespace gs {
namespace {

// Reads the first flower button's height afresh on each call, so the placements and resets below
// follow that button's current height rather than a stored value.
int32_t FlowerHeight() {
  return ReadProperty(kFlower1, Setting::kHeight);
}

void WorkerEntry(int32_t k) {
  FallingFlowerWorker(k);
}

}  // namespace

// With h = 128, the designed height of 花1, the tops become -128, -512, -1152 and -2048. The four
// flowers of a column therefore reach the screen one after another.
void PlaceFlowersAboveScreen(ControlRef a, ControlRef b, ControlRef c, ControlRef d) {
  WriteProperty(a, Setting::kTop, Truncate(-static_cast<double>(FlowerHeight())));
  WriteProperty(b, Setting::kTop, Truncate(-4.0 * FlowerHeight()));
  WriteProperty(c, Setting::kTop, Truncate(-9.0 * FlowerHeight()));
  WriteProperty(d, Setting::kTop, Truncate(-16.0 * FlowerHeight()));
}

void SetUpFallingFlowers() {
  PlaceFlowersAboveScreen(kFlower1, kFlower2, kFlower3, kFlower4);
  // Each list gets one entry here and one more on each of the four passes below, so it ends with
  // five entries. Worker k, for k from 1 to 5, reads entry k.
  for (int m = 1; m <= 4; ++m) AppendToList(FlowerList(m), kFlowerTemplates[m - 1]);
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 4; ++m) AppendToList(FlowerList(m), kFlowerTemplates[m - 1]);
    for (int m = 1; m <= 4; ++m) CopyControl(kFlowerTemplates[m - 1], FlowerList(m).At(i));
    for (int m = 1; m <= 4; ++m) {
      int32_t w = ReadProperty(kFlowerTemplates[m - 1], Setting::kWidth);
      // The column's left edge grows with i. For 花1 (width 112) it is 1 × 243 = 243, then 2 × 244
      // = 488, then 3 × 245 = 735.
      WriteProperty(FlowerList(m).At(i), Setting::kLeft, Truncate(i * (w + i + 130.0)));
    }
    PlaceFlowersAboveScreen(FlowerList(1).At(i), FlowerList(2).At(i), FlowerList(3).At(i),
                            FlowerList(4).At(i));
    // Every button in the design is built hidden, so the copies are shown explicitly.
    for (int m = 1; m <= 4; ++m) WriteProperty(FlowerList(m).At(i), Setting::kVisible, true);
  }
  // The workers start only after the lists are filled, because each reads its entries at once in
  // its first pass.
  for (int32_t j = 1; j <= 5; ++j) StartThread(WorkerEntry, j);
  WriteProperty(kCanvas, Setting::kLeft, 0);
  WriteProperty(kCanvas, Setting::kTop, 0);
  WriteProperty(kCanvas, Setting::kWidth, ScreenWidth());
  WriteProperty(kCanvas, Setting::kHeight, ScreenHeight());
}

// Each pass recycles any flower at or below the bottom edge and then moves all four down. It
// checks the stop flag, waits 100 ms, lets events run and redraws the window. It repeats until the
// flag is set.
void FallingFlowerWorker(int32_t k) {
  for (;;) {
    int32_t screen_height = ScreenHeight();
    for (int m = 1; m <= 4; ++m) {
      ControlRef flower = FlowerList(m).At(k);
      // A flower whose top has reached the screen height goes back above the screen to -m × h, for
      // example -256 for list 2 when h = 128. This differs from the squared start heights.
      if (ReadProperty(flower, Setting::kTop) >= screen_height) {
        int32_t h = FlowerHeight();
        WriteProperty(flower, Setting::kTop, Truncate(-static_cast<double>(m) * h));
      }
    }
    // The speed grows with the column: worker 1 moves 10 pixels a pass and worker 5 moves 50.
    int32_t d = k * 10;
    for (int m = 1; m <= 4; ++m) {
      ControlRef flower = FlowerList(m).At(k);
      WriteProperty(flower, Setting::kTop, ReadProperty(flower, Setting::kTop) + d);
    }
    // The flag is checked only after this pass's move, so a worker takes one more step after the
    // flag is set.
    if (stop_workers.load() != 0) return;
    Delay(100);
    ProcessEvents();
    RefreshWindow(kMainWindow);
  }
}

}  // namespace gs
