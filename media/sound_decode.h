// Turning a sound file into what music playback takes: WAV and MIDI bytes
// are checked and kept as they are; FLAC, Ogg Vorbis and MP3 are decoded up
// front into a 16-bit PCM WAV with the source's rate and channels. Pure code:
// no audio output involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

enum class SoundSource { kWave, kMidi, kFlac, kOggVorbis, kMp3 };

// "WAV", "MIDI", "FLAC", "Ogg Vorbis", "MP3".
const char* SoundSourceName(SoundSource source);

// Decoded PCM (2 bytes per sample per channel) never takes more than this.
// The closing countdown ends the show after at most ten minutes, so a song
// past this size (over 17 minutes of 48 kHz stereo) can never be heard to its
// end; and since samples are decoded in chunks until this cap, a file whose
// header claims hours of sound cannot make the program take that much memory.
inline constexpr size_t kMaxDecodedPcmBytes = size_t{192} << 20;

struct DecodedSound {
  std::vector<uint8_t> bytes;  // WAV or MIDI bytes for playback
  SoundSource source = SoundSource::kWave;
  // WAV output: the format of `bytes` and its length in frames.
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint64_t frames = 0;
  // MIDI: the number of tracks.
  uint32_t midi_tracks = 0;

  double seconds() const { return sample_rate ? static_cast<double>(frames) / sample_rate : 0.0; }
};

// Recognises the sound by its content (never by a file name) and checks or
// decodes it. While libsndfile decodes, stderr points at /dev/null (its MP3
// decoder prints notes about damaged frames); call it before other threads
// have anything to print.
// The reason, when it cannot be played, follows the file's name.
Result<DecodedSound> DecodeSound(const uint8_t* data, size_t length);

// A canonical 44-byte-header WAV of 16-bit little-endian samples, channels interleaved.
std::vector<uint8_t> MakePcm16Wave(const std::vector<int16_t>& samples, uint32_t sample_rate,
                                   uint32_t channels);

}  // namespace gs
