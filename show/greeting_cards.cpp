// Four greeting cards in the quarters of the screen and a centre picture.
#include "show/greeting_cards.h"

#include "core/threads.h"
#include "media/picture_registry.h"
#include "show/active_greeting.h"
#include "show/main_window.h"
#include "show/position.h"
#include "stage/canvas_draw.h"
#include "stage/screen_metrics.h"

namespace gs {

void ShowGreetingCards() {
  auto draw = [](const ByteBlock* picture, auto left, auto top, int32_t size, int32_t pause) {
    PictureHandle handle = LoadPicture(picture);
    int32_t x = left();
    int32_t y = top();
    DrawPicture(kCanvas, handle, x, y, size, size, kWhiteKey);
    if (pause > 0) Delay(pause);
  };
  auto left_column = [] { return Truncate(ScreenWidth() / 10.0 * 1.5); };
  auto right_column = [] { return Truncate(ScreenWidth() / 12.0 * 8.0); };
  auto upper_row = [] { return Truncate(ScreenWidth() / 22.0); };
  auto lower_row = [] { return Truncate(ScreenHeight() / 9.0 * 6.0); };
  // The stored cards and cake, or a greeting's own pictures in their places.
  draw(CardPicture(1), left_column, upper_row, 250, 100);
  draw(CardPicture(2), right_column, upper_row, 250, 100);
  draw(CardPicture(3), left_column, lower_row, 250, 100);
  draw(CardPicture(4), right_column, lower_row, 250, 500);
  draw(
      CentrePicture(), [] { return Truncate(ScreenWidth() / 3.0); },
      [] { return Truncate(ScreenHeight() / 4.0); }, 400, 0);
}

}  // namespace gs
