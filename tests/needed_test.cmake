# The program needs no shared library but the C library: not the C++ runtime, not libgcc's, which a 32-bit
# processor's compiler calls for operations on 64-bit words that it has no instruction for.
#   cmake -D READELF=readelf -D PROGRAM=path -P needed_test.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed: ${status}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]*)\\]$" "\\1" library "${entry}")
  list(APPEND needed ${library})
endforeach()
message(STATUS "${PROGRAM} needs: ${needed}")
# The C library's own dynamic loader may be named too, for what it holds of the C library (on ARM, the
# stack protector's guard).
set(others ${needed})
list(FILTER others EXCLUDE REGEX "^(libc\\.so\\.6|ld-linux[-a-z0-9_]*\\.so\\.[0-9]+)$")
if(NOT "libc.so.6" IN_LIST needed OR others)
  message(FATAL_ERROR "the program needs ${needed}, not the C library alone")
endif()
