/*
 * Binds six libsndfile entry points by name into a SndFileCalls table; success shows only through
 * the binder's ok(). SndFile passes this binder with kSndFileLibrary to BoundOnce.
 */
#include "media/sndfile_library.h"

namespace gs {

bool BindSndFile(const char* soname, SndFileCalls* calls) {
  LibraryBinder library(soname);
  library.Bind(calls->open_virtual, "sf_open_virtual");
  library.Bind(calls->close, "sf_close");
  library.Bind(calls->command, "sf_command");
  library.Bind(calls->readf_float, "sf_readf_float");
  library.Bind(calls->error, "sf_error");
  library.Bind(calls->strerror, "sf_strerror");
  return library.ok();
}

const SndFileCalls* SndFile() {
  return BoundOnce(BindSndFile, kSndFileLibrary);
}

}  // namespace gs
