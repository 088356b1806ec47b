# Run by `cmake --install` before anything is copied: notes which of the
# directories the suite installs into do not exist yet, beside the install
# manifest, so that uninstalling can take away the ones the install made
# (once they are empty) and leave those that were there before.
# Set by the install code before it: kv_install_directories (relative to
# the prefix, or absolute) and kv_directory_record (the file to write).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(created "")
if(EXISTS "${kv_directory_record}")
  file(STRINGS "${kv_directory_record}" previous)
  list(POP_FRONT previous previous_root)
  if(previous_root STREQUAL root)
    set(created ${previous})  # installed again over an earlier install
  endif()
endif()
foreach(directory IN LISTS kv_install_directories)
  if(IS_ABSOLUTE "${directory}")
    set(path "$ENV{DESTDIR}${directory}")
  else()
    set(path "${root}/${directory}")
  endif()
  while(NOT IS_DIRECTORY "${path}")
    list(APPEND created "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
string(JOIN "\n" text "${root}" ${created})
file(WRITE "${kv_directory_record}" "${text}\n")
