// The greeting's files, read once each and checked the way the show will use
// them: pictures must decode within the size limit, sounds must be playable
// WAV or MIDI or decode to it.
#include "greeting/load.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "core/file.h"
#include "core/quoted.h"
#include "media/midi_synth.h"
#include "media/picture_size.h"
#include "media/sound_decode.h"
#include "greeting/packed_sound.h"
#include "greeting/toml.h"

namespace gs {
namespace {

// A file's bytes, or the phrase after its name ("cannot be read: ...").
using FileRead = Result<std::vector<uint8_t>>;

// The phrase for a file over the room left in the payload.
std::string OverPayloadLimit() {
  // Shifting by 20 turns the byte limit into whole MiB, rounded down: a limit of 268435456 bytes
  // reads as "256".
  return "brings the greeting and its files to more than " + std::to_string(kMaxPayloadBytes >> 20) +
         " MiB, more than a greeting may carry";
}

std::string Located(const std::string& label, TextPlace place, const std::string& text) {
  if (place.line == 0) return Quoted(label) + ": " + text;
  return Quoted(label) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
         text;
}

// Used both for the size a header claims and for the size the decoded picture really has, so the
// message reads the same for either.
std::string TooLarge(int64_t width, int64_t height) {
  return "is " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels; a picture may have at most " + std::to_string(kMaxGreetingPicturePixels) +
         " pixels (16 Mpx)";
}

// The test is strictly greater: 4096 x 4096 is exactly 16 << 20 = 16777216 pixels and passes,
// while 4097 x 4096 is refused.
bool OverPixelLimit(int64_t width, int64_t height) {
  return PixelCount(width, height) > kMaxGreetingPicturePixels;
}

// A name the greeting gives, read from the disk beside the greeting. It may
// climb out of the greeting's folder in so many words ("../pics/a.png": people
// keep pictures beside it), but a symbolic link on the way may not take it
// out of the folder the name itself reaches: a greeting someone was sent
// reads nothing of theirs that its text does not plainly name.
FileRead ReadBesideGreeting(const std::filesystem::path& folder, const std::string& name,
                            uint64_t limit) {
  namespace fs = std::filesystem;
  // Normalising first folds "a/../../x" into "../x", so only the ".." parts that are left at the
  // front count toward how far up the name reaches.
  const fs::path written = fs::path(name).lexically_normal();
  // A greeting given as a bare file name has an empty parent folder; "." stands in for it so that
  // canonical has an existing directory to resolve.
  fs::path reach = folder.empty() ? fs::path(".") : folder;
  // Each leading ".." raises the allowed reach by one level, and the first ordinary part ends the
  // climb: "../pics/a.png" beside folder "g" allows "g/..", while "pics/a.png" allows only "g".
  for (const fs::path& part : written) {
    if (part != "..") break;
    reach /= "..";
  }
  // The file is opened under the name as written, joined to the folder; the normalised form is
  // used only to measure the reach.
  const fs::path path = folder / name;
  std::error_code error;
  const fs::path real_reach = fs::canonical(reach, error);
  // canonical resolves every symbolic link. When the reach cannot be resolved, the file is not
  // resolved either and `error` stays set, so the containment test below is skipped.
  const fs::path real_file = error ? fs::path() : fs::canonical(path, error);
  // A name that cannot be resolved is read anyway, for the system's reason.
  if (!error) {
    // The real file must start with every element of the real reach. Reach /home/u/g and file
    // /home/u/g/pics/a.png pass; a link that resolves to /etc/x stops at "etc", and a file that
    // resolves to a parent of the reach also falls short of its end.
    const auto [ends, _] = std::mismatch(real_reach.begin(), real_reach.end(), real_file.begin(),
                                         real_file.end());
    if (ends != real_reach.end()) {
      return Fail("leads out of the greeting's folder through a symbolic link");
    }
  }
  // `limit` is the room left in the payload, so a file that is too large is reported as pushing
  // the whole greeting over the payload limit.
  return ReadWholeFile(path.string(), {limit, OverPayloadLimit()});
}

// The checks every picture from outside goes through: the size its header
// claims, its format, that it decodes, and its real size.
Result<std::unique_ptr<Picture>> CheckPicture(const uint8_t* bytes, int64_t length) {
  // The size the header claims is checked before any decoding is tried, so a picture claiming too
  // many pixels is refused without being decoded.
  const ClaimedPictureSize claimed = ReadClaimedPictureSize(bytes, length);
  if (claimed.known && OverPixelLimit(claimed.width, claimed.height)) {
    return Fail(TooLarge(claimed.width, claimed.height));
  }
  const auto kind = static_cast<PictureKind>(DetectPictureFormat(bytes, length));
  if (kind == PictureKind::kNone) return Fail("is not a GIF, BMP, PNG, JPEG, PCX or ICO picture");
  std::unique_ptr<Picture> picture = DecodePictureBytes(bytes, length);
  if (!picture) {
    return Fail(std::string("is a damaged or unsupported ") + PictureKindName(kind) + " picture");
  }
  // The decoded size is checked again because the header's size may be unknown (`claimed.known`
  // false) or may differ from what decoding produced.
  if (OverPixelLimit(picture->width, picture->height)) {
    return Fail(TooLarge(picture->width, picture->height));
  }
  return picture;
}

// Where the greeting's files come from.
using FileSource = std::function<FileRead(const std::string& path, uint64_t limit)>;

// Holds the state of one load: problems with their places, each file's read result keyed by
// payload name, and the running byte count of what a payload would hold. Load moves `out_` away,
// so each Loader serves a single Load call.
class Loader {
 public:
  Loader(std::string label, FileSource source, bool carry)
      : label_(std::move(label)), source_(std::move(source)), carry_(carry) {}

