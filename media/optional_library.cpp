/*
 * Opens a library by soname at run time with dlopen and looks its symbols up with dlsym;
 * MissingLibraryText builds the message for a library that is absent.
 */
#include "media/optional_library.h"

#include <dlfcn.h>

namespace gs {

LibraryBinder::LibraryBinder(const char* soname)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), ok_(handle_ != nullptr) {}

void* LibraryBinder::Find(const char* symbol) const {
  return handle_ ? dlsym(handle_, symbol) : nullptr;
}

std::string MissingLibraryText(const std::string& need, const OptionalLibrary& library) {
  return need + " needs " + library.name + ", which is not installed (Debian: apt install " +
         library.package + ")";
}

}  // namespace gs
