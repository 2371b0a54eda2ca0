/*
 * Mixes the tunes of a recording into one stereo float track, timed by program events instead of a
 * sound device. Start and StopAll turn microsecond times into sample positions through
 * EventSample, which moves late events up to the rendered position, and AddVoice keeps each
 * prepared stream as a Voice with a start and a stop sample. Render walks the track in blocks of
 * at most 4096 frames, sums each voice's overlapping span, drops finished voices, bends the sum
 * and appends it. position_ is the clock these methods share.
 */
#include "media/audio_mix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "media/audio_format.h"
#include "media/midi_file.h"
#include "media/midi_synth.h"
#include "media/tune_stream.h"
#include "media/wave_format.h"
#include "media/wave_source.h"

namespace gs {
namespace {

// Frames mixed at a time.
constexpr size_t kBlockFrames = 4096;
// A voice's stop until StopAll or a later MIDI tune lowers it; as the largest int64, std::min with
// any real stop picks the real one.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Magnitudes up to kKnee pass unchanged, and NaN fails the comparison and becomes 0. Above the
// knee, v = 1.0 gives 0.9 + 0.1 * tanh(1) ≈ 0.976, and v = 2.0 gives almost exactly 1.0.
float Bend(float v) {
  const float magnitude = std::fabs(v);
  if (!(magnitude > AudioMix::kKnee)) return std::isnan(v) ? 0.0f : v;
  // Continues the straight line with the same slope at the knee and
  // approaches full scale without reaching beyond it.
  const float room = 1.0f - AudioMix::kKnee;
  const float bent = AudioMix::kKnee + room * std::tanh((magnitude - AudioMix::kKnee) / room);
  return std::copysign(bent, v);
}

}  // namespace

// start and stop are frame positions; midi marks the voices a new MIDI tune stops, and ended is
// set once the stream delivers fewer frames than asked.
struct AudioMix::Voice {
  std::unique_ptr<TuneStream> stream;  // null: silent
  int64_t start = 0;
  int64_t stop = kNever;
  bool midi = false;
  bool ended = false;
};

AudioMix::AudioMix() = default;
AudioMix::~AudioMix() = default;

// For example, 12 us gives 529200, which becomes 1029200 / 1000000 = sample 1, while 11 us gives
// sample 0; -12 us gives -1.
int64_t AudioMix::SampleAt(int64_t us) {
  // Exact in integers; halves round away from zero.
  const int64_t scaled = us * kRate;
  return scaled >= 0 ? (scaled + 500000) / 1000000 : -((-scaled + 500000) / 1000000);
}

int64_t AudioMix::EventSample(int64_t at_us) {
  const int64_t sample = SampleAt(at_us);
  if (sample >= position_) return sample;
  ++late_events_;
  return position_;
}

// Prepare runs here, on the caller's thread, and a null stream or a failed Prepare drops the
// voice, so voices_ holds only playable streams.
void AudioMix::AddVoice(std::unique_ptr<TuneStream> stream, int64_t start, bool midi) {
  auto voice = std::make_unique<Voice>();
  if (stream && stream->Prepare()) voice->stream = std::move(stream);
  voice->start = start;
  voice->midi = midi;
  voice->ended = !voice->stream;
  if (!voice->ended) voices_.push_back(std::move(voice));
}

// The start sample is taken before the bytes are parsed, so even bytes that are then rejected
// count towards late_events().
bool AudioMix::Start(const uint8_t* bytes, size_t length, bool loop, int64_t at_us) {
  if (!bytes || length == 0) return false;
  const int64_t start = EventSample(at_us);
  try {
    if (LooksLikeWave(bytes, length)) {
      const WaveLayout layout = ReadWaveLayout(bytes, length);
      if (!layout.ok()) return false;
      const audio::PcmFormat format = audio::FormatOfWave(layout);
      // The tune keeps its samples as they are in the file: converted a
      // block at a time while mixing.
      std::vector<uint8_t> samples(bytes + layout.data_offset,
                                   bytes + layout.data_offset + layout.data_length);
      AddVoice(std::make_unique<TuneStream>(
                   std::make_unique<WaveSource>(std::move(samples), format, loop)),
               start, false);
      return true;
    }
    // Earlier MIDI voices stop at the new tune's start before its layout is checked, so an
    // unreadable MIDI file still silences the one before and reports true.
    if (LooksLikeMidi(bytes, length)) {
      for (auto& voice : voices_) {
        if (voice->midi) voice->stop = std::min(voice->stop, start);
      }
      if (!ReadMidiLayout(bytes, length).ok) return true;  // kept, but silent
      auto copy = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
      AddVoice(std::make_unique<TuneStream>(std::make_unique<MidiSource>(std::move(copy), loop)),
               start, true);
      return true;
    }
  } catch (const std::bad_alloc&) {
    // Nothing was added, yet the caller is told the tune was taken.
    return true;  // accepted but not heard, as when no output can take it
  }
  return false;
}

// Added with midi false, so a later MIDI tune does not stop it.
void AudioMix::Start(std::unique_ptr<audio::TuneSource> source, int64_t at_us) {
  AddVoice(std::make_unique<TuneStream>(std::move(source)), EventSample(at_us), false);
}

// Only lowers stops, so an earlier stop is kept. Voices added after this call are not affected.
void AudioMix::StopAll(int64_t at_us) {
  const int64_t stop = EventSample(at_us);
  for (auto& voice : voices_) voice->stop = std::min(voice->stop, stop);
}

// An end at or before position_ renders nothing. From 0 to 10000 frames the blocks are 4096, 4096
// and 1808.
void AudioMix::Render(int64_t until_us, std::vector<float>& out) {
  const int64_t end = SampleAt(until_us);
  while (position_ < end) {
    const int64_t block_end = std::min<int64_t>(end, position_ + kBlockFrames);
    const size_t frames = static_cast<size_t>(block_end - position_);
    mixed_.assign(frames * kChannels, 0.0f);
    for (auto& voice : voices_) {
      // A voice starting at frame 5000 in the block 4096..8192 is written 904 frames into mixed_.
      const int64_t from = std::max(position_, voice->start);
      const int64_t to = std::min(block_end, voice->stop);
      if (from >= to) continue;
      const size_t want = static_cast<size_t>(to - from);
      scratch_.resize(want * kChannels);
      const size_t got = voice->stream->Pull(scratch_.data(), want);
      float* target = mixed_.data() + static_cast<size_t>(from - position_) * kChannels;
      for (size_t i = 0; i < got * kChannels; ++i) target[i] += scratch_[i];
      // The frames it did not deliver stay silent.
      if (got < want) voice->ended = true;
    }
    // Removal comes after mixing, so a voice whose stop falls inside this block still sounds up to
    // that frame.
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [&](const std::unique_ptr<Voice>& voice) {
                                   return voice->ended || voice->stop <= block_end;
                                 }),
                  voices_.end());
    // Bent only after all voices are summed, so a lone quiet tune is untouched.
    for (float& v : mixed_) v = Bend(v);
    out.insert(out.end(), mixed_.begin(), mixed_.end());
    position_ = block_end;
  }
}

}  // namespace gs
