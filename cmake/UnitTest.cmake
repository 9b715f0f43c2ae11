# zomet_unit_test(NAME SOURCES... [LIBS libs...])
# One GoogleTest program per unit. On Linux each case becomes a CTest test (in the aarch64 build
# listed and run under qemu, CMAKE_CROSSCOMPILING_EMULATOR); in a Windows build the program runs
# whole under Wine, one at a time.
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest's sources; build them with the cross compiler.
  if(NOT TARGET gtest_main)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    if(WIN32)
      # The win32 thread model's C++ library has no std::mutex: GoogleTest's port hook of ours,
      # found ahead of its own, supplies the one piece that needs it.
      foreach(lib gtest gtest_main gmock gmock_main)
        target_include_directories(${lib} BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/cmake/gtest-win32)
      endforeach()
    endif()
  endif()
  set(ZOMET_GTEST_LIBS gtest_main gtest gmock)
else()
  find_package(GTest REQUIRED)
  set(ZOMET_GTEST_LIBS GTest::gtest_main GTest::gtest GTest::gmock)
endif()
include(GoogleTest)

function(zomet_unit_test name)
  cmake_parse_arguments(arg "" "" "LIBS" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} ${ZOMET_GTEST_LIBS})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
    add_test(NAME ${name} COMMAND ${name})
    # One prefix for every unit test (cmake/wine-run makes it once, under a lock); they run side by side.
    set_tests_properties(${name} PROPERTIES LABELS "unit;wine" TIMEOUT 300)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
