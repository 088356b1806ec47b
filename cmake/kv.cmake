# Helpers shared by every program directory.

include(GNUInstallDirs)

# The programs and their table live in a directory of their own, so that
# names such as `spiral` cannot collide with other packages' commands; bin/
# holds links to them under names prefixed with "kv-".
set(KV_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kv)

# A system's package keeps the table as a configuration file, in
# <sysconfdir>/kv-screen-suite/, where an edit survives an upgrade; the
# table beside the launcher is then a link to it, which the launcher
# follows.
option(KV_TABLE_IN_SYSCONFDIR
       "Install the table into the configuration directory, linked from beside the launcher" OFF)
set(KV_SYSCONF_TABLE ${CMAKE_INSTALL_SYSCONFDIR}/kv-screen-suite/KV_SHUT.TBL)

# bash-completion loads a command's file by its name, on demand; zsh reads
# the _kv-NAME files of every directory of its fpath.
set(KV_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Where the bash completions go, under the prefix unless absolute")
set(KV_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
    CACHE STRING "Where the zsh completions go, under the prefix unless absolute")

# The lists of the build, filled as the program directories are added and
# read by everything else (tests, pages, benchmark, pictures, default table):
#   KV_PROGRAMS          every installed program, with its page man/kv-NAME.6.in
#   KV_DISPLAY_PROGRAMS  the display programs, each with kv::NAME::run
# They are complete once kv_add_program_directories() has returned.

# kv_add_program_directories()
# Adds every top-level directory that holds a main.cpp: each is one program.
function(kv_add_program_directories)
  file(GLOB mains RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/main.cpp)
  list(SORT mains)
  foreach(main IN LISTS mains)
    get_filename_component(directory ${main} DIRECTORY)
    add_subdirectory(${PROJECT_SOURCE_DIR}/${directory} ${PROJECT_BINARY_DIR}/${directory})
  endforeach()
endfunction()

# kv_add_program(NAME SOURCES... [DISPLAY])
# Builds the program NAME from SOURCES on the terminal (kv_program, the toolkit's top)
# and installs it; the directory links the libraries of its logic itself.
# DISPLAY programs are listed in the default table and display_programs.h.
function(kv_add_program name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kv_program)
  kv_link_runtime_statically(${name})
  kv_install_program(${name})
  set_property(GLOBAL APPEND PROPERTY KV_PROGRAMS ${name})
  if(ARG_DISPLAY)
    set_property(GLOBAL APPEND PROPERTY KV_DISPLAY_PROGRAMS ${name})
  endif()
endfunction()

# The suite's warnings, for GCC and clang alike. The launcher prints some of
# its messages through formats kept in tables, which -Wformat-nonliteral
# would refuse.
set(KV_WARNINGS
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    -Wno-missing-field-initializers
    -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override -Wcast-qual
    -Wformat=2 -Wno-format-nonliteral -Wimplicit-fallthrough -Wdouble-promotion
    -Wmissing-declarations -Wredundant-decls -Wextra-semi -Wzero-as-null-pointer-constant
    -Wundef -Wvla -Wmismatched-tags)
# Those only GCC knows, or where clang's namesake asks for more.
set(KV_GCC_WARNINGS
    -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wcast-align=strict
    -Wformat-signedness -Wcatch-value=3 -Wredundant-tags -Wshift-overflow=2
    -Wstrict-null-sentinel -Wdeprecated-copy-dtor)

# kv_folder_root(LIBRARY FOLDER)
# Gives LIBRARY an include root that holds the source folder FOLDER (a
# path from the top of the tree, included as "FOLDER/file.h") and nothing
# else, so that what links LIBRARY finds its headers and no others.
function(kv_folder_root library folder)
  set(root ${PROJECT_BINARY_DIR}/folders/${library})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${library} PUBLIC ${root})
endfunction()

# kv_add_warnings(DIRECTORY)
# Gives every target compiled in DIRECTORY and the directories below it the
# suite's warnings, errors when KV_WERROR is on. The presets turn it on; a
# build from elsewhere (a packager's, with another compiler) may warn
# without failing.
function(kv_add_warnings directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${KV_WARNINGS})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE ${KV_GCC_WARNINGS})
      endif()
      set_property(TARGET ${target} PROPERTY COMPILE_WARNING_AS_ERROR ${KV_WERROR})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kv_add_warnings(${subdirectory})
  endforeach()
endfunction()

