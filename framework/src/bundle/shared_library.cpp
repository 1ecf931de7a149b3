#include "bundle/shared_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace cppmicroservices::detail {

void* loadLibrary(const std::string& location) {
  // Without a slash the loader would search its path instead of taking the file named.
  const std::string path = location.find('/') == std::string::npos ? "./" + location : location;
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* const reason = dlerror();
    throw std::runtime_error("cannot load " + location + ": " + (reason ? reason : "unknown error"));
  }
  return library;
}

void* findSymbol(void* library, const std::string& name) {
  return dlsym(library, name.c_str());
}

} // namespace cppmicroservices::detail
