// Loading a greeting: its TOML text, then every picture and sound it names,
// from the disk (names relative to the greeting file's folder) or from the
// payload of a packed executable (names looked up in the payload). Problems
// come back as lines ready for stderr, one per problem, all of them at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "media/picture.h"
#include "greeting/payload_archive.h"
#include "greeting/greeting.h"

namespace gs {

// A picture may have at most this many pixels (16 Mpx, 4096 x 4096).
inline constexpr int64_t kMaxGreetingPicturePixels = int64_t{16} << 20;
// The greeting file itself is a few settings; anything larger is a mistake.
inline constexpr size_t kMaxGreetingFileBytes = size_t{1} << 20;

// Names inside a payload: the greeting text, and each file under kPackedFilePrefix
// followed by its name as the greeting writes it, lexically normalised.
inline constexpr const char* kPackedGreetingName = "greeting.toml";
inline constexpr const char* kPackedFilePrefix = "files/";

struct GreetingLoad {
  std::optional<Greeting> greeting;   // set when there are no problems
  std::vector<std::string> problems;  // "FILE:LINE:COLUMN: what is wrong", in file order
  // With `carry`: what packing this greeting takes along, the text and each
  // file's bytes as read. Any greeting that loads fits in a payload: the same
  // 256 MiB limit applies to both.
  std::vector<PayloadEntry> carried;
};

// `path` as the user gave it; it names the greeting in every problem line.
GreetingLoad LoadGreetingFile(const std::string& path, bool carry = false);

// `label` names the greeting in problem lines (e.g. the executable's path).
GreetingLoad LoadGreetingFromPayload(const Payload& payload, const std::string& label);

// A picture file from outside (e.g. a recording's background), read and
// checked within the limits a greeting's pictures keep; the reason follows
// the file's name.
Result<std::unique_ptr<Picture>> ReadPictureFile(const std::string& path);

// The payload name of a file the greeting names as `path`.
std::string PackedFileName(const std::string& path);

}  // namespace gs
