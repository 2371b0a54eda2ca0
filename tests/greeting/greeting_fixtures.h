// Fixtures for the greeting tests: a temporary folder, small pictures, and
// sounds written at run time by libsndfile's own encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pictures/picture_fixtures.h"

namespace gs::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes `name` (creating folders on the way) and returns its full path.
  std::string Write(const std::string& name, const Bytes& bytes) const;
  std::string Write(const std::string& name, const std::string& text) const;
  // Names of the entries directly inside the folder.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

Bytes ReadAll(const std::string& path);

// Interleaved samples of a sine of `hz`, all channels alike.
std::vector<float> Sine(double hz, int rate, int channels, double seconds, double amplitude = 0.5);

// `format` is a libsndfile format (e.g. SF_FORMAT_FLAC | SF_FORMAT_PCM_16).
Bytes EncodeSound(int format, int rate, int channels, const std::vector<float>& samples);

// The same from 16-bit samples, written as they are.
Bytes EncodeShorts(int format, int rate, int channels, const std::vector<int16_t>& samples);

Bytes OggVorbis(int rate, int channels, double seconds);
Bytes Flac(int rate, int channels, double seconds);
Bytes Mp3(int rate, int channels, double seconds);
Bytes Wave16(int rate, int channels, double seconds);
// A format-0 MIDI file with one track: one note on and off.
Bytes Midi();

// A PNG of w x h grey pixels; a GIF of w x h of index 1.
Bytes Png(int width, int height);
Bytes Gif(int width, int height);

}  // namespace gs::test
