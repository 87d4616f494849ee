# Builds the package, unpacks it into a fresh folder and runs the dialogue from what it holds; with
# HARDENING=ON, also checks that the program in it is hardened as Debian hardens its own.
#   cmake -D BUILD_DIR=... -D GENERATOR=DEB|ZIP -D PROGRAM=usr/bin/media [-D EMULATOR=wine]
#         [-D HARDENING=ON -D READELF=readelf | -D OBJDUMP=objdump] -P package_test.cmake
cmake_minimum_required(VERSION 3.25)
set(work ${BUILD_DIR}/package-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/unpacked)

execute_process(COMMAND cpack -G ${GENERATOR} -B ${work}/out WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB packages ${work}/out/*.deb ${work}/out/*.zip)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${packages}")
endif()

if(GENERATOR STREQUAL "DEB")
  execute_process(COMMAND dpkg-deb -x ${packages} ${work}/unpacked RESULT_VARIABLE failed)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${packages} WORKING_DIRECTORY ${work}/unpacked
                  RESULT_VARIABLE failed)
endif()
if(failed)
  message(FATAL_ERROR "could not unpack ${packages}")
endif()
foreach(expected IN LISTS EXPECTED_FILES)
  if(NOT EXISTS ${work}/unpacked/${expected})
    message(FATAL_ERROR "${packages} holds no ${expected}")
  endif()
endforeach()

file(WRITE ${work}/input.txt "5 1 2 3 4 5")
# Into a file that may not grow past 1 MiB, within 120 s, and read back no further than a margin past what
# is wanted: a wrong program must make this fail, not fill the disk or the memory, or hang.
find_program(PRLIMIT prlimit)
set(bounded)
if(PRLIMIT)
  set(bounded ${PRLIMIT} --fsize=1048576 --)
endif()
execute_process(COMMAND ${bounded} ${EMULATOR} ${work}/unpacked/${PROGRAM}
                INPUT_FILE ${work}/input.txt
                OUTPUT_FILE ${work}/output.txt
                RESULT_VARIABLE status
                TIMEOUT 120)
file(READ ${work}/output.txt output LIMIT 4096)
set(wanted "n=nr=nr=nr=nr=nr=Media aritmetica=11")
if(NOT status EQUAL 0 OR NOT output STREQUAL wanted)
  message(FATAL_ERROR "the packaged program said \"${output}\" (status ${status}), not \"${wanted}\"")
endif()
message(STATUS "${packages}: the unpacked program answers the dialogue")

if(GENERATOR STREQUAL "DEB")
  execute_process(COMMAND dpkg-deb -f ${packages} Depends OUTPUT_VARIABLE depends)
  if(NOT depends MATCHES "(^|, )libc6( |,|$)")
    message(FATAL_ERROR "${packages} has no Depends on the C library: \"${depends}\" (dpkg-shlibdeps missing?)")
  endif()
endif()

if(NOT HARDENING)
  return()
endif()
set(program ${work}/unpacked/${PROGRAM})
function(require what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "the packaged program is not hardened: ${what}")
  endif()
endfunction()
if(GENERATOR STREQUAL "ZIP")
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  require("no relocatable image (--dynamicbase)" "${headers}" "\n[ \t]+DYNAMIC_BASE\n")
  require("data may be executed (--nxcompat)" "${headers}" "\n[ \t]+NX_COMPAT\n")
  message(STATUS "${packages}: the program in it is hardened")
  return()
endif()

execute_process(COMMAND ${READELF} -W --file-header --program-headers --dynamic --dyn-syms --section-headers
                        ${program} OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
require("not position-independent" "${elf}" "Type: +DYN \\(Position-Independent Executable")
require("no read-only relocations (-z relro)" "${elf}" "\n +GNU_RELRO ")
require("symbols bound lazily (-z now)" "${elf}" "\\(FLAGS\\) +BIND_NOW")
require("an executable stack" "${elf}" "\n +GNU_STACK( +0x[0-9a-f]+)+ RW +0x")
require("no stack protector" "${elf}" " __stack_chk_fail@")
if(elf MATCHES "\\.comment|\\.symtab")
  message(FATAL_ERROR "the packaged program still carries its symbols or the compilers' names")
endif()
# Where the compiler cannot see a buffer's size, the checked functions leave no mark in the program:
# what shows them is the command that compiled it.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(command "")
foreach(i RANGE ${last})
  string(JSON entry GET "${commands}" ${i} command)
  if(entry MATCHES " -o CMakeFiles/media\\.dir/main\\.cpp\\.o ")
    set(command "${entry}")
  endif()
endforeach()
if(command STREQUAL "")
  message(FATAL_ERROR "no command for the program's main.cpp in ${BUILD_DIR}/compile_commands.json")
endif()
require("no checked string and memory functions (-D_FORTIFY_SOURCE)" "${command}" " -D_FORTIFY_SOURCE=[23]( |$)")
require("not optimised, so no checked functions" "${command}" " -O[123s]( |$)")
message(STATUS "${packages}: the program in it is hardened")
