// Libraries only some greetings need (the sound-file library for FLAC, Ogg
// Vorbis and MP3, the synthesiser for MIDI) are opened the first time one is
// needed instead of being linked, so the program starts and plays the
// standard show on a system that lacks them.
#pragma once

#include <string>

namespace gs {

struct OptionalLibrary {
  const char* soname;   // what is opened, e.g. "libsndfile.so.1"
  const char* name;     // what people call it, e.g. "libsndfile"
  const char* package;  // the Debian package that installs it
};

// Binds the functions of one library opened by its soname. The library stays
// open for the rest of the process.
class LibraryBinder {
 public:
  explicit LibraryBinder(const char* soname);

  // Looks `symbol` up; a missing one makes ok() false.
  template <class Function>
  void Bind(Function*& function, const char* symbol) {
    function = reinterpret_cast<Function*>(Find(symbol));
    if (!function) ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  void* Find(const char* symbol) const;

  void* handle_ = nullptr;
  bool ok_ = false;
};

// The calls of `library` bound by `bind` the first time this is called (for
// each Calls type), or null when the library or one of its calls is missing.
template <class Calls>
const Calls* BoundOnce(bool (*bind)(const char* soname, Calls* calls),
                       const OptionalLibrary& library) {
  static const Calls* const bound = [&] {
    static Calls calls{};
    return bind(library.soname, &calls) ? &calls : nullptr;
  }();
  return bound;
}

// "NEED needs NAME, which is not installed (Debian: apt install PACKAGE)".
std::string MissingLibraryText(const std::string& need, const OptionalLibrary& library);

}  // namespace gs