# kv_link_runtime_statically(TARGET)
# Links the C++ runtime (libstdc++, libgcc) into TARGET, leaving the C
# library shared, and drops shared libraries it does not call. Mapping the
# shared C++ runtime costs a program more resident memory than all of its
# own code and data; a program takes only a few of its objects. The C
# library stays shared so that tools that interpose it (libfaketime) keep
# working. The sanitizer build links its own runtime and keeps the default.
function(kv_link_runtime_statically target)
  if(NOT KV_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  endif()
endfunction()

# kv_add_display_program(NAME)
# A display program directory: the library kv_NAME from NAME.cpp, whose
# header NAME.h declares `int kv::NAME::run(Services&)`, the program from
# main.cpp (listed in the default table) and its unit test NAME_test.cpp.
# tests/ adds its end-to-end test tests/NAME_pty_test.cpp from the list.
function(kv_add_display_program name)
  add_library(kv_${name} STATIC ${name}.cpp)
  kv_folder_root(kv_${name} ${name})
  target_link_libraries(kv_${name} PUBLIC kv_console)
  kv_add_program(${name} SOURCES main.cpp DISPLAY)
  target_link_libraries(${name} PRIVATE kv_${name})
  kv_add_unit_test(${name}_test SOURCES ${name}_test.cpp LIBS kv_${name})
endfunction()

# kv_record_install_directories()
# Before anything is installed, notes the directories that the install will
# create (see cmake/record_directories.cmake), for `make uninstall`. Called
# before any other install rule, so that it runs first.
function(kv_record_install_directories)
  set(directories ${CMAKE_INSTALL_BINDIR} ${KV_PROGRAM_DIR} ${CMAKE_INSTALL_MANDIR}/man6
                  ${CMAKE_INSTALL_MANDIR}/man7
                  ${KV_BASH_COMPLETION_DIR} ${KV_ZSH_COMPLETION_DIR})
  if(KV_TABLE_IN_SYSCONFDIR)
    get_filename_component(sysconf_dir ${KV_SYSCONF_TABLE} DIRECTORY)
    list(APPEND directories ${sysconf_dir})
  endif()
  install(CODE "set(kv_install_directories \"${directories}\")
set(kv_directory_record \"${CMAKE_BINARY_DIR}/install_directories.txt\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/record_directories.cmake)
endfunction()

# kv_install_program(NAME)
# Installs the program NAME into the program directory and a relative link
# to it, bin/kv-NAME. The launcher follows its real location to find its
# table and its siblings, so starting it through the link works.
function(kv_install_program name)
  install(TARGETS ${name} RUNTIME DESTINATION ${KV_PROGRAM_DIR})
  if(IS_ABSOLUTE "${KV_PROGRAM_DIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    file(RELATIVE_PATH target ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kv/${name})
  else()
    # Both relative to the prefix: the link holds whatever prefix is chosen.
    file(RELATIVE_PATH target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KV_PROGRAM_DIR}/${name})
  endif()
  set(link ${CMAKE_BINARY_DIR}/install-links/kv-${name})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# kv_add_unit_test(NAME SOURCES... LIBS... [LOCK resource])
# A GoogleTest executable run by ctest, linked with the harness: the
# unit tests on the scripted host and the end-to-end tests on a
# pseudo-terminal alike, which find the built programs in KV_BIN_DIR.
# Tests given the same LOCK never run at the same time.
function(kv_add_unit_test name)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kv_harness GTest::gtest_main)
  set(properties ENVIRONMENT "KV_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()

# kv_add_display_program_table()
# The interface library kv_display_programs: every display program's
# library and the generated header display_programs.h, which lists them
# as kv::display_programs, { name, entry point } in the order of names.
function(kv_add_display_program_table)
  get_property(programs GLOBAL PROPERTY KV_DISPLAY_PROGRAMS)
  list(SORT programs)
  set(includes "")
  set(entries "")
  set(libraries "")
  foreach(program IN LISTS programs)
    string(APPEND includes "#include \"${program}/${program}.h\"\n")
    string(APPEND entries "    {\"${program}\", ${program}::run},\n")
    list(APPEND libraries kv_${program})
  endforeach()
  set(directory ${PROJECT_BINARY_DIR}/generated)
  file(CONFIGURE OUTPUT ${directory}/display_programs.h @ONLY CONTENT
"// The display programs of this build, one entry each, written by CMake
// from the list kept by kv_add_display_program (cmake/kv.cmake).
#pragma once

#include \"toolkit/services/services.h\"
@includes@
namespace kv {

struct DisplayProgram {
  const char* name;
  int (*run)(Services& io);
};

inline constexpr DisplayProgram display_programs[] = {
@entries@};

}  // namespace kv
")
  add_library(kv_display_programs INTERFACE)
  target_include_directories(kv_display_programs INTERFACE ${directory})
  target_link_libraries(kv_display_programs INTERFACE ${libraries})
endfunction()

# Writes the default KV_SHUT.TBL beside the programs: one display program a
# line. It is installed beside them, or with KV_TABLE_IN_SYSCONFDIR into
# the configuration directory (/etc for the prefix /usr, as GNU install
# directories have it) with an absolute link to it beside them.
function(kv_write_default_table)
  get_property(programs GLOBAL PROPERTY KV_DISPLAY_PROGRAMS)
  list(SORT programs)
  set(text "")
  foreach(program IN LISTS programs)
    string(APPEND text "${program}\n")
  endforeach()
  set(table ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KV_SHUT.TBL)
  file(GENERATE OUTPUT ${table} CONTENT "${text}")
  if(NOT KV_TABLE_IN_SYSCONFDIR)
    install(FILES ${table} DESTINATION ${KV_PROGRAM_DIR})
    return()
  endif()
  install(CODE "
include(\"${PROJECT_SOURCE_DIR}/cmake/install_paths.cmake\")
kv_installed_sysconf_path(\"${KV_SYSCONF_TABLE}\" kv_table)
kv_installed_path(\"${KV_PROGRAM_DIR}\" kv_program_dir)
get_filename_component(kv_table_dir \"\${kv_table}\" DIRECTORY)
file(INSTALL DESTINATION \"\${kv_table_dir}\" TYPE FILE FILES \"${table}\")
file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/table-link\")
file(CREATE_LINK \"\${kv_table}\" \"${CMAKE_BINARY_DIR}/table-link/KV_SHUT.TBL\" SYMBOLIC)
file(INSTALL DESTINATION \"\${kv_program_dir}\" TYPE FILE
     FILES \"${CMAKE_BINARY_DIR}/table-link/KV_SHUT.TBL\")")
endfunction()
