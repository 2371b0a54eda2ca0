// The greeting's files, read once each and checked the way the show will use
// them: pictures must decode within the size limit, sounds must be playable
// WAV or MIDI or decode to it.
#include "greeting/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "media/midi_synth.h"
#include "media/picture_size.h"
#include "media/sound_decode.h"
#include "greeting/packed_sound.h"
#include "greeting/toml.h"

namespace gs {
namespace {

constexpr size_t kEntryOverhead = 6;  // each payload entry's header

struct FileRead {
  std::vector<uint8_t> bytes;
  std::string problem;  // phrase after the name: "cannot be read: ..."
  bool too_large = false;
};

// Reads a regular file of at most `limit` bytes. Opening never blocks (a
// named pipe would), and the size is known before memory is set aside.
FileRead ReadFile(const std::string& path, uint64_t limit) {
  FileRead out;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.problem = std::string("cannot be read: ") + std::strerror(errno);
    return out;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    out.problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    out.problem = "is a folder, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    out.problem = "is not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > limit) {
    out.problem = "is too large";
    out.too_large = true;
  } else {
    out.bytes.resize(static_cast<size_t>(info.st_size));
    size_t at = 0;
    while (at < out.bytes.size()) {
      const ssize_t got = read(fd, out.bytes.data() + at, out.bytes.size() - at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        out.problem = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;  // the file shrank meanwhile
      at += static_cast<size_t>(got);
    }
    out.bytes.resize(at);
  }
  close(fd);
  if (!out.problem.empty()) out.bytes.clear();
  return out;
}

std::string Located(const std::string& label, TextPlace place, const std::string& text) {
  if (place.line == 0) return label + ": " + text;
  return label + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
         text;
}

std::string TooLarge(int64_t width, int64_t height) {
  return "is " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels; a picture may have at most " + std::to_string(kMaxGreetingPicturePixels) +
         " pixels (16 Mpx)";
}

bool OverPixelLimit(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height > kMaxGreetingPicturePixels;
}

// Where the greeting's files come from.
using FileSource = std::function<FileRead(const std::string& path, uint64_t limit)>;

class Loader {
 public:
  Loader(std::string label, FileSource source, bool carry)
      : label_(std::move(label)), source_(std::move(source)), carry_(carry) {}

  GreetingLoad Load(std::vector<uint8_t> text_bytes) {
    used_ = kEntryOverhead + std::strlen(kPackedGreetingName) + text_bytes.size();
    const std::string_view text(reinterpret_cast<const char*>(text_bytes.data()),
                                text_bytes.size());
    GreetingText parsed = ReadGreetingText(text);
    for (GreetingProblem& problem : parsed.problems) Add(problem.place, std::move(problem.text));
    if (carry_) out_.carried.push_back({kPackedGreetingName, std::move(text_bytes)});

    const GreetingSettings& settings = parsed.settings;
    Greeting greeting;
    greeting.message = settings.message;
    greeting.message_characters = settings.message_characters;
    greeting.marks = settings.marks;
    greeting.closing_seconds = settings.closing_seconds;
    greeting.text_colour = settings.text_colour;
    for (const NamedFile& card : settings.cards) {
      if (auto picture = LoadPicture(card)) greeting.cards.push_back(std::move(*picture));
    }
    if (settings.centrepiece) greeting.centrepiece = LoadPicture(*settings.centrepiece);
    if (settings.intro_tune) greeting.intro_tune = LoadSound(*settings.intro_tune);
    if (settings.song) greeting.song = LoadSound(*settings.song);

    std::stable_sort(problems_.begin(), problems_.end(), [](const auto& a, const auto& b) {
      return a.first.line != b.first.line ? a.first.line < b.first.line
                                          : a.first.column < b.first.column;
    });
    for (auto& [place, line] : problems_) out_.problems.push_back(std::move(line));
    if (out_.problems.empty()) out_.greeting = std::move(greeting);
    return std::move(out_);
  }

 private:
  void Add(TextPlace place, std::string text) {
    problems_.emplace_back(place, Located(label_, place, text));
  }

  void Add(const NamedFile& file, const std::string& phrase) {
    Add(file.place, file.key + " \"" + file.path + "\" " + phrase);
  }

  // The file's bytes, read once however often the greeting names it; null after a problem.
  const std::vector<uint8_t>* Bytes(const NamedFile& file) {
    const std::string name = PackedFileName(file.path);
    auto found = read_.find(name);
    if (found == read_.end()) {
      const uint64_t overhead = kEntryOverhead + name.size();
      const uint64_t room =
          used_ + overhead < kMaxPayloadBytes ? kMaxPayloadBytes - used_ - overhead : 0;
      FileRead read = source_(file.path, room);
      if (read.problem.empty()) {
        used_ += overhead + read.bytes.size();
        if (carry_) {
          carried_at_[name] = out_.carried.size();
          out_.carried.push_back({name, read.bytes});
        }
      } else if (read.too_large) {
        read.problem =
            "brings the greeting and its files to more than 256 MiB, more than a "
            "greeting may carry";
      }
      found = read_.emplace(name, std::move(read)).first;
    }
    if (!found->second.problem.empty()) {
      Add(file, found->second.problem);
      return nullptr;
    }
    return &found->second.bytes;
  }

