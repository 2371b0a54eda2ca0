#include "media/tune_stream.h"

#include <algorithm>
#include <bit>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace gs {
namespace {

using audio::SampleEncoding;

// Source frames handed to the converter at a time.
constexpr size_t kChunkFrames = 4096;

// The converter reads samples in host order; the tunes are little-endian.
static_assert(std::endian::native == std::endian::little);

// The converter's format for a source encoding; 24-bit samples are widened
// to 32 bits and the logarithmic codes to 16 bits first.
AVSampleFormat ConverterFormat(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::kU8:
      return AV_SAMPLE_FMT_U8;
    case SampleEncoding::kS16:
    case SampleEncoding::kALaw:
    case SampleEncoding::kMuLaw:
      return AV_SAMPLE_FMT_S16;
    case SampleEncoding::kS24In3:
    case SampleEncoding::kS32:
      return AV_SAMPLE_FMT_S32;
    case SampleEncoding::kFloat32:
      return AV_SAMPLE_FMT_FLT;
    case SampleEncoding::kFloat64:
      return AV_SAMPLE_FMT_DBL;
    case SampleEncoding::kUnsupported:
      break;
  }
  return AV_SAMPLE_FMT_NONE;
}

// Mono goes to both sides at full level and layouts without a standard
// meaning alternate left and right, as a sound server plays them; the
// standard surround layouts get the converter's own downmix.
bool NeedsOwnMatrix(const AVChannelLayout& layout) {
  return layout.nb_channels == 1 || layout.order == AV_CHANNEL_ORDER_UNSPEC;
}

int SetOwnMatrix(SwrContext* converter, int channels) {
  std::vector<double> matrix(2 * static_cast<size_t>(channels), 0.0);
  if (channels == 1) {
    matrix[0] = matrix[1] = 1.0;
  } else {
    const double left_share = 1.0 / ((channels + 1) / 2);
    const double right_share = 1.0 / (channels / 2);
    for (int c = 0; c < channels; ++c) {
      if (c % 2 == 0)
        matrix[c] = left_share;
      else
        matrix[channels + c] = right_share;
    }
  }
  return swr_set_matrix(converter, matrix.data(), channels);
}

}  // namespace

TuneStream::TuneStream(std::unique_ptr<audio::TuneSource> source) : source_(std::move(source)) {}

TuneStream::~TuneStream() {
  swr_free(&converter_);
}

bool TuneStream::Prepare() {
  if (!source_ || !source_->Prepare()) return false;
  format_ = source_->format();
  const AVSampleFormat in_format = ConverterFormat(format_.encoding);
  if (!format_.playable() || in_format == AV_SAMPLE_FMT_NONE) return false;
  if (format_.rate < kMinSourceRate || format_.rate > kMaxSourceRate) return false;
  if (format_.channels > 64) return false;

  AVChannelLayout in_layout;
  av_channel_layout_default(&in_layout, static_cast<int>(format_.channels));
  AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
  int result = swr_alloc_set_opts2(&converter_, &out_layout, AV_SAMPLE_FMT_FLT, kRate, &in_layout,
                                   in_format, static_cast<int>(format_.rate), 0, nullptr);
  const bool own_matrix = NeedsOwnMatrix(in_layout);
  av_channel_layout_uninit(&in_layout);
  if (result < 0 || !converter_) return false;
  if (own_matrix && SetOwnMatrix(converter_, static_cast<int>(format_.channels)) < 0) return false;
  return swr_init(converter_) >= 0;
}

size_t TuneStream::ReadSource(size_t frames, const uint8_t** input) {
  const size_t sample_bytes = format_.BytesPerSample();
  raw_.resize(frames * format_.BytesPerFrame());
  const size_t got = source_->Render(raw_.data(), frames);
  const size_t samples = got * format_.channels;
  *input = raw_.data();
  switch (format_.encoding) {
    case SampleEncoding::kS24In3:
      widened_.resize(samples * 4);
      for (size_t i = 0; i < samples; ++i) {
        const uint8_t* in = raw_.data() + i * sample_bytes;
        uint8_t* out = widened_.data() + i * 4;
        out[0] = 0;
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
      *input = widened_.data();
      break;
    case SampleEncoding::kALaw:
    case SampleEncoding::kMuLaw:
      widened_.resize(samples * 2);
      audio::ConvertToS16(format_.encoding, raw_.data(), samples,
                          reinterpret_cast<int16_t*>(widened_.data()));
      *input = widened_.data();
      break;
    default:
      break;
  }
  return got;
}

size_t TuneStream::Pull(float* out, size_t frames) {
  if (!converter_) return 0;
  size_t done = 0;
  bool must_feed = false;
  while (done < frames && !drained_) {
    uint8_t* target = reinterpret_cast<uint8_t*>(out + 2 * done);
    const int want = static_cast<int>(std::min(frames - done, kChunkFrames));
    int got = 0;
    if (source_ended_) {
      // What the resampling filter still holds.
      got = swr_convert(converter_, &target, want, nullptr, 0);
      if (got <= 0) drained_ = true;
    } else {
      // Feed only what the output still lacks, so the converter's buffer
      // stays small however long the tune plays.
      const int64_t held = swr_get_out_samples(converter_, 0);
      const uint8_t* input = nullptr;
      size_t fed = 0;
      if (held < want || must_feed) {
        const int64_t lack = std::max<int64_t>(want - std::max<int64_t>(held, 0), 1);
        const size_t ask = std::min<size_t>(
            kChunkFrames, static_cast<size_t>((lack * format_.rate + kRate - 1) / kRate) + 1);
        fed = ReadSource(ask, &input);
        if (fed == 0) {
          source_ended_ = true;
          continue;
        }
      }
      const uint8_t* empty = raw_.data();
      got = swr_convert(converter_, &target, want, fed ? &input : &empty, static_cast<int>(fed));
      if (got < 0) {
        drained_ = true;  // the converter broke down: the tune ends here
        got = 0;
      }
      must_feed = got == 0 && fed == 0;
    }
    done += static_cast<size_t>(std::max(got, 0));
  }
  return done;
}

}  // namespace gs
