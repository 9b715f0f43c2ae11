# Cross build for Windows with Debian's mingw-w64 toolchain, for the target that the including
# toolchain file names in ZOMET_MINGW_ARCH (i686 or x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZOMET_MINGW_ARCH})
set(triple ${ZOMET_MINGW_ARCH}-w64-mingw32)
# The win32 thread model: Zomet uses no threads, and the posix model's runtime (winpthreads)
# imports GetTickCount64, which Windows XP lacks. Everything is linked statically.
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
