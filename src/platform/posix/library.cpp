/*
 * Wraps the dynamic loader so that failures come back as text; error is left untouched on success.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace zk::platform {

void* load_library(const std::string& name, std::string& error) {
  // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
  // keeps the library's symbols from satisfying those of libraries loaded later.
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : name + ": cannot be loaded";
  }
  return library;
}

void* library_symbol(void* library, const char* symbol, std::string& error) {
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  // A symbol whose address is null counts as missing. dlerror was emptied before the lookup, so
  // its text cannot stem from an older failure.
  if (address == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : std::string(symbol) + ": not found";
  }
  return address;
}

}  // namespace zk::platform
