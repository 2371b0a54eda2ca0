// Text from outside the program (a file name, a key, a value from a
// greeting) made safe to print: control characters, invalid UTF-8 and the
// characters that reorder a line are written as escapes, so nothing a user
// was sent can move the cursor, clear the screen, retitle the terminal or
// hide part of a message.
#pragma once

#include <string>
#include <string_view>

namespace gs {

// `text` with every C0 and C1 control character and DEL as an escape
// ("\n", "\t", "\r", "\x1B", "\u009B"), every byte that is not part of valid
// UTF-8 as "\xNN", and the bidirectional controls (U+202A...U+202E,
// U+2066...U+2069) and U+200E/U+200F as "\uNNNN". A backslash stays as it is;
// everything else is unchanged.
std::string Quoted(std::string_view text);

}  // namespace gs
