# Helpers shared by every program directory.

# kv_add_program(NAME SOURCES... [DISPLAY])
# Builds the program NAME from its library kv_NAME (which the directory
# defines) and main sources. DISPLAY programs are listed in the default table.
function(kv_add_program name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kv_terminal)
  if(ARG_DISPLAY)
    set_property(GLOBAL APPEND PROPERTY KV_DISPLAY_PROGRAMS ${name})
  endif()
endfunction()

# kv_add_unit_test(NAME SOURCES... LIBS...)
# A GoogleTest executable run by ctest; tests that run on the scripted host.
function(kv_add_unit_test name)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kv_test_support GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "KV_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endfunction()

# Writes the default KV_SHUT.TBL beside the programs: one display program a line.
function(kv_write_default_table)
  get_property(programs GLOBAL PROPERTY KV_DISPLAY_PROGRAMS)
  list(SORT programs)
  set(text "")
  foreach(program IN LISTS programs)
    string(APPEND text "${program}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KV_SHUT.TBL CONTENT "${text}")
endfunction()
