# Included by the install code: the full paths of the install, from the
# prefix `cmake --install` is given (CMAKE_INSTALL_PREFIX there), so that
# what names them (the table's link, the manual pages) names the prefix
# the suite really went to.

# kv_installed_path(PATH OUT): PATH under the prefix, unless absolute.
function(kv_installed_path path out)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# kv_installed_sysconf_path(PATH OUT): as kv_installed_path for a path in
# the configuration directory, which for the prefix /usr is /etc, as GNU
# install directories have it.
function(kv_installed_sysconf_path path out)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND NOT IS_ABSOLUTE "${path}")
    set(path "/${path}")
  endif()
  kv_installed_path("${path}" path)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
