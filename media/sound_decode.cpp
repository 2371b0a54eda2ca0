// Checking WAV and MIDI bytes, and decoding FLAC, Ogg Vorbis and MP3 from
// memory through libsndfile's virtual I/O into 16-bit PCM WAV bytes. The
// library is opened the first time such a sound comes.
#include "media/sound_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/audio_format.h"
#include "media/midi_file.h"
#include "media/sndfile_library.h"
#include "media/wave_format.h"

namespace gs {
namespace {

constexpr size_t kWaveHeaderSize = 44;
constexpr sf_count_t kChunkFrames = 4096;

void SetLe(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 44-byte header of a 16-bit PCM WAV whose samples take `data_bytes`.
void WriteWaveHeader(std::vector<uint8_t>& out, uint32_t rate, uint32_t channels,
                     size_t data_bytes) {
  std::memcpy(out.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  SetLe(out, 4, static_cast<uint32_t>(36 + data_bytes), 4);
  SetLe(out, 16, 16, 4);  // "fmt " chunk size
  SetLe(out, 20, 1, 2);   // PCM
  SetLe(out, 22, channels, 2);
  SetLe(out, 24, rate, 4);
  SetLe(out, 28, rate * channels * 2, 4);
  SetLe(out, 32, channels * 2, 2);
  SetLe(out, 34, 16, 2);
  std::memcpy(out.data() + 36, "data", 4);
  SetLe(out, 40, static_cast<uint32_t>(data_bytes), 4);
}

const char* WaveRefusalText(WaveRefusal refusal) {
  switch (refusal) {
    case WaveRefusal::kTooShort:
      return "is too short to be a WAV file";
    case WaveRefusal::kNotRiffWave:
      return "is not a WAV file";
    case WaveRefusal::kNoFormat:
      return "is a WAV file without a format chunk";
    case WaveRefusal::kBadFormat:
      return "is a WAV file with a malformed format chunk";
    case WaveRefusal::kNoData:
      return "is a WAV file without a data chunk";
    case WaveRefusal::kEmptyData:
      return "is a WAV file without samples";
    case WaveRefusal::kNone:
      break;
  }
  return "is not a WAV file";
}

DecodedSound CheckWave(const uint8_t* data, size_t length) {
  DecodedSound sound;
  sound.source = SoundSource::kWave;
  const WaveLayout layout = ReadWaveLayout(data, length);
  if (!layout.ok()) {
    sound.problem = WaveRefusalText(layout.refusal);
    return sound;
  }
  const audio::PcmFormat format = audio::FormatOfWave(layout);
  if (!format.playable()) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "is a WAV file in a sample format this program cannot play (format tag 0x%04X)",
                  layout.effective_tag);
    sound.problem = text;
    return sound;
  }
  sound.sample_rate = format.rate;
  sound.channels = format.channels;
  sound.frames = layout.data_length / format.BytesPerFrame();
  sound.bytes.assign(data, data + length);
  return sound;
}

DecodedSound CheckMidi(const uint8_t* data, size_t length) {
  DecodedSound sound;
  sound.source = SoundSource::kMidi;
  const MidiFileLayout layout = ReadMidiLayout(data, length);
  if (!layout.ok) {
    sound.problem = "is not a valid MIDI file (its header or a track is malformed)";
    return sound;
  }
  sound.midi_tracks = layout.track_count;
  sound.bytes.assign(data, data + length);
  return sound;
}

// ---- libsndfile over bytes in memory ------------------------------------

struct MemoryFile {
  const uint8_t* data;
  sf_count_t length;
  sf_count_t at;
};

sf_count_t MemoryLength(void* user) {
  return static_cast<MemoryFile*>(user)->length;
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file->at;
  if (whence == SEEK_END) base = file->length;
  if (offset < -base || offset > file->length - base) return -1;
  file->at = base + offset;
  return file->at;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, file->length - file->at);
  if (n > 0) std::memcpy(out, file->data + file->at, static_cast<size_t>(n));
  file->at += n;
  return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t MemoryTell(void* user) {
  return static_cast<MemoryFile*>(user)->at;
}

// What the first bytes say the data claims to be, for clearer messages.
const char* ClaimedFormat(const uint8_t* data, size_t length) {
  if (length >= 4 && std::memcmp(data, "fLaC", 4) == 0) return "FLAC";
  if (length >= 4 && std::memcmp(data, "OggS", 4) == 0) return "Ogg";
  if (length >= 3 && std::memcmp(data, "ID3", 3) == 0) return "MP3";
  if (length >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0) return "MP3";
  return nullptr;
}

std::string FormatName(const SndFileCalls& sf, int major) {
  SF_FORMAT_INFO info{};
  info.format = major;
  if (sf.command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
    return info.name;
  }
  return "unknown";
}

// Points the process's stderr at /dev/null while it lives. The MP3 decoder
// inside libsndfile prints notes about damaged frames to stderr, with no way
// to turn them off through libsndfile, and the program's own problem lines
// must be all that reaches the user. Greetings are decoded before the show
// starts any other thread, so nothing else is silenced meanwhile.
class SilencedStderr {
 public:
  SilencedStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~SilencedStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_ = -1;
};

struct SndFileCloser {
  const SndFileCalls* sf;
  void operator()(SNDFILE* file) const { sf->close(file); }
};

int16_t ToS16(float value) {
  if (!(value > -1.0f)) return -32768;  // also catches NaN
  if (value >= 1.0f) return 32767;
  return static_cast<int16_t>(std::lrint(std::min(value * 32768.0f, 32767.0f)));
}

DecodedSound DecodeWithSndFile(const uint8_t* data, size_t length) {
  DecodedSound sound;
  const char* claimed = ClaimedFormat(data, length);
  const SndFileCalls* calls = SndFile();
  if (!calls) {
    const std::string need = MissingLibraryText("reading FLAC, Ogg Vorbis and MP3", kSndFileLibrary);
    const char* article = claimed && claimed[0] != 'F' ? "is an " : "is a ";  // an Ogg, an MP3
    sound.problem = claimed ? std::string(article) + claimed + " file; " + need
                            : "is not a WAV or MIDI sound, and " + need;
    return sound;
  }
  const SndFileCalls& sf = *calls;
  MemoryFile memory{data, static_cast<sf_count_t>(length), 0};
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  const SilencedStderr silenced;  // outlives `file`, which is closed first
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf.open_virtual(&io, SFM_READ, &info, &memory),
                                               SndFileCloser{calls});
  if (!file) {
    sound.problem = claimed ? std::string("is a damaged or unsupported ") + claimed + " file"
                            : "is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound";
    return sound;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_FLAC) {
    sound.source = SoundSource::kFlac;
  } else if (major == SF_FORMAT_OGG && subtype == SF_FORMAT_VORBIS) {
    sound.source = SoundSource::kOggVorbis;
  } else if (major == SF_FORMAT_MPEG) {
    sound.source = SoundSource::kMp3;
  } else {
    sound.problem = "is a sound in the " + FormatName(sf, major) +
                    " format; this program plays WAV, MIDI, FLAC, Ogg Vorbis and MP3";
    if (major == SF_FORMAT_OGG) sound.problem = "is an Ogg file that does not hold Vorbis sound";
    return sound;
  }
  if (info.channels < 1 || info.channels > kMaxDecodedChannels) {
    sound.problem = "has " + std::to_string(info.channels) + " channels; at most " +
                    std::to_string(kMaxDecodedChannels) + " can be played";
    return sound;
  }
  if (info.samplerate < kMinDecodedRate || info.samplerate > kMaxDecodedRate) {
    sound.problem = "has a sample rate of " + std::to_string(info.samplerate) +
                    " Hz; it must lie between " + std::to_string(kMinDecodedRate) + " and " +
                    std::to_string(kMaxDecodedRate) + " Hz";
    return sound;
  }
  sound.sample_rate = static_cast<uint32_t>(info.samplerate);
  sound.channels = static_cast<uint32_t>(info.channels);

