// libsndfile, opened on first use: only greetings with FLAC, Ogg Vorbis or MP3
// sounds need it.
#pragma once

#include <sndfile.h>

#include "media/optional_library.h"

namespace gs {

inline constexpr OptionalLibrary kSndFileLibrary = {"libsndfile.so.1", "libsndfile",
                                                    "libsndfile1"};

struct SndFileCalls {
  decltype(&sf_open_virtual) open_virtual;
  decltype(&sf_close) close;
  decltype(&sf_command) command;
  decltype(&sf_readf_float) readf_float;
  decltype(&sf_error) error;
  decltype(&sf_strerror) strerror;
};

// The library's calls, or null when it cannot be opened. Opened once, the
// first time this is called.
const SndFileCalls* SndFile();

// Binds the calls from the library `soname`; false when it or a call is missing.
bool BindSndFile(const char* soname, SndFileCalls* calls);

}  // namespace gs
