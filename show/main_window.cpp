// The design of the main window: places, sizes, stacking and settings of the
// window and its controls.
#include "show/main_window.h"

#include "greeting/standard_words.h"

extern "C" {
// The window description's own copies of the button pictures.
extern const gs::ByteBlock gs_button_picture_flower_05;
extern const gs::ByteBlock gs_button_picture_flower_03;
extern const gs::ByteBlock gs_button_picture_flower_04;
extern const gs::ByteBlock gs_button_picture_flower_02;
extern const gs::ByteBlock gs_button_picture_flower_07;
}

namespace gs {
namespace {

// Fills the fields every control shares. The id comes from the ref's control_id, and the handler
// defaults to kNoHandler.
ControlDesign Make(ControlKind kind, const char* name, ControlRef ref, int32_t left, int32_t top,
                   int32_t width, int32_t height, bool visible, HandlerId handler = kNoHandler) {
  ControlDesign d;
  d.kind = kind;
  d.name = name;
  d.id = ref.control_id;
  d.left = left;
  d.top = top;
  d.width = width;
  d.height = height;
  d.visible = visible;
  d.handler = handler;
  return d;
}

// Buttons are always built hidden, with white (0x00FFFFFF) as the colour shown through.
ControlDesign Button(const char* name, ControlRef ref, int32_t left, int32_t top, int32_t width,
                     int32_t height, const ByteBlock* picture) {
  ControlDesign d = Make(ControlKind::kPictureButton, name, ref, left, top, width, height, false);
  d.picture = picture;
  d.transparent_colour = 0x00FFFFFF;
  return d;
}

// The window sits at 50, 50 with size 612 × 469 and is visible. Its creation event is bound to
// kOnMainWindowCreated.
WindowDesign BuildMainWindowDesign() {
  WindowDesign w;
  w.window =
      Make(ControlKind::kWindow, "窗口", kMainWindow, 50, 50, 612, 469, true, kOnMainWindowCreated);
  w.window.back_colour = kFaceColourValue;

  ControlDesign label = Make(ControlKind::kLabel, "标签1", kMessageStrip, 392, 80, 80, 24, false);
  label.caption = "标签";
  label.text_colour = 0x00000000;
  label.back_colour = kFaceColourValue;

  ControlDesign canvas = Make(ControlKind::kCanvas, "画板1", kCanvas, 32, 24, 88, 72, true);
  canvas.back_colour = kFaceColourValue;
  canvas.display_mode = 1;
  canvas.text_colour = 0x0000FF00;
  canvas.font_face = kCanvasFace;
  // The height is stored negated from kCanvasPixels, as the design's font settings take it.
  canvas.font_height = -kCanvasPixels;
  canvas.font_weight = kCanvasWeight;

  // Each control keeps its designer's name, its role's ref and, for both timers, the tick handler
  // bound to it.
  w.controls = {
      Make(ControlKind::kTimer, "时钟2", kBurstTimer, 480, 48, 26, 26, false, kOnBurstTimerTick),
      label,
      Button("花5", kSpareFlower, 88, 224, 144, 128, &gs_button_picture_flower_07),
      Button("花4", kFlower4, 344, 240, 144, 96, &gs_button_picture_flower_02),
      Button("花1", kFlower1, 240, 144, 112, 128, &gs_button_picture_flower_05),
      Button("花3", kFlower3, 200, 264, 120, 112, &gs_button_picture_flower_04),
      Button("花2", kFlower2, 400, 128, 120, 80, &gs_button_picture_flower_03),
      Make(ControlKind::kTimer, "时钟1", kOverlayTimer, 560, 24, 40, 32, false,
           kOnOverlayTimerTick),
      canvas,
  };
  return w;
}

}  // namespace

// The design is built once, on the first call, and every later call returns the same object.
const WindowDesign& MainWindowDesign() {
  static const WindowDesign design = BuildMainWindowDesign();
  return design;
}

}  // namespace gs
