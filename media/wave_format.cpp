#include "media/wave_format.h"

#include <cstring>

#include "core/bytes.h"

namespace gs {
namespace {

constexpr size_t kChunkHeader = 8;
constexpr size_t kMinimumWave = 36;
constexpr size_t kFormatFields = 16;  // tag, channels, rate, byte rate, align, bits
constexpr uint16_t kExtensibleTag = 0xFFFE;


// Fills the format fields from a "fmt " body of `size` bytes (already known
// to lie inside the bytes). False when the body is too short.
bool ReadFormat(const uint8_t* body, size_t size, WaveLayout* layout) {
  if (size < kFormatFields) return false;
  const ByteReader in(body, size);
  layout->format_tag = in.Le16At(0);
  layout->channels = in.Le16At(2);
  layout->sample_rate = in.Le32At(4);
  layout->block_align = in.Le16At(12);
  layout->bits_per_sample = in.Le16At(14);
  layout->effective_tag = layout->format_tag;
  // WAVE_FORMAT_EXTENSIBLE: cbSize (2), valid bits (2), channel mask (4),
  // sub-format GUID (16) whose first two bytes are the real tag.
  if (layout->format_tag == kExtensibleTag && size >= kFormatFields + 2 + 22) {
    layout->effective_tag = in.Le16At(kFormatFields + 2 + 6);
  }
  return true;
}

}  // namespace

bool LooksLikeWave(const uint8_t* bytes, size_t length) {
  const ByteReader in(bytes, length);
  return in.MatchesAt(0, "RIFF") && in.MatchesAt(8, "WAVE");
}

WaveLayout ReadWaveLayout(const uint8_t* bytes, size_t length) {
  WaveLayout layout;
  if (!bytes || length < kMinimumWave) {
    layout.refusal = WaveRefusal::kTooShort;
    return layout;
  }
  if (!LooksLikeWave(bytes, length)) {
    layout.refusal = WaveRefusal::kNotRiffWave;
    return layout;
  }
  const ByteReader in(bytes, length);
  const uint64_t riff_end = kChunkHeader + static_cast<uint64_t>(in.Le32At(4));

  bool have_format = false;
  bool format_ok = false;
  bool have_data = false;
  uint64_t offset = 12;
  // A chunk is looked at only when it starts inside the RIFF chunk and its
  // header lies inside the bytes.
  while (!(have_format && have_data) && offset < riff_end && offset + kChunkHeader <= length) {
    const uint64_t size = in.Le32At(offset + 4);
    const uint64_t body = offset + kChunkHeader;
    const uint64_t available = length - body;
    if (!have_format && in.MatchesAt(offset, "fmt ")) {
      have_format = true;
      format_ok = size <= available && ReadFormat(bytes + body, size, &layout);
    } else if (!have_data && in.MatchesAt(offset, "data")) {
      have_data = true;
      layout.data_offset = body;
      layout.data_length = size < available ? size : available;
    }
    offset = body + size + (size & 1);
  }

  if (!have_format) {
    layout.refusal = WaveRefusal::kNoFormat;
  } else if (!format_ok) {
    layout.refusal = WaveRefusal::kBadFormat;
  } else if (!have_data) {
    layout.refusal = WaveRefusal::kNoData;
  } else if (layout.data_length == 0) {
    layout.refusal = WaveRefusal::kEmptyData;
  }
  return layout;
}

}  // namespace gs
