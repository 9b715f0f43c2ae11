# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain. The programs and
# tests it builds run on this machine under qemu-aarch64-static, as the test emulator: qemu
# runs them itself, so no binfmt_misc registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++ REQUIRED)
find_program(ZOMET_QEMU_AARCH64 NAMES qemu-aarch64-static REQUIRED)
# -L: where a program that is not static would find its loader and libraries (the unit tests).
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOMET_QEMU_AARCH64} -L /usr/${triple})
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
