// Shared libraries of our own loaded only when a job needs them: the image library brings about
// a hundred others with it, which a program that never looks at a picture should not load at
// every start. A module stays loaded until the program ends. Safe on any thread.
#pragma once

#include <filesystem>
#include <string>

namespace sortwell {

// The module at `path`, or null with the system's reason in `error`.
void* load_module(const std::filesystem::path& path, std::string& error);

// The address of the exported symbol `name` of a loaded module, or null.
void* module_symbol(void* module, const char* name);

// The file name a module called `name` has on this system ("libname.so", "name.dll", ...).
std::string module_file_name(const std::string& name);

}  // namespace sortwell
