# cmake -DDIR=<dir> -P make_locales.cmake: the locales the locale tests
# run under, made with localedef into DIR (read through LOCPATH), so that
# the tests need none installed on the machine.
set(locales
  "en_US.ISO-8859-1|en_US|ISO-8859-1"
  "en_US.UTF-8|en_US|UTF-8"
  "ja_JP.UTF-8|ja_JP|UTF-8"
  "ja_JP.EUC-JP|ja_JP|EUC-JP")
file(MAKE_DIRECTORY ${DIR})
foreach(entry IN LISTS locales)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 charmap)
  # localedef exits with 1 for mere warnings: the locale made is what counts.
  execute_process(COMMAND localedef --no-archive -c -i ${source} -f ${charmap} ${DIR}/${name}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT EXISTS ${DIR}/${name}/LC_CTYPE)
    message(FATAL_ERROR "localedef could not make ${name} (status ${status}): ${errors}")
  endif()
endforeach()
file(TOUCH ${DIR}/made)
