// A MIDI tune rendered by a software synthesiser into 16-bit stereo at
// 44.1 kHz, so it goes through the same output path as a WAV tune.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_tune.h"
#include "media/sound_decode.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;

namespace gs {

struct SynthCalls;

// The soundfont to play MIDI with: the system's default General MIDI one,
// else any soundfont in the same folder; empty when there is none.
std::string FindSoundfont();

// Empty when MIDI can be played here; else why not, naming what to install
// (the synthesiser library is opened on first use, and a sound font is needed).
std::string MidiPlaybackProblem();

// The MIDI tune in `data` played once through to its end, as a 16-bit stereo
// 44.1 kHz WAV, for a copy that must play it without the synthesiser. A
// problem (no synthesiser, no sound font, a tune it cannot play, more samples
// than kMaxDecodedPcmBytes) says why not.
Result<DecodedSound> RenderMidi(const uint8_t* data, size_t length);

class MidiSource : public audio::TuneSource {
 public:
  MidiSource(std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop);
  ~MidiSource() override;

  // Loads the soundfont and the song (slow: runs on the feeding thread).
  bool Prepare() override;
  audio::PcmFormat format() const override;
  size_t Render(uint8_t* out, size_t max_frames) override;

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  bool loop_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  const SynthCalls* fluid_ = nullptr;  // set by Prepare when the library is there
};

}  // namespace gs
