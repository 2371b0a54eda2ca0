// A personal greeting: what it changes in the show, with every picture and
// sound it names already read and checked, so that nothing can fail once the
// show has begun. Unset fields leave the standard show as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_block.h"
#include "media/picture.h"
#include "media/sound_decode.h"

namespace gs {

struct GreetingColour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct GreetingPicture {
  std::string name;      // as the greeting names it
  OwnedByteBlock bytes;  // the file's bytes, known to decode
  PictureKind kind = PictureKind::kNone;
  int32_t width = 0;
  int32_t height = 0;
};

struct GreetingSound {
  std::string name;      // as the greeting names it
  OwnedByteBlock bytes;  // WAV or MIDI bytes for playback (decoded when the file was neither)
  SoundSource source = SoundSource::kWave;
  uint32_t sample_rate = 0;  // WAV: the format of `bytes`
  uint32_t channels = 0;
  uint64_t frames = 0;
  uint32_t midi_tracks = 0;  // MIDI only
  uint64_t file_size = 0;    // of the file as named
};

struct Greeting {
  // The closing text, split into lines at "\n"; unset keeps the standard text.
  std::optional<std::vector<std::string>> message;
  int32_t message_characters = 0;  // as people see them, line breaks not counted
  bool marks = true;               // false leaves out the rows of marks
  int32_t closing_seconds = 0;     // 0 keeps the standard countdown
  std::optional<GreetingColour> text_colour;
  std::vector<GreetingPicture> cards;  // empty or exactly four
  std::optional<GreetingPicture> centrepiece;
  std::optional<GreetingSound> intro_tune;
  std::optional<GreetingSound> song;
};

}  // namespace gs
