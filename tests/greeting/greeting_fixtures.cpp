/*
 * Builds test inputs on disk and in memory: a temporary folder that deletes itself, plus sounds
 * and pictures made at run time. Sounds go from Sine samples through EncodeSound or EncodeShorts
 * into WriteSoundFile. That function has libsndfile write a scratch file under /tmp, reads its
 * bytes back and deletes it. Png and Gif pass pixel data to EncodePng and EncodeGif, while Midi
 * assembles its bytes by hand.
 */
#include "tests/greeting/greeting_fixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gs::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "gs-greeting-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; on failure the process
  // aborts instead of running tests without a folder.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps remove_all from throwing inside a destructor; a failed removal
  // is silently ignored.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const Bytes& bytes) const {
  const std::filesystem::path path = std::filesystem::path(path_) / name;
  // Creating parent folders lets names such as "mine/cake.gif" be written directly.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
  return Write(name, Bytes(text.begin(), text.end()));
}

std::vector<std::string> TempFolder::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<float> Sine(double hz, int rate, int channels, double seconds, double amplitude) {
  // Frames are rounded from seconds times rate, e.g. 0.5 s at 22050 Hz gives 11025 frames, so
  // 11025 * channels samples.
  const auto frames = static_cast<size_t>(std::lround(seconds * rate));
  std::vector<float> out;
  out.reserve(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    // Each frame repeats the same value once per channel, giving interleaved samples.
    const auto value = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) out.push_back(value);
  }
  return out;
}

namespace {

// Writes a sound file with `write` and returns its bytes.
template <typename Write>
Bytes WriteSoundFile(int format, int rate, int channels, Write write) {
  char path[] = "/tmp/gs-sound-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  // Only the unique name is needed; libsndfile opens the path itself, so the descriptor is closed
  // at once.
  close(fd);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (file == nullptr) {
    // A failed open records a gtest failure and returns empty bytes rather than aborting, so
    // callers see an empty vector.
    ADD_FAILURE() << "libsndfile cannot write format 0x" << std::hex << format << ": "
                  << sf_strerror(nullptr);
    unlink(path);
    return {};
  }
  write(file);
  sf_close(file);
  Bytes bytes = ReadAll(path);
  unlink(path);
  return bytes;
}

}  // namespace

Bytes EncodeSound(int format, int rate, int channels, const std::vector<float>& samples) {
  // In short runs: the Vorbis encoder fails on very long single writes.
  return WriteSoundFile(format, rate, channels, [&](SNDFILE* file) {
    // Division rounds down, so a trailing partial frame is never written.
    const size_t frames = samples.size() / channels;
    for (size_t at = 0; at < frames; at += 4096) {
      // The last run takes the remainder, e.g. 11025 frames are written as 4096, 4096 and 2833.
      const size_t run = std::min<size_t>(4096, frames - at);
      sf_writef_float(file, samples.data() + at * channels, static_cast<sf_count_t>(run));
    }
  });
}

Bytes EncodeShorts(int format, int rate, int channels, const std::vector<int16_t>& samples) {
  return WriteSoundFile(format, rate, channels, [&](SNDFILE* file) {
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  });
}

Bytes OggVorbis(int rate, int channels, double seconds) {
  return EncodeSound(SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, channels,
                     Sine(440, rate, channels, seconds));
}

Bytes Flac(int rate, int channels, double seconds) {
  return EncodeSound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, channels,
                     Sine(440, rate, channels, seconds));
}

Bytes Mp3(int rate, int channels, double seconds) {
  return EncodeSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, channels,
                     Sine(440, rate, channels, seconds));
}

Bytes Wave16(int rate, int channels, double seconds) {
  return EncodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels,
                     Sine(440, rate, channels, seconds));
}

Bytes Midi() {
  // Header chunk of length 6: format 0, one track, 96 ticks per quarter note.
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  // At delta 0 a note-on for key 60 at velocity 100; after a delta of 0x60 (96 ticks, one quarter
  // note) the note-off; then the end-of-track meta event.
  const Bytes events = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  // The track length is stored only in the lowest byte, which holds while the events stay under
  // 256 bytes.
  const Bytes track_header = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size())};
  out.insert(out.end(), track_header.begin(), track_header.end());
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

Bytes Png(int width, int height) {
  // Four bytes per pixel, every byte 128.
  return EncodePng(width, height,
                   std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 128));
}

Bytes Gif(int width, int height) {
  GifSpec spec;
  spec.screen_width = spec.width = width;
  spec.screen_height = spec.height = height;
  // Two palette entries; filling every index with 1 selects the second colour, and a minimum LZW
  // code size of 2 is the smallest GIF permits.
  spec.global_table = {0x000000, 0xFF8000};
  spec.indices.assign(static_cast<size_t>(width) * height, 1);
  spec.lzw.min_code_size = 2;
  return EncodeGif(spec);
}

}  // namespace gs::test
