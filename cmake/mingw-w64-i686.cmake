# Cross build for Windows (i686) with Debian's mingw-w64 toolchain.
set(ZOMET_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