  GreetingLoad Load(std::vector<uint8_t> text_bytes) {
    // The text's own payload entry (header, name and text bytes) counts first, so each file gets
    // only the room left after it.
    used_ = kPayloadEntryHeaderSize + std::strlen(kPackedGreetingName) + text_bytes.size();
    const std::string_view text(reinterpret_cast<const char*>(text_bytes.data()),
                                text_bytes.size());
    GreetingText parsed = ReadGreetingText(text);
    // Parser problems join the same list as file problems, so the sort below interleaves them by
    // place.
    for (GreetingProblem& problem : parsed.problems) Add(problem.place, std::move(problem.text));
    // The text is carried first, ahead of any file, so the indexes that Bytes records in
    // `carried_at_` come after it.
    if (carry_) out_.carried.push_back({kPackedGreetingName, std::move(text_bytes)});

    const GreetingSettings& settings = parsed.settings;
    Greeting greeting;
    greeting.message = settings.message;
    greeting.message_characters = settings.message_characters;
    greeting.marks = settings.marks;
    greeting.closing_seconds = settings.closing_seconds;
    greeting.text_colour = settings.text_colour;
    for (const NamedFile& card : settings.cards) {
      // A card that fails is left out and its problem recorded; because any problem withholds the
      // whole greeting, a short list of cards never reaches the show.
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
    // The greeting is returned only when there are no problems at all, whether from the text or
    // from any file.
    if (out_.problems.empty()) out_.greeting = std::move(greeting);
    // Moving `out_` empties the loader's result, which is why Load must not be called a second
    // time.
    return std::move(out_);
  }

 private:
  void Add(TextPlace place, std::string text) {
    problems_.emplace_back(place, Located(label_, place, text));
  }

  // The setting's key, the quoted name and then the phrase, so each file problem says which
  // setting named which file.
  void Add(const NamedFile& file, const std::string& phrase) {
    Add(file.place, file.key + " \"" + Quoted(file.path) + "\" " + phrase);
  }

  // The file's bytes, read once however often the greeting names it; null after a problem.
  const std::vector<uint8_t>* Bytes(const NamedFile& file) {
    // Keying by the payload name makes "a.png" and "./a.png" one entry, read once.
    const std::string name = PackedFileName(file.path);
    auto found = read_.find(name);
    // Checked only when the name is first seen; the cached failure then reports again at every
    // place that names it.
    if (found == read_.end() && std::filesystem::path(file.path).has_root_path()) {
      // Absolute names would make a greeting read whatever it likes on the
      // receiver's disk, and --pack carry it.
      found = read_.emplace(name, Fail("is an absolute name; a greeting names its files "
                                       "relative to its own folder")).first;
    }
    if (found == read_.end()) {
      // When `used_` plus this entry's overhead already reaches the limit, the room is 0 instead
      // of an unsigned wrap-around. With 250 MiB used and 40 bytes of overhead, the room is 6 MiB
      // less 40 bytes.
      const uint64_t overhead = kPayloadEntryHeaderSize + name.size();
      const uint64_t room =
          used_ + overhead < kMaxPayloadBytes ? kMaxPayloadBytes - used_ - overhead : 0;
      FileRead read = source_(file.path, room);
      if (read) {
        // Only successful reads count toward `used_`, and each file only once, because later
        // namings find the cached result.
        used_ += overhead + read->size();
        if (carry_) {
          // Records where the raw bytes sit so that CarryAsWave can later replace them with the
          // packed sound.
          carried_at_[name] = out_.carried.size();
          // The bytes are copied here because `read` itself is then moved into the cache.
          out_.carried.push_back({name, *read});
        }
      }
      // Failures are cached too, so a file named twice is read once but its problem is reported at
      // each place.
      found = read_.emplace(name, std::move(read)).first;
    }
    if (!found->second) {
      Add(file, found->second.reason());
      return nullptr;
    }
    // std::map keeps its nodes in place, so this pointer stays valid while later files are added
    // to `read_`.
    return &*found->second;
  }

  std::optional<GreetingPicture> LoadPicture(const NamedFile& file) {
    const std::vector<uint8_t>* bytes = Bytes(file);
    if (!bytes) return std::nullopt;
    const auto length = static_cast<int64_t>(bytes->size());
    Result<std::unique_ptr<Picture>> checked = CheckPicture(bytes->data(), length);
    if (!checked) {
      Add(file, checked.reason());
      return std::nullopt;
    }
    const Picture* picture = checked->get();
    GreetingPicture out;
    out.name = file.path;
    // The file's own bytes are kept, not the decoded pixels; the decoded picture is used only for
    // its kind and size and is released on return.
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
    Result<DecodedSound> decoded = DecodeSound(bytes->data(), bytes->size());
    // A MIDI file decodes fine but must also be playable here; an empty problem text means the
    // synthesiser is ready.
    if (decoded && decoded->source == SoundSource::kMidi) {
      if (const std::string problem = MidiPlaybackProblem(); !problem.empty())
        decoded = Fail("is a MIDI file; " + problem);
    }
    if (!decoded) {
      Add(file, decoded.reason());
      return std::nullopt;
    }
    // When carrying, any sound that is not already WAV (MIDI, or a format that was decoded) has
    // its carried entry replaced by packed samples. A failure has already recorded its problem.
    if (carry_ && decoded->source != SoundSource::kWave && !CarryAsWave(file, *decoded)) {
      return std::nullopt;
    }
    GreetingSound out;
    out.name = file.path;
    // Playback keeps the decoded WAV or MIDI bytes, while `file_size` below records the size of
    // the file as named.
    out.bytes = CopyToByteBlock(decoded->bytes.data(), static_cast<int64_t>(decoded->bytes.size()));
    if (!out.bytes) {
      Add(file, "is too large to keep in memory");
      return std::nullopt;
    }
    out.source = decoded->source;
    out.sample_rate = decoded->sample_rate;
    out.channels = decoded->channels;
    out.frames = decoded->frames;
    out.midi_tracks = decoded->midi_tracks;
    out.file_size = bytes->size();
    return out;
  }

  // A packed copy carries every sound as the samples it plays (stored
  // compactly), so playing it needs neither the sound-file library nor the
  // synthesiser.
  bool CarryAsWave(const NamedFile& file, const DecodedSound& decoded) {
    // For anything other than MIDI the decoded bytes are already WAV and are packed as they are.
    std::vector<uint8_t> wave = decoded.bytes;
    if (decoded.source == SoundSource::kMidi) {
      Result<DecodedSound> rendered = RenderMidi(decoded.bytes.data(), decoded.bytes.size());
      if (!rendered) {
        Add(file, rendered.reason());
        return false;
      }
      wave = std::move(rendered->bytes);
    }
    std::vector<uint8_t> packed = PackSound(wave);
    if (packed.empty()) {
      Add(file, "cannot be packed");
      return false;
    }
    // The index exists because Bytes succeeded with `carry_` set; it overwrites the raw file bytes
    // that Bytes stored there.
    out_.carried[carried_at_.at(PackedFileName(file.path))].bytes = std::move(packed);
    return true;
  }

  std::string label_;
  FileSource source_;
  bool carry_ = false;
  GreetingLoad out_;
  // Each problem keeps its place beside the finished line only so that Load can sort by it.
  std::vector<std::pair<TextPlace, std::string>> problems_;
  std::map<std::string, FileRead> read_;
  std::map<std::string, size_t> carried_at_;  // each carried file's place in out_.carried
  // Bytes the payload would hold so far: entry headers, names and contents.
  uint64_t used_ = 0;
};

}  // namespace

// Uses the same byte and pixel limits as a greeting's pictures but, unlike a greeting's files, is
// not held to any folder. A failure to read is passed on unchanged.
Result<std::unique_ptr<Picture>> ReadPictureFile(const std::string& path) {
  const FileRead bytes = ReadWholeFile(
      path, {kMaxPayloadBytes, "is larger than " + std::to_string(kMaxPayloadBytes >> 20) +
                                   " MiB, more than a picture may be"});
  if (!bytes) return bytes.failure();
  return CheckPicture(bytes->data(), static_cast<int64_t>(bytes->size()));
}

std::string PackedFileName(const std::string& path) {
  // Normalised and written with "/" separators, so "pics/../a.png" and "./a.png" both become
  // "files/a.png".
  return kPackedFilePrefix + std::filesystem::path(path).lexically_normal().generic_string();
}

GreetingLoad LoadGreetingFile(const std::string& path, bool carry) {
  WholeFileRead options;
  options.limit = kMaxGreetingFileBytes;
  options.too_large = "is larger than " + std::to_string(kMaxGreetingFileBytes >> 20) +
                      " MiB; a greeting file holds only a few settings";
  // The text is limited to kMaxGreetingFileBytes (1 << 20, reported as "1 MiB"); when it cannot be
  // read, no file it names is looked at.
  FileRead text = ReadWholeFile(path, options);
  if (!text) {
    GreetingLoad out;
    out.problems.push_back(Quoted(path) + ": " + text.reason());
    return out;
  }
  // For "g.toml" the parent path is empty; ReadBesideGreeting then reads relative to ".".
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  Loader loader(
      path,
      [folder](const std::string& name, uint64_t limit) {
        return ReadBesideGreeting(folder, name, limit);
      },
      carry);
  return loader.Load(std::move(*text));
}

GreetingLoad LoadGreetingFromPayload(const Payload& payload, const std::string& label) {
  const PayloadEntry* text = payload.Find(kPackedGreetingName);
  // The packed text is held to the same limit as a greeting file on disk.
  if (!text || text->bytes.size() > kMaxGreetingFileBytes) {
    GreetingLoad out;
    out.problems.push_back(Quoted(label) + (text ? ": the packed greeting is larger than " +
                                                       std::to_string(kMaxGreetingFileBytes >> 20) +
                                                       " MiB; pack it again"
                                                 : ": the packed data holds no greeting"));
    return out;
  }
  Loader loader(
      label,
      [&payload](const std::string& name, uint64_t limit) -> FileRead {
        // Names are looked up the way packing stored them, so the greeting's own spelling of a
        // name finds its entry.
        const PayloadEntry* entry = payload.Find(PackedFileName(name));
        if (!entry) return Fail("is not in the packed greeting");
        if (entry->bytes.size() > limit) return Fail(OverPayloadLimit());
        // Sounds that were packed are unpacked back to WAV bytes before the loader decodes them
        // like any read file.
        if (LooksLikePackedSound(entry->bytes.data(), entry->bytes.size())) {
          Result<std::vector<uint8_t>> unpacked =
              UnpackSound(entry->bytes.data(), entry->bytes.size());
          if (!unpacked) return unpacked.failure();
          return std::move(*unpacked);
        }
        return entry->bytes;
      },
      false);
  // Load takes its bytes by value, so the payload's text is copied and the payload itself is left
  // untouched.
  return loader.Load(text->bytes);
}

}  // namespace gs
