// The greeting the show plays, if any, and what each part of the show takes
// from it: the greeting's own pictures, sounds and words where it has them,
// the stored ones everywhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_block.h"
#include "greeting/greeting.h"

namespace gs {

// From now on the show plays this greeting. Call before the show starts.
void UseGreeting(Greeting greeting);
// The greeting in use, or null for the standard show.
const Greeting* ActiveGreeting();

// Card n (1 to 4) and the centre picture of the greeting composition.
const ByteBlock* CardPicture(int n);
const ByteBlock* CentrePicture();
// The tune of the opening, and the song after the tune change (null: none).
const ByteBlock* IntroTune();
const ByteBlock* SongAfterTuneChange();
// The closing text and whether the rows of marks go under it.
std::string ClosingText();
// Whether the closing text is the greeting's own message.
bool HasPersonalMessage();
bool ClosingMarks();
// The countdown's start value.
int32_t ClosingSeconds();
// The canvas text colour the greeting starts with (a colour value), if any.
std::optional<uint32_t> StartTextColour();

}  // namespace gs
