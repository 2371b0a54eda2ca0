// The fonts a packed greeting carries: cut-down copies of every font its
// texts are drawn with here (the message's and the standard show's own
// words), so its receiver sees the same letters without those fonts.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "greeting/greeting.h"
#include "greeting/payload_archive.h"

namespace gs {

// Payload names of carried fonts start with this.
inline constexpr const char* kPackedFontPrefix = "fonts/";

// Payload entries for the fonts, or why there can be none (the subsetter
// is missing). A font it cannot cut down (a bitmap font, say) is left out:
// the receiver's own fonts stand in for it.
Result<std::vector<PayloadEntry>> CarriedFonts(const Greeting& greeting);

// The carried fonts of a payload, added for this process. Problem lines for
// fonts that cannot be used (the greeting still plays, with what is there).
std::vector<std::string> UseCarriedFonts(const Payload& payload);

}  // namespace gs
