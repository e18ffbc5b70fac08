# CARTAVO_FUZZ_TARGETS: the names of the fuzz targets, the first word of each line of
# targets.txt.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets.txt CARTAVO_FUZZ_LINES)
set(CARTAVO_FUZZ_TARGETS "")
foreach(line IN LISTS CARTAVO_FUZZ_LINES)
  string(REGEX REPLACE " .*" "" name "${line}")
  list(APPEND CARTAVO_FUZZ_TARGETS ${name})
endforeach()