  std::optional<GreetingPicture> LoadPicture(const NamedFile& file) {
    const std::vector<uint8_t>* bytes = Bytes(file);
    if (!bytes) return std::nullopt;
    const auto length = static_cast<int64_t>(bytes->size());
    const ClaimedPictureSize claimed = ReadClaimedPictureSize(bytes->data(), length);
    if (claimed.known && OverPixelLimit(claimed.width, claimed.height)) {
      Add(file, TooLarge(claimed.width, claimed.height));
      return std::nullopt;
    }
    const auto kind = static_cast<PictureKind>(DetectPictureFormat(bytes->data(), length));
    if (kind == PictureKind::kNone) {
      Add(file, "is not a GIF, BMP, PNG, JPEG, PCX or ICO picture");
      return std::nullopt;
    }
    std::unique_ptr<Picture> picture = DecodePictureBytes(bytes->data(), length);
    if (!picture) {
      Add(file, std::string("is a damaged or unsupported ") + PictureKindName(kind) + " picture");
      return std::nullopt;
    }
    if (OverPixelLimit(picture->width, picture->height)) {
      Add(file, TooLarge(picture->width, picture->height));
      return std::nullopt;
    }
    GreetingPicture out;
    out.name = file.path;
    out.bytes = CopyToByteBlock(bytes->data(), length);
    if (!out.bytes) {
      Add(file, "is too large to keep in memory");
      return std::nullopt;
    }
    out.kind = picture->kind;
    out.width = picture->width;
    out.height = picture->height;
    return out;
  }

  std::optional<GreetingSound> LoadSound(const NamedFile& file) {
    const std::vector<uint8_t>* bytes = Bytes(file);
    if (!bytes) return std::nullopt;
    DecodedSound decoded = DecodeSound(bytes->data(), bytes->size());
    if (decoded.ok() && decoded.source == SoundSource::kMidi) {
      const std::string problem = MidiPlaybackProblem();
      if (!problem.empty()) decoded.problem = "is a MIDI file; " + problem;
    }
    if (!decoded.ok()) {
      Add(file, decoded.problem);
      return std::nullopt;
    }
    if (carry_ && decoded.source != SoundSource::kWave && !CarryAsWave(file, decoded)) {
      return std::nullopt;
    }
    GreetingSound out;
    out.name = file.path;
    out.bytes = CopyToByteBlock(decoded.bytes.data(), static_cast<int64_t>(decoded.bytes.size()));
    if (!out.bytes) {
      Add(file, "is too large to keep in memory");
      return std::nullopt;
    }
    out.source = decoded.source;
    out.sample_rate = decoded.sample_rate;
    out.channels = decoded.channels;
    out.frames = decoded.frames;
    out.midi_tracks = decoded.midi_tracks;
    out.file_size = bytes->size();
    return out;
  }

  // A packed copy carries every sound as the samples it plays (stored
  // compactly), so playing it needs neither the sound-file library nor the
  // synthesiser.
  bool CarryAsWave(const NamedFile& file, const DecodedSound& decoded) {
    std::vector<uint8_t> wave = decoded.bytes;
    if (decoded.source == SoundSource::kMidi) {
      DecodedSound rendered = RenderMidi(decoded.bytes.data(), decoded.bytes.size());
      if (!rendered.ok()) {
        Add(file, rendered.problem);
        return false;
      }
      wave = std::move(rendered.bytes);
    }
    std::vector<uint8_t> packed = PackSound(wave);
    if (packed.empty()) {
      Add(file, "cannot be packed");
      return false;
    }
    out_.carried[carried_at_.at(PackedFileName(file.path))].bytes = std::move(packed);
    return true;
  }

  std::string label_;
  FileSource source_;
  bool carry_ = false;
  GreetingLoad out_;
  std::vector<std::pair<TextPlace, std::string>> problems_;
  std::map<std::string, FileRead> read_;
  std::map<std::string, size_t> carried_at_;  // each carried file's place in out_.carried
  uint64_t used_ = 0;
};

}  // namespace

std::string PackedFileName(const std::string& path) {
  return kPackedFilePrefix + std::filesystem::path(path).lexically_normal().generic_string();
}

GreetingLoad LoadGreetingFile(const std::string& path, bool carry) {
  FileRead text = ReadFile(path, kMaxGreetingFileBytes);
  if (!text.problem.empty()) {
    if (text.too_large) {
      text.problem = "is larger than 1 MiB; a greeting file holds only a few settings";
    }
    GreetingLoad out;
    out.problems.push_back(path + ": " + text.problem);
    return out;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  Loader loader(
      path,
      [folder](const std::string& name, uint64_t limit) {
        return ReadFile((folder / name).string(), limit);
      },
      carry);
  return loader.Load(std::move(text.bytes));
}

GreetingLoad LoadGreetingFromPayload(const Payload& payload, const std::string& label) {
  const PayloadEntry* text = payload.Find(kPackedGreetingName);
  if (!text) {
    GreetingLoad out;
    out.problems.push_back(label + ": the packed data holds no greeting");
    return out;
  }
  Loader loader(
      label,
      [&payload](const std::string& name, uint64_t limit) {
        FileRead out;
        const PayloadEntry* entry = payload.Find(PackedFileName(name));
        if (!entry) {
          out.problem = "is not in the packed greeting";
        } else if (entry->bytes.size() > limit) {
          out.problem = "is too large";
          out.too_large = true;
        } else if (LooksLikePackedSound(entry->bytes.data(), entry->bytes.size())) {
          out.bytes = UnpackSound(entry->bytes.data(), entry->bytes.size(), out.problem);
        } else {
          out.bytes = entry->bytes;
        }
        return out;
      },
      false);
  return loader.Load(text->bytes);
}

}  // namespace gs
