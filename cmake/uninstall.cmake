# `make uninstall`: removes every file that `make install` put there, as the
# install manifest lists them, then the directories that install created
# and that are empty now. Directories that were there before stay.
#   cmake -DMANIFEST=build/install_manifest.txt -DPREFIX=/usr/local
#         [-DDESTDIR=...] -P cmake/uninstall.cmake
# PREFIX and DESTDIR must be those of the install (the manifest lists the
# files under the prefix, the directory record also names the DESTDIR):
# anything else is refused before a file is removed.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} does not exist: nothing was installed from this build")
endif()
get_filename_component(prefix "${PREFIX}" ABSOLUTE)
set(root "${DESTDIR}${prefix}")
set(refusal "give make uninstall the PREFIX and DESTDIR that make install was given. "
            "Nothing was removed.")

string(LENGTH "${prefix}/" prefix_length)
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  string(SUBSTRING "${file}" 0 ${prefix_length} start)
  if(NOT start STREQUAL "${prefix}/")
    message(FATAL_ERROR "${MANIFEST} lists ${file}, which is not under ${prefix}: " ${refusal})
  endif()
endforeach()
get_filename_component(build "${MANIFEST}" DIRECTORY)
set(record "${build}/install_directories.txt")
set(created "")
if(EXISTS "${record}")
  file(STRINGS "${record}" created)
  list(POP_FRONT created recorded_root)
  if(NOT recorded_root STREQUAL root)
    message(FATAL_ERROR "The install went to ${recorded_root}, not ${root}: " ${refusal})
  endif()
endif()

foreach(file IN LISTS files)
  if(EXISTS "${DESTDIR}${file}" OR IS_SYMLINK "${DESTDIR}${file}")
    message(STATUS "Removing: ${DESTDIR}${file}")
    file(REMOVE "${DESTDIR}${file}")
  endif()
endforeach()

# The directories the install created, deepest first; rmdir leaves any
# that still hold something.
list(SORT created ORDER DESCENDING)
foreach(directory IN LISTS created)
  if(IS_DIRECTORY "${directory}")
    execute_process(COMMAND rmdir -- "${directory}" RESULT_VARIABLE kept ERROR_QUIET)
    if(kept EQUAL 0)
      message(STATUS "Removing: ${directory}/")
    endif()
  endif()
endforeach()
file(REMOVE "${record}")
