// The fonts text is laid out with: fontconfig set up once for the program
// (the designed Chinese face mapped to the Kai face Debian ships), fonts a
// packed greeting carries added for this process only, and which characters
// no font here can show. Needs no display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

// Loads the program's font rules into the current fontconfig configuration;
// cheap after the first call. Every text function below calls it.
void PrepareFonts();

// Adds a font file held in memory (a font a packed greeting carries) for
// this process, ahead of the first layout; or why not (fontconfig cannot
// read it as a font).
Result<void> AddCarriedFont(const std::vector<uint8_t>& bytes);

// The characters of `text` (in order, each once) that no installed or
// carried font has. Line breaks, joiners and other invisible format
// characters are not counted.
std::vector<char32_t> CharactersWithoutFont(const std::string& text);

// "U+0D15" for a character.
std::string CodePointName(char32_t c);

// The Debian package whose fonts cover the script of `c` (a hint for people
// whose system lacks it).
std::string FontPackageFor(char32_t c);

}  // namespace gs
