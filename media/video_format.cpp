/*
 * Picks a video format from an output name's last extension, compared in any case, and gives the
 * accepted extensions for messages.
 */
#include "media/video_format.h"

#include <cctype>

namespace gs {

std::optional<VideoFormat> VideoFormatFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name, so "out.d/video" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // ".mp4" alone names a hidden file, not a video called nothing.
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return std::nullopt;
  if (extension == ".mp4") return VideoFormat::kMp4;
  if (extension == ".webm") return VideoFormat::kWebm;
  if (extension == ".mkv") return VideoFormat::kMkv;
  return std::nullopt;
}

const char* AcceptedVideoExtensions() {
  return ".mp4, .webm or .mkv";
}

}  // namespace gs
