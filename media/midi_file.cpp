/*
 * Checks a buffer for a MIDI header and maps its layout: ReadMidiLayout reads the 14-byte header
 * chunk, then walks the chunks after it and records where each track's body lies, setting ok only
 * when every announced track fits inside the buffer.
 */
#include "media/midi_file.h"

#include <cstring>

#include "core/bytes.h"

namespace gs {
namespace {

constexpr size_t kChunkHeader = 8;
constexpr uint32_t kHeaderLength = 6;

}  // namespace

bool LooksLikeMidi(const uint8_t* bytes, size_t length) {
  return bytes && length > 4 && std::memcmp(bytes, "MThd", 4) == 0;
}

MidiFileLayout ReadMidiLayout(const uint8_t* bytes, size_t length) {
  MidiFileLayout layout;
  if (!LooksLikeMidi(bytes, length) || length < kChunkHeader + kHeaderLength) return layout;
  const ByteReader in(bytes, length);
  if (in.Be32At(4) != kHeaderLength) return layout;
  layout.format = in.Be16At(8);
  layout.track_count = in.Be16At(10);
  layout.division = in.Be16At(12);
  if (layout.track_count == 0) return layout;

  uint64_t offset = kChunkHeader + kHeaderLength;
  // Chunks other than MTrk are stepped over without counting, so the walk ends once track_count
  // tracks are found; a chunk running past the end returns with ok still false.
  while (layout.tracks.size() < layout.track_count) {
    if (offset + kChunkHeader > length) return layout;
    const uint64_t size = in.Be32At(offset + 4);
    const uint64_t body = offset + kChunkHeader;
    if (body + size > length) return layout;
    if (in.MatchesAt(offset, "MTrk")) {
      layout.tracks.push_back({static_cast<size_t>(body), static_cast<size_t>(size)});
    }
    offset = body + size;
  }
  layout.ok = true;
  return layout;
}

}  // namespace gs
