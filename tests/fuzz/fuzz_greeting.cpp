// libFuzzer targets for personal greetings: GS_FUZZ_PAYLOAD reads the payload
// of a packed program from arbitrary file bytes, GS_FUZZ_GREETING reads
// arbitrary greeting-file text, GS_FUZZ_SOUND_DECODE checks or decodes
// arbitrary sound bytes, GS_FUZZ_PACKED_SOUND unpacks a packed greeting's
// compact sound. What they accept must keep their promises.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "greeting/packed_sound.h"
#include "greeting/payload_archive.h"
#include "media/midi_file.h"
#include "media/sound_decode.h"
#include "media/wave_format.h"
#include "greeting/toml.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(GS_FUZZ_PAYLOAD)
  const gs::PayloadReading reading = gs::ReadPayloadFromBytes(data, size);
  if (reading.status != gs::PayloadStatus::kOk) {
    Check(reading.payload.entries.empty());
    Check(reading.status == gs::PayloadStatus::kNone || !reading.problem.empty());
    return 0;
  }
  // The format has one encoding: writing the entries again gives the same bytes.
  const gs::Result<std::vector<uint8_t>> encoded =
      gs::EncodePayload(reading.payload.entries, reading.payload_offset);
  Check(encoded.ok());
  const std::vector<uint8_t>& again = *encoded;
  Check(reading.payload_offset + again.size() == size);
  Check(std::equal(again.begin(), again.end(), data + reading.payload_offset));
#elif defined(GS_FUZZ_GREETING)
  const gs::GreetingText text =
      gs::ReadGreetingText(std::string_view(reinterpret_cast<const char*>(data), size));
  const gs::GreetingSettings& s = text.settings;
  Check(s.cards.empty() || s.cards.size() == 4);
  Check(s.closing_seconds >= 0 && s.closing_seconds <= gs::kMaxClosingSeconds);
  Check(s.message_characters >= 0 && s.message_characters <= gs::kMaxMessageCharacters);
  Check(s.message.has_value() || s.message_characters == 0);
  for (const gs::GreetingProblem& problem : text.problems) Check(!problem.text.empty());
  for (const gs::NamedFile& card : s.cards) {
    Check(!card.path.empty() && card.path.size() <= gs::kMaxNamedPathBytes);
  }
#elif defined(GS_FUZZ_PACKED_SOUND)
  const gs::Result<std::vector<uint8_t>> unpacked = gs::UnpackSound(data, size);
  if (!unpacked) {
    Check(!unpacked.reason().empty());
    return 0;
  }
  const std::vector<uint8_t>& wave = *unpacked;
  Check(!wave.empty());
  // A WAV playback accepts, within the size cap, that packs back to itself.
  const gs::WaveLayout layout = gs::ReadWaveLayout(wave.data(), wave.size());
  Check(layout.ok() && layout.data_length <= gs::kMaxDecodedPcmBytes);
  const std::vector<uint8_t> again = gs::PackSound(wave);
  const gs::Result<std::vector<uint8_t>> repacked = gs::UnpackSound(again.data(), again.size());
  Check(repacked && *repacked == wave);
#elif defined(GS_FUZZ_SOUND_DECODE)
  const gs::Result<gs::DecodedSound> decoded = gs::DecodeSound(data, size);
  if (!decoded.ok()) {
    Check(!decoded.reason().empty());
    return 0;
  }
  const gs::DecodedSound& sound = *decoded;
  if (sound.source == gs::SoundSource::kMidi) {
    Check(gs::ReadMidiLayout(sound.bytes.data(), sound.bytes.size()).ok);
  } else {
    // What playback gets is a WAV its own checks accept, within the size cap.
    const gs::WaveLayout layout = gs::ReadWaveLayout(sound.bytes.data(), sound.bytes.size());
    Check(layout.ok());
    Check(layout.data_length <= gs::kMaxDecodedPcmBytes);
    if (sound.source != gs::SoundSource::kWave) {
      Check(layout.data_length == sound.frames * sound.channels * 2);
    }
  }
#else
#error "choose a reader"
#endif
  return 0;
}