  // Samples go straight after a header that is filled in at the end.
  std::vector<uint8_t>& out = sound.bytes;
  out.resize(kWaveHeaderSize);
  std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * sound.channels);
  for (;;) {
    const sf_count_t got = sf.readf_float(file.get(), chunk.data(), kChunkFrames);
    if (got <= 0) break;
    const size_t samples = static_cast<size_t>(got) * sound.channels;
    if (out.size() - kWaveHeaderSize + samples * 2 > kMaxDecodedPcmBytes) {
      sound.bytes.clear();
      sound.problem = "decodes to more than " + std::to_string(kMaxDecodedPcmBytes >> 20) +
                      " MiB of samples; shorten it";
      return sound;
    }
    const size_t at = out.size();
    out.resize(at + samples * 2);
    for (size_t i = 0; i < samples; ++i) {
      const auto value = static_cast<uint16_t>(ToS16(chunk[i]));
      out[at + 2 * i] = static_cast<uint8_t>(value);
      out[at + 2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    sound.frames += static_cast<uint64_t>(got);
  }
  if (sf.error(file.get()) != SF_ERR_NO_ERROR) {
    sound.bytes.clear();
    sound.problem = std::string("is a damaged ") + SoundSourceName(sound.source) +
                    " file: " + sf.strerror(file.get());
    return sound;
  }
  if (sound.frames == 0) {
    sound.bytes.clear();
    sound.problem = std::string("is a ") + SoundSourceName(sound.source) + " file without sound";
    return sound;
  }
  WriteWaveHeader(out, sound.sample_rate, sound.channels, out.size() - kWaveHeaderSize);
  return sound;
}

}  // namespace

const char* SoundSourceName(SoundSource source) {
  switch (source) {
    case SoundSource::kWave:
      return "WAV";
    case SoundSource::kMidi:
      return "MIDI";
    case SoundSource::kFlac:
      return "FLAC";
    case SoundSource::kOggVorbis:
      return "Ogg Vorbis";
    case SoundSource::kMp3:
      return "MP3";
  }
  return "?";
}

DecodedSound DecodeSound(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) {
    DecodedSound sound;
    sound.problem = "is empty";
    return sound;
  }
  if (LooksLikeWave(data, length)) return CheckWave(data, length);
  if (LooksLikeMidi(data, length)) return CheckMidi(data, length);
  return DecodeWithSndFile(data, length);
}

std::vector<uint8_t> MakePcm16Wave(const std::vector<int16_t>& samples, uint32_t sample_rate,
                                   uint32_t channels) {
  std::vector<uint8_t> out(kWaveHeaderSize + samples.size() * 2);
  WriteWaveHeader(out, sample_rate, channels, samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<uint16_t>(samples[i]);
    out[kWaveHeaderSize + 2 * i] = static_cast<uint8_t>(value);
    out[kWaveHeaderSize + 2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return out;
}

}  // namespace gs
