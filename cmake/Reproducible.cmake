# Every program is the same bytes from the same commit, whatever folder it is built in and
# whenever (tests/reproducible/rebuild-test checks the shipped ones; docs/releases.md).
#
# No build paths: the compilers write the source folder as `.` and the build folder as `build`
# into debug information, __FILE__ and every path a generated source brings along.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.;-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>"
  # No build time: a use of __DATE__, __TIME__ or __TIMESTAMP__ is a warning (an error in CI).
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wdate-time>")
# No link time: a PE header's time stamp is left 0 (the linker would write the time of the link).
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
# Deterministic archives (D: no dates, owners or modes of the members), whatever the default of
# the archiver a distribution builds.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
