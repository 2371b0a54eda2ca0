// The words the standard show writes, and the font of its canvas, for the
// show and for packing (a packed greeting carries the fonts they need).
#pragma once

namespace gs {

inline constexpr const char* kStandardClosingText = "这里自己写";
inline constexpr const char* kClosingMarks = "、、、、、";
inline constexpr const char* kStripTextBefore = "距离程序运行结束还有";
inline constexpr const char* kStripTextAfter = "秒！";
// The canvas font as designed: face, character height in pixels, weight.
inline constexpr const char* kCanvasFace = "楷体_GB2312";
inline constexpr int kCanvasPixels = 64;
inline constexpr int kCanvasWeight = 700;

}  // namespace gs
