// Lines of the --check summary. Their form is kept stable: scripts and the
// tests read them.
#include "greeting/summary.h"

#include <cstdio>

#include "core/quoted.h"

namespace gs {
namespace {

// For example, 1 gives "1 line" and 0 gives "0 lines".
std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(const GreetingPicture& picture) {
  return Quoted(picture.name) + " (" + std::to_string(picture.width) + "x" +
         std::to_string(picture.height) + " " + PictureKindName(picture.kind) + ")";
}

std::string Channels(uint32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

// MIDI sounds report tracks instead of a length, rate and channels.
std::string Describe(const GreetingSound& sound) {
  std::string out = Quoted(sound.name) + " (" + SoundSourceName(sound.source);
  if (sound.source == SoundSource::kMidi)
    return out + ", " + Plural(sound.midi_tracks, "track", "tracks") + ")";
  // The length is rounded to the nearest second; for example, 132300 frames at 44100 Hz gives
  // (132300 + 22050) / 44100 = 3, printed as "0:03". A zero rate prints "0:00".
  const uint64_t seconds =
      sound.sample_rate ? (sound.frames + sound.sample_rate / 2) / sound.sample_rate : 0;
  char length[32];
  std::snprintf(length, sizeof length, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  out += std::string(", ") + length + ", ";
  if (sound.source != SoundSource::kWave) out += "decoded to ";
  return out + std::to_string(sound.sample_rate) + " Hz " + Channels(sound.channels) + ")";
}

}  // namespace

std::string DescribeGreeting(const Greeting& g, const std::string& label) {
  // marks defaults to true, so the show is unchanged only when marks is still set and every other
  // setting is absent or zero.
  const bool changes_nothing = !g.message && g.marks && g.closing_seconds == 0 && !g.text_colour &&
                               g.cards.empty() && !g.centrepiece && !g.intro_tune && !g.song;
  std::string out = Quoted(label) + (changes_nothing ? ": ok, the standard show (nothing changed)\n"
                                             : ": ok, changes the show as follows\n");
  const std::string standard = "standard";
  out += "message: ";
  if (g.message) {
    out += Plural(static_cast<int64_t>(g.message->size()), "line", "lines") + ", " +
           Plural(g.message_characters, "character", "characters") + "\n";
  } else {
    out += standard + "\n";
  }
  out += std::string("marks: ") + (g.marks ? standard : "left out") + "\n";
  out +=
      "closing_seconds: " +
      (g.closing_seconds ? "countdown starts at " + std::to_string(g.closing_seconds) : standard) +
      "\n";
  out += "text_colour: ";
  if (g.text_colour) {
    // '#', six hex digits and the terminator fill the eight bytes exactly.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", g.text_colour->red, g.text_colour->green,
                  g.text_colour->blue);
    out += std::string(colour) + "\n";
  } else {
    out += standard + "\n";
  }
  out += "cards: ";
  if (g.cards.empty()) out += standard;
  // Cards are joined with ", ", with no separator before the first.
  for (size_t i = 0; i < g.cards.size(); ++i) out += (i ? ", " : "") + Describe(g.cards[i]);
  out += "\n";
  out += "centrepiece: " + (g.centrepiece ? Describe(*g.centrepiece) : standard) + "\n";
  out += "intro_tune: " + (g.intro_tune ? Describe(*g.intro_tune) : standard) + "\n";
  // The standard show has no song, so absence reads "none (standard)".
  out += "song: " + (g.song ? Describe(*g.song) : std::string("none (standard)")) + "\n";
  return out;
}

}  // namespace gs
