# Cross-building for 64-bit Windows on Linux with Debian's mingw-w64 (its POSIX-threads
# flavour, which std::thread needs). The libraries we build for Windows are looked for in
# SORTWELL_WINDOWS_PREFIX (scripts/windows.sh makes it) and in the compiler's own root, never in
# the build machine's /usr. The programs and tests are linked statically, so each .exe runs on its
# own; ctest starts them through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Passed on to try_compile projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SORTWELL_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${SORTWELL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# scripts/wine_run.sh gives Wine the build folder's own prefix and quiet logs.
get_filename_component(_sortwell_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_sortwell_root}/scripts/wine_run.sh;--prefix;${CMAKE_BINARY_DIR}/wine")
