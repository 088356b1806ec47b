# Writes one manual page from its source: every line ".so NAME" is replaced
# by the file NAME, looked up in man/ and then in the generated option
# documents, and @PROGRAM@, @PROJECT_VERSION@, @KV_TABLE_LAYOUT@,
# @KV_TABLE_SOURCE@ (the table one copies to make one's own),
# @KV_OWN_TABLE@ (the words of OWN_TABLE) and @KV_SEE_ALSO@ are filled in.
# The paths of the install stay as placeholders (@KV_BIN_DIR@ and the
# others) for install_pages.cmake. PROGRAM is "screen-suite" for the
# overview page.
# Run as cmake -DSOURCE= -DOUTPUT= -DPROGRAM= -DPROGRAMS= -DVERSION=
#   -DTABLE_LAYOUT= -DOWN_TABLE= -DSEARCH= -P assemble.cmake
cmake_minimum_required(VERSION 3.25)

# The overview first, then kv-launcher, then the other programs, each but
# this page's own.
string(REPLACE "," ";" programs "${PROGRAMS}")
set(see_also "")
if(NOT PROGRAM STREQUAL "screen-suite")
  set(see_also ".BR kv\\-screen\\-suite (7),\n")
endif()
foreach(other IN ITEMS launcher LISTS programs)
  if(NOT other STREQUAL PROGRAM AND NOT see_also MATCHES "kv\\\\-${other} ")
    string(APPEND see_also ".BR kv\\-${other} (6),\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" see_also "${see_also}")

if(TABLE_LAYOUT STREQUAL "sysconf")
  set(table_source "\\%@KV_SYSCONF_TABLE@")
else()
  set(table_source "\\%@KV_PROGRAM_DIR@/KV_SHUT.TBL")
endif()
file(READ "${OWN_TABLE}" own_table)
string(STRIP "${own_table}" own_table)
string(REPLACE "\\" "\\e" own_table "${own_table}")
string(REPLACE "-" "\\-" own_table "${own_table}")

function(fill text out)
  string(REPLACE "@KV_TABLE_SOURCE@" "${table_source}" text "${text}")
  string(REPLACE "@KV_OWN_TABLE@" "${own_table}" text "${text}")
  string(REPLACE "@PROGRAM@" "${PROGRAM}" text "${text}")
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "@KV_TABLE_LAYOUT@" "${TABLE_LAYOUT}" text "${text}")
  string(REPLACE "@KV_SEE_ALSO@" "${see_also}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE}" page)
fill("${page}" page)
string(REPLACE "," ";" search "${SEARCH}")
# Included files may include others; 100 inclusions is far beyond any page.
foreach(round RANGE 100)
  if(NOT page MATCHES "(^|\n)\\.so ([^\n]+)\n")
    break()
  endif()
  set(name "${CMAKE_MATCH_2}")
  set(found "")
  foreach(directory IN LISTS search)
    if(EXISTS "${directory}/${name}")
      set(found "${directory}/${name}")
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${SOURCE}: .so ${name}: no such file in ${SEARCH}")
  endif()
  file(READ "${found}" included)
  fill("${included}" included)
  string(REPLACE ".so ${name}\n" "${included}" page "${page}")
endforeach()
if(page MATCHES "(^|\n)\\.so ")
  message(FATAL_ERROR "${SOURCE}: inclusions go on without end")
endif()
file(WRITE "${OUTPUT}" "${page}")
