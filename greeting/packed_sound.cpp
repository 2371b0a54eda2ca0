/*
 * Turns a 16-bit PCM WAV into a compact, lossless form and back. PackSound checks the 44-byte WAV
 * header and replaces each sample by its difference from a prediction made from the same channel's
 * two earlier samples. It splits the differences into a low-byte plane followed by a high-byte
 * plane and deflates them behind a 24-byte header. UnpackSound checks that header, inflates into a
 * buffer of exactly the declared size, and undoes the prediction in the same sample order. Both
 * directions use Predicted, so they always agree on the prediction.
 */
#include "greeting/packed_sound.h"

#include <zlib.h>

#include <cstring>
#include <limits>

#include "core/bytes.h"
#include "media/audio_format.h"
#include "media/sound_decode.h"

namespace gs {
namespace {

constexpr char kMagic[8] = {'G', 'S', 'P', 'C', 'M', '1', '\r', '\n'};
constexpr size_t kHeaderSize = 24;
constexpr size_t kWaveHeaderSize = 44;

// The arithmetic wraps modulo 65536, so overflow is harmless as long as both directions wrap the
// same way; for example a=30000, b=-30000 gives 90000, which wraps to 24464.
int16_t Predicted(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(2 * a - b));
}

}  // namespace

bool LooksLikePackedSound(const uint8_t* data, size_t length) {
  return data && length >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

std::vector<uint8_t> PackSound(const std::vector<uint8_t>& wave) {
  // These are fixed offsets into the 44-byte header: "RIFF" at 0, "WAVEfmt " at 8, format tag 1 at
  // 20 and 16 bits per sample at 34, with "data" at 36.
  if (wave.size() < kWaveHeaderSize || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
      std::memcmp(wave.data() + 8, "WAVEfmt ", 8) != 0 || ByteReader(wave.data() + 20, 2).Le16() != 1 ||
      ByteReader(wave.data() + 34, 2).Le16() != 16 || std::memcmp(wave.data() + 36, "data", 4) != 0) {
    return {};
  }
  const auto rate = static_cast<uint32_t>(ByteReader(wave.data() + 24, 4).Le32());
  const auto channels = static_cast<uint32_t>(ByteReader(wave.data() + 22, 2).Le16());
  const size_t bytes = static_cast<size_t>(ByteReader(wave.data() + 40, 4).Le32());
  // The data chunk must fill the rest of the file with whole frames; for stereo, 2 * channels is 4
  // bytes per frame.
  if (channels == 0 || bytes != wave.size() - kWaveHeaderSize || bytes % (2 * channels) != 0 ||
      bytes == 0) {
    return {};
  }
  const size_t samples = bytes / 2;
  std::vector<uint8_t> planes(bytes);
  const uint8_t* in = wave.data() + kWaveHeaderSize;
  for (size_t i = 0; i < samples; ++i) {
    auto sample = [&](size_t at) { return static_cast<int16_t>(ByteReader(in + 2 * at, 2).Le16()); };
    // Samples are interleaved, so stepping back by `channels` stays in the same channel. The first
    // two frames have 0 where an earlier sample is missing; for example, the second frame predicts
    // 2 * a.
    const int16_t a = i >= channels ? sample(i - channels) : 0;
    const int16_t b = i >= 2 * channels ? sample(i - 2 * channels) : 0;
    const auto residual = static_cast<uint16_t>(sample(i) - Predicted(a, b));
    planes[i] = static_cast<uint8_t>(residual);
    planes[samples + i] = static_cast<uint8_t>(residual >> 8);
  }
  // compressBound is the worst-case deflate size; the output is grown to it here and shrunk to the
  // real size after compressing.
  uLongf room = compressBound(static_cast<uLong>(bytes));
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  ByteWriter(out).Le32(rate);
  ByteWriter(out).Le16(channels);
  ByteWriter(out).Le16(0);
  ByteWriter(out).Le64(samples / channels);
  out.resize(kHeaderSize + room);
  if (compress2(out.data() + kHeaderSize, &room, planes.data(), static_cast<uLong>(bytes), 9) !=
      Z_OK) {
    return {};
  }
  out.resize(kHeaderSize + room);
  return out;
}

Result<std::vector<uint8_t>> UnpackSound(const uint8_t* data, size_t length) {
  if (!LooksLikePackedSound(data, length) || length < kHeaderSize) {
    return Fail("is not a packed sound");
  }
  const uint64_t rate = ByteReader(data + 8, 4).Le32();
  const uint64_t channels = ByteReader(data + 12, 2).Le16();
  const uint64_t frames = ByteReader(data + 16, 8).Le64();
  // The frame limit caps frames * channels * 2 at kMaxDecodedPcmBytes before anything is
  // allocated, which also keeps that product from overflowing.
  if (!audio::PlayableShape(rate, channels) || ByteReader(data + 14, 2).Le16() != 0 || frames == 0 ||
      frames > kMaxDecodedPcmBytes / (2 * channels)) {
    return Fail("is a packed sound with an impossible header");
  }
  // avail_in is a uInt, so a compressed body longer than that type can hold cannot be given to
  // inflate in one call.
  if (length - kHeaderSize > std::numeric_limits<uInt>::max()) {
    return Fail("is a damaged packed sound");
  }
  const size_t samples = static_cast<size_t>(frames * channels);
  std::vector<uint8_t> planes(samples * 2);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return Fail("cannot be unpacked (out of memory)");
  }
  stream.next_in = const_cast<Bytef*>(data + kHeaderSize);
  stream.avail_in = static_cast<uInt>(length - kHeaderSize);
  stream.next_out = planes.data();
  stream.avail_out = static_cast<uInt>(planes.size());
  const int result = inflate(&stream, Z_FINISH);
  // A single call with Z_FINISH must end the stream, fill the buffer exactly and use up every
  // input byte; a short, long or trailing-data stream is rejected.
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) {
    return Fail("is a damaged packed sound");
  }
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    // Prediction reads already-restored samples in the same order PackSound used, so the residuals
    // add back to the original values.
    const int16_t a = i >= channels ? pcm[i - channels] : 0;
    const int16_t b = i >= 2 * channels ? pcm[i - 2 * channels] : 0;
    const auto residual = static_cast<uint16_t>(planes[i] | planes[samples + i] << 8);
    pcm[i] = static_cast<int16_t>(static_cast<uint16_t>(Predicted(a, b) + residual));
  }
  std::vector<uint8_t>().swap(planes);  // at most two copies of the samples at a time
  return MakePcm16Wave(pcm, static_cast<uint32_t>(rate), static_cast<uint32_t>(channels));
}

}  // namespace gs
