# SPDX-License-Identifier: MIT
cmake_policy(SET CMP0007 NEW)
# Compares the dynamic symbols that the library defines with the list of its
# API (C names plain, C++ names demangled).
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "[^\n]* [A-Za-z] ([^\n]*)" "\\1" names "${symbols}")
string(REPLACE "\n" ";" names "${names}")
list(FILTER names EXCLUDE REGEX "^$")
# AddressSanitizer adds an ODR marker for every exported variable.
list(FILTER names EXCLUDE REGEX "^__odr_asan")
list(SORT names)
list(REMOVE_DUPLICATES names)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT names STREQUAL expected)
  list(JOIN names "\n  " shown)
  message(FATAL_ERROR "exported symbols differ from the API:\n  ${shown}")
endif()
