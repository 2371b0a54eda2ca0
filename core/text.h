// Small text services: numbers as text, colour values, and line splitting.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gs {

// Signed decimal, "-" before a negative value, no padding.
std::string IntToText(int32_t value);

// A colour value 0x00BBGGRR from the low 8 bits of each channel.
uint32_t RgbColour(int32_t red, int32_t green, int32_t blue);

// Colour values are 0x00BBGGRR. This one stands for the system face colour.
inline constexpr uint32_t kFaceColourValue = 0xFF000000u;

// Splits at CR, at LF and at CR LF (which counts once). An empty text gives
// one empty line; a break at the end gives an empty last line.
std::vector<std::string> SplitLines(const std::string& text);

// The length in bytes of the valid UTF-8 sequence `text` starts with, and
// its code point; 0 when it does not start with one (or is empty).
size_t DecodeUtf8(std::string_view text, uint32_t* code_point);

}  // namespace gs
