# Run by `cmake --install`: writes each assembled page with the paths of
# this install filled in, as the prefix given to the install makes them
# (DESTDIR aside, which is not part of any path the suite sees), and
# installs it. Expects PAGES, BUILD_DIR, MANDIR, BINDIR, PROGRAM_DIR,
# BASH_COMPLETION_DIR, ZSH_COMPLETION_DIR, SYSCONF_TABLE.

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/install_paths.cmake)

# A path as roff shows it as it stands: backslashes and dashes escaped.
function(roff_path directory out)
  string(REPLACE "\\" "\\e" directory "${directory}")
  string(REPLACE "-" "\\-" directory "${directory}")
  set(${out} "${directory}" PARENT_SCOPE)
endfunction()

foreach(name IN ITEMS BINDIR PROGRAM_DIR BASH_COMPLETION_DIR ZSH_COMPLETION_DIR)
  kv_installed_path("${${name}}" path)
  roff_path("${path}" roff_${name})
endforeach()
kv_installed_sysconf_path("${SYSCONF_TABLE}" path)
roff_path("${path}" roff_SYSCONF_TABLE)
kv_installed_path("${MANDIR}" MANDIR)

file(MAKE_DIRECTORY "${BUILD_DIR}/installed")
foreach(page IN LISTS PAGES)
  file(READ "${page}" text)
  string(REPLACE "@KV_BIN_DIR@" "${roff_BINDIR}" text "${text}")
  string(REPLACE "@KV_PROGRAM_DIR@" "${roff_PROGRAM_DIR}" text "${text}")
  string(REPLACE "@KV_BASH_COMPLETION_DIR@" "${roff_BASH_COMPLETION_DIR}" text "${text}")
  string(REPLACE "@KV_ZSH_COMPLETION_DIR@" "${roff_ZSH_COMPLETION_DIR}" text "${text}")
  string(REPLACE "@KV_SYSCONF_TABLE@" "${roff_SYSCONF_TABLE}" text "${text}")
  if(text MATCHES "@KV_[A-Z_]+@")
    message(FATAL_ERROR "${page}: ${CMAKE_MATCH_0} is not a path of the install")
  endif()
  get_filename_component(name "${page}" NAME)
  file(WRITE "${BUILD_DIR}/installed/${name}" "${text}")
  # Each page into the directory of its section, the extension of its name.
  string(REGEX REPLACE ".*\\." "" section "${name}")
  file(INSTALL DESTINATION "${MANDIR}/man${section}" TYPE FILE FILES
       "${BUILD_DIR}/installed/${name}")
endforeach()
