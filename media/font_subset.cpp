/*
 * Cuts a font down to a set of characters using HarfBuzz's subset functions, looked up at run
 * time. Load opens the library once and resolves four entry points, and it counts as loaded only
 * when all four are found. SubsetFont reads the file into a face, fills the subset input's
 * character set, cuts the face and copies the resulting bytes out. It releases every HarfBuzz
 * object it created on each path, and any failure gives an error message.
 */
#include "media/font_subset.h"

#include <dlfcn.h>
#include <hb.h>

#include "core/quoted.h"

namespace gs {
namespace {

// The few entry points of the subsetter, from its library.
struct Subsetter {
  bool loaded = false;
  void* (*input_create)() = nullptr;
  hb_set_t* (*unicode_set)(void*) = nullptr;
  hb_face_t* (*subset)(hb_face_t*, const void*) = nullptr;
  void (*input_destroy)(void*) = nullptr;
};

// The function-local static is initialised once, even with concurrent callers; a failed dlopen is
// remembered and never retried.
const Subsetter& Load() {
  static Subsetter s = [] {
    Subsetter out;
    // The handle is never closed, so the resolved pointers stay valid for the life of the program.
    void* library = dlopen("libharfbuzz-subset.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return out;
    out.input_create = reinterpret_cast<decltype(out.input_create)>(
        dlsym(library, "hb_subset_input_create_or_fail"));
    out.unicode_set =
        reinterpret_cast<decltype(out.unicode_set)>(dlsym(library, "hb_subset_input_unicode_set"));
    out.subset = reinterpret_cast<decltype(out.subset)>(dlsym(library, "hb_subset_or_fail"));
    out.input_destroy =
        reinterpret_cast<decltype(out.input_destroy)>(dlsym(library, "hb_subset_input_destroy"));
    out.loaded = out.input_create && out.unicode_set && out.subset && out.input_destroy;
    return out;
  }();
  return s;
}

}  // namespace

bool SubsetterAvailable() {
  return Load().loaded;
}

std::string SubsetterMissing() {
  return "packing the fonts needs HarfBuzz's subsetter, which is not installed "
         "(Debian: apt install libharfbuzz-subset0)";
}

Result<std::vector<uint8_t>> SubsetFont(const std::string& file, int index,
                                        const std::set<char32_t>& characters) {
  const Subsetter& s = Load();
  if (!s.loaded) return Fail(SubsetterMissing());
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
  if (!blob) return Fail("cannot read the font " + Quoted(file));
  // The face holds its own reference to the blob, so the blob can be released at once.
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  // Creation may fail; then out stays empty and the call fails below.
  void* input = s.input_create();
  std::vector<uint8_t> out;
  if (input) {
    hb_set_t* unicodes = s.unicode_set(input);
    for (char32_t c : characters) hb_set_add(unicodes, c);
    // The subset function returns null when it cannot cut the face.
    if (hb_face_t* cut = s.subset(face, input)) {
      hb_blob_t* bytes = hb_face_reference_blob(cut);
      unsigned length = 0;
      const char* data = hb_blob_get_data(bytes, &length);
      // Copied out because the blob is released right after.
      out.assign(reinterpret_cast<const uint8_t*>(data),
                 reinterpret_cast<const uint8_t*>(data) + length);
      hb_blob_destroy(bytes);
      hb_face_destroy(cut);
    }
    s.input_destroy(input);
  }
  hb_face_destroy(face);
  // Every failure after the file was read ends here with one message.
  if (out.empty()) return Fail("cannot cut down the font " + Quoted(file));
  return out;
}

}  // namespace gs
