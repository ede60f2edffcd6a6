/*
 * Loads, looks up and names modules on Windows through LoadLibraryExW and GetProcAddress, with
 * module handles passed around as void pointers.
 */
#include "platform/module.h"

#include <windows.h>

namespace sortwell {

void* load_module(const std::filesystem::path& path, std::string& error) {
  // Its own dependencies are looked for beside it first.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                        LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // The system's error number goes into the message text, and null is returned.
  if (!module) error = "cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

// A name "x" becomes "x.dll", with no "lib" prefix.
std::string module_file_name(const std::string& name) {
  return name + ".dll";
}

}  // namespace sortwell
