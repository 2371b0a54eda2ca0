// Checking WAV and MIDI bytes, and decoding FLAC, Ogg Vorbis and MP3 from
// memory through libsndfile's virtual I/O into 16-bit PCM WAV bytes. The
// library is opened the first time such a sound comes.
#include "media/sound_decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/file.h"
#include "media/audio_format.h"
#include "media/midi_file.h"
#include "media/sndfile_library.h"
#include "media/wave_format.h"

namespace gs {
namespace {

constexpr size_t kWaveHeaderSize = 44;
constexpr sf_count_t kChunkFrames = 4096;

// The 44-byte header of a 16-bit PCM WAV whose samples take `data_bytes`.
void WriteWaveHeader(std::vector<uint8_t>& out, uint32_t rate, uint32_t channels,
                     size_t data_bytes) {
  ByteWriter header(std::span<uint8_t>(out.data(), kWaveHeaderSize));
  header.Text("RIFF");
  header.Le32(static_cast<uint32_t>(36 + data_bytes));
  header.Text("WAVEfmt ");
  header.Le32(16);  // "fmt " chunk size
  header.Le16(1);   // PCM
  header.Le16(static_cast<uint16_t>(channels));
  header.Le32(rate);
  header.Le32(rate * channels * 2);
  header.Le16(static_cast<uint16_t>(channels * 2));
  header.Le16(16);
  header.Text("data");
  header.Le32(static_cast<uint32_t>(data_bytes));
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

Result<DecodedSound> CheckWave(const uint8_t* data, size_t length) {
  DecodedSound sound;
  sound.source = SoundSource::kWave;
  const WaveLayout layout = ReadWaveLayout(data, length);
  if (!layout.ok()) return Fail(WaveRefusalText(layout.refusal));
  const audio::PcmFormat format = audio::FormatOfWave(layout);
  if (format.encoding != audio::SampleEncoding::kUnsupported) {
    if (std::string why = audio::UnplayableShape(format.rate, format.channels); !why.empty()) {
      return Fail(why);
    }
  }
  if (!format.playable()) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "is a WAV file in a sample format this program cannot play (format tag 0x%04X)",
                  layout.effective_tag);
    return Fail(text);
  }
  sound.sample_rate = format.rate;
  sound.channels = format.channels;
  sound.frames = layout.data_length / format.BytesPerFrame();
  sound.bytes.assign(data, data + length);
  return sound;
}

Result<DecodedSound> CheckMidi(const uint8_t* data, size_t length) {
  DecodedSound sound;
  sound.source = SoundSource::kMidi;
  const MidiFileLayout layout = ReadMidiLayout(data, length);
  if (!layout.ok) {
    return Fail("is not a valid MIDI file (its header or a track is malformed)");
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

// What the first bytes say the data is. Only FLAC, Ogg Vorbis and MP3 go on
// to libsndfile, so none of its other format parsers ever sees a greeting's
// bytes; a few formats it would read are named in the refusal.
struct Claim {
  const char* decoded = nullptr;  // "FLAC", "Ogg", "MP3": handed to libsndfile
  std::string refusal;            // else why not
};

constexpr const char* kNotASound = "is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound";

std::string OtherFormat(const char* name) {
  return std::string("is a sound in the ") + name +
         " format; this program plays WAV, MIDI, FLAC, Ogg Vorbis and MP3";
}

bool MpegFrameAt(const ByteReader& in, uint64_t at) {
  return in.Has(at, 2) && in.U8At(at) == 0xFF && (in.U8At(at + 1) & 0xE0) == 0xE0;
}

Claim ClaimOf(const uint8_t* data, size_t length) {
  const ByteReader in(data, length);
  if (in.MatchesAt(0, "fLaC")) return {"FLAC", {}};
  if (in.MatchesAt(0, "OggS")) {
    // The first page's first packet names the codec: header 27 bytes, then
    // the segment table, then "\x01vorbis" for Vorbis.
    const uint64_t packet = 27 + uint64_t{in.U8At(26)};
    if (!in.Has(packet, 7)) return {nullptr, "is a damaged or unsupported Ogg file"};
    if (!in.MatchesAt(packet, "\x01vorbis")) {
      return {nullptr, "is an Ogg file that does not hold Vorbis sound"};
    }
    return {"Ogg", {}};
  }
  if (in.MatchesAt(0, "ID3")) {
    // An ID3v2 tag (its size in 7-bit bytes, a footer doubling the header)
    // and the first MPEG frame right after it.
    const uint64_t size = (uint64_t{in.U8At(6)} & 0x7F) << 21 | (uint64_t{in.U8At(7)} & 0x7F) << 14 |
                          (uint64_t{in.U8At(8)} & 0x7F) << 7 | (uint64_t{in.U8At(9)} & 0x7F);
    const uint64_t frame = 10 + size + ((in.U8At(5) & 0x10) ? 10 : 0);
    if (!in.ok() || !MpegFrameAt(in, frame)) return {nullptr, "is a damaged or unsupported MP3 file"};
    return {"MP3", {}};
  }
  if (MpegFrameAt(in, 0)) return {"MP3", {}};
  if (in.MatchesAt(0, "FORM") && (in.MatchesAt(8, "AIFF") || in.MatchesAt(8, "AIFC"))) {
    return {nullptr, OtherFormat("AIFF")};
  }
  if (in.MatchesAt(0, ".snd")) return {nullptr, OtherFormat("AU")};
  if (in.MatchesAt(0, "caff")) return {nullptr, OtherFormat("CAF")};
  if (in.MatchesAt(0, "RF64") || in.MatchesAt(0, "riff")) return {nullptr, OtherFormat("RF64 or W64")};
  return {nullptr, kNotASound};
}

std::string FormatName(const SndFileCalls& sf, int major) {
  SF_FORMAT_INFO info{};
  info.format = major;
  if (sf.command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
    return info.name;
  }
  return "unknown";
}

struct SndFileCloser {
  const SndFileCalls* sf;
  void operator()(SNDFILE* file) const { sf->close(file); }
};

int16_t ToS16(float value) {
  if (!(value > -1.0f)) return -32768;  // also catches NaN
  if (value >= 1.0f) return 32767;
  return static_cast<int16_t>(std::lrint(std::min(value * 32768.0f, 32767.0f)));
}

Result<DecodedSound> DecodeWithSndFile(const uint8_t* data, size_t length) {
  DecodedSound sound;
  const Claim claim = ClaimOf(data, length);
  if (!claim.decoded) {
    return Fail(claim.refusal);
  }
  const char* claimed = claim.decoded;
  const SndFileCalls* calls = SndFile();
  if (!calls) {
    const std::string need = MissingLibraryText("reading FLAC, Ogg Vorbis and MP3", kSndFileLibrary);
    const char* article = claimed[0] != 'F' ? "is an " : "is a ";  // an Ogg, an MP3
    return Fail(std::string(article) + claimed + " file; " + need);
  }
  const SndFileCalls& sf = *calls;
  MemoryFile memory{data, static_cast<sf_count_t>(length), 0};
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  // The MP3 decoder inside libsndfile prints notes about damaged frames to
  // stderr, with no way to turn them off through libsndfile, and the
  // program's own problem lines must be all that reaches the user. Greetings
  // are decoded before the show starts any other thread, so nothing else is
  // silenced meanwhile.
  const SilencedStandardError silenced;  // outlives `file`, which is closed first
  std::unique_ptr<SNDFILE, SndFileCloser> file(sf.open_virtual(&io, SFM_READ, &info, &memory),
                                               SndFileCloser{calls});
  if (!file) {
    return Fail(std::string("is a damaged or unsupported ") + claimed + " file");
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
    if (major == SF_FORMAT_OGG) return Fail("is an Ogg file that does not hold Vorbis sound");
    return Fail("is a sound in the " + FormatName(sf, major) +
                " format; this program plays WAV, MIDI, FLAC, Ogg Vorbis and MP3");
  }
  if (std::string why = audio::UnplayableShape(info.samplerate, info.channels); !why.empty()) {
    return Fail(why);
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
      return Fail("decodes to more than " + std::to_string(kMaxDecodedPcmBytes >> 20) +
                  " MiB of samples; shorten it");
    }
    const size_t at = out.size();
    out.resize(at + samples * 2);
    ByteWriter put(std::span<uint8_t>(out.data() + at, samples * 2));
    for (size_t i = 0; i < samples; ++i) put.Le16(static_cast<uint16_t>(ToS16(chunk[i])));
    sound.frames += static_cast<uint64_t>(got);
  }
  if (sf.error(file.get()) != SF_ERR_NO_ERROR) {
    return Fail(std::string("is a damaged ") + SoundSourceName(sound.source) +
                " file: " + sf.strerror(file.get()));
  }
  if (sound.frames == 0) {
    return Fail(std::string("is a ") + SoundSourceName(sound.source) + " file without sound");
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

Result<DecodedSound> DecodeSound(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) return Fail("is empty");
  if (LooksLikeWave(data, length)) return CheckWave(data, length);
  if (LooksLikeMidi(data, length)) return CheckMidi(data, length);
  return DecodeWithSndFile(data, length);
}

std::vector<uint8_t> MakePcm16Wave(const std::vector<int16_t>& samples, uint32_t sample_rate,
                                   uint32_t channels) {
  std::vector<uint8_t> out(kWaveHeaderSize + samples.size() * 2);
  WriteWaveHeader(out, sample_rate, channels, samples.size() * 2);
  ByteWriter put(std::span<uint8_t>(out.data() + kWaveHeaderSize, samples.size() * 2));
  for (int16_t sample : samples) put.Le16(static_cast<uint16_t>(sample));
  return out;
}

}  // namespace gs
