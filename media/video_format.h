// The video formats a recording can be written in, chosen by the output's
// extension: .mp4 (H.264 and AAC, the index at the front so it plays while
// it downloads), .webm (VP9 and Opus, for the web) and .mkv (H.264 and AAC
// in Matroska: the same streams as the .mp4, in the container that takes
// every codec).
#pragma once

#include <optional>
#include <string>

namespace gs {

enum class VideoFormat { kMp4, kWebm, kMkv };

// The format an output name asks for by its extension (in any case), or
// nothing for any other name.
std::optional<VideoFormat> VideoFormatFor(const std::string& path);

// The extensions taken, for messages: ".mp4, .webm or .mkv".
const char* AcceptedVideoExtensions();

}  // namespace gs
