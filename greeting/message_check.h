// What --check says about how the message will look: the size it is drawn
// at on a 1920x1080 screen (smaller when long, down to a readable minimum),
// whether even that fits, and the characters no font here can show.
#pragma once

#include <string>
#include <vector>

#include "greeting/greeting.h"

namespace gs {

inline constexpr int kCheckScreenWidth = 1920;
inline constexpr int kCheckScreenHeight = 1080;

// Lines for --check (each ends with a newline); empty without a message.
std::string DescribeMessageLook(const Greeting& greeting);

// The message as one text, lines joined by line feeds.
std::string MessageText(const Greeting& greeting);

}  // namespace gs
