// The show's one window as designed: the window 窗口 and its nine controls,
// named in code by their roles. The designer's names stay in the design as
// the controls' names (the fatal-stop texts show them).
#pragma once

#include "stage/control_ref.h"
#include "stage/window_design.h"

namespace gs {

// The main window 窗口 as designed.
const WindowDesign& MainWindowDesign();

// The routines the design binds its events to.
enum ShowHandlerId : HandlerId {
  kOnMainWindowCreated = 1,  // 窗口 created
  kOnOverlayTimerTick,       // 时钟1
  kOnBurstTimerTick,         // 时钟2
};

inline constexpr ControlRef kMainWindow{kMainWindowId, 100};    // 窗口
inline constexpr ControlRef kBurstTimer{kMainWindowId, 101};    // 时钟2
inline constexpr ControlRef kMessageStrip{kMainWindowId, 102};  // 标签1
inline constexpr ControlRef kSpareFlower{kMainWindowId, 103};   // 花5, never touched
inline constexpr ControlRef kFlower4{kMainWindowId, 104};       // 花4
inline constexpr ControlRef kFlower1{kMainWindowId, 105};       // 花1
inline constexpr ControlRef kFlower3{kMainWindowId, 106};       // 花3
inline constexpr ControlRef kFlower2{kMainWindowId, 107};       // 花2
inline constexpr ControlRef kOverlayTimer{kMainWindowId, 108};  // 时钟1
inline constexpr ControlRef kCanvas{kMainWindowId, 109};        // 画板1

// The four flower buttons the falling flowers are copied from, in list order.
inline constexpr ControlRef kFlowerTemplates[4] = {kFlower1, kFlower2, kFlower3, kFlower4};

}  // namespace gs
