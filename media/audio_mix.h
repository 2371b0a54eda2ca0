// The sound track of a recording, built from the moments the tunes start and
// stop in program time rather than from a sound device. Tunes behave as the
// program plays them: WAV tunes may overlap, a new MIDI tune replaces the
// one before, and stopping the music stops every tune at once.
//
// Sound policy: the tunes are summed at their own level, so a lone tune
// comes out exactly as it is. Where the sum goes beyond 90% of full scale
// it is bent smoothly towards full scale instead of being cut off flat, so
// two loud tunes together saturate gently and never wrap or exceed [-1, 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_tune.h"

namespace gs {

class TuneStream;

class AudioMix {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kChannels = 2;
  // Above this level the sum is bent towards full scale.
  static constexpr float kKnee = 0.9f;

  AudioMix();
  ~AudioMix();
  AudioMix(const AudioMix&) = delete;
  AudioMix& operator=(const AudioMix&) = delete;

  // The sample where a moment of program time falls: round(us * 44100 / 1e6).
  static int64_t SampleAt(int64_t us);

  // A tune starting at `at_us`, from the same bytes the program plays: RIFF
  // WAVE (any PCM format the program reads, any rate and channel count) or
  // a Standard MIDI File (rendered by the synthesiser, which may take a
  // moment to load its sound font). False when the bytes are neither; as in
  // the program, a tune in a format nobody can play is accepted but silent.
  bool Start(const uint8_t* bytes, size_t length, bool loop, int64_t at_us);
  // Any other source of samples, started at `at_us`.
  void Start(std::unique_ptr<audio::TuneSource> source, int64_t at_us);

  // Every tune started so far ends at `at_us`, on that sample.
  void StopAll(int64_t at_us);

  // Appends the track from where the last call ended up to `until_us` to
  // `out`: interleaved left/right samples in [-1, 1].
  //
  // Events are expected in time order and not before the track already
  // rendered; one that comes late takes effect at the end of what has been
  // rendered (counted in late_events()).
  void Render(int64_t until_us, std::vector<float>& out);

  int64_t rendered_frames() const { return position_; }
  int late_events() const { return late_events_; }

 private:
  struct Voice;

  // The sample of an event, no earlier than what has been rendered.
  int64_t EventSample(int64_t at_us);
  void AddVoice(std::unique_ptr<TuneStream> stream, int64_t start, bool midi);

  std::vector<std::unique_ptr<Voice>> voices_;
  int64_t position_ = 0;  // frames rendered so far
  int late_events_ = 0;
  std::vector<float> scratch_;
  std::vector<float> mixed_;
};

}  // namespace gs
