#include "platform/module.h"

#include <dlfcn.h>

namespace sortwell {

void* load_module(const std::filesystem::path& path, std::string& error) {
  // Its own symbols stay its own: nothing it brings replaces what the program has.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    error = why ? why : "cannot be loaded";
  }
  return module;
}

void* module_symbol(void* module, const char* name) {
  return ::dlsym(module, name);
}

std::string module_file_name(const std::string& name) {
#if defined(__APPLE__)
  return "lib" + name + ".dylib";
#else
  return "lib" + name + ".so";
#endif
}

}  // namespace sortwell
