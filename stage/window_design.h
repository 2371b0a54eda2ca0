// What a designed window is made of: the kinds of control, each control's
// description, and the table that binds the design's events to routines.
// The window framework builds a window from such a design; the design itself
// (the main window of the show) lives with the show.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_block.h"
#include "core/text.h"

namespace gs {

enum class ControlKind : int32_t { kWindow, kTimer, kLabel, kPictureButton, kCanvas };

// Names the routine an event runs. The design binds events to ids; the
// program hands the framework a table from ids to routines (tests hand it
// their own).
using HandlerId = int32_t;
inline constexpr HandlerId kNoHandler = 0;
using EventHandler = void (*)();

class HandlerTable {
 public:
  void Bind(HandlerId id, EventHandler handler) { entries_.emplace_back(id, handler); }
  EventHandler Get(HandlerId id) const {
    for (const auto& [bound, handler] : entries_)
      if (bound == id && id != kNoHandler) return handler;
    return nullptr;
  }

 private:
  std::vector<std::pair<HandlerId, EventHandler>> entries_;
};

struct ControlDesign {
  ControlKind kind = ControlKind::kTimer;
  std::string name;
  int32_t id = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool visible = false;
  bool disabled = false;
  bool tab_stop = false;
  std::string tag;
  // The window: its created event; a timer: its tick.
  HandlerId handler = kNoHandler;
  // Label
  std::string caption;
  uint32_t text_colour = 0;
  uint32_t back_colour = kFaceColourValue;
  // Picture button: the stored normal picture.
  const ByteBlock* picture = nullptr;
  uint32_t transparent_colour = 0x00FFFFFF;
  // Canvas
  int32_t display_mode = 1;  // 0 top-left, 1 tiled, 2 centred
  std::string font_face;
  int32_t font_height = 0;  // negative: character height in pixels
  int32_t font_weight = 400;
  // Timer
  int32_t timer_period = 0;
};

struct WindowDesign {
  ControlDesign window;
  std::vector<ControlDesign> controls;  // stacking order, top first
  bool always_on_top = true;
  bool show_in_taskbar = false;
  bool esc_closes = true;
  bool start_maximised = true;
};

// The id of the one window the framework loads.
inline constexpr int32_t kMainWindowId = 1;

}  // namespace gs
