# Builds the package, unpacks it into a fresh folder and runs the dialogue from what it holds; with
# HARDENING=ON, also checks that the program in it is hardened as Debian hardens its own.
# With CASES, a test program of the dialogue's case table, also runs the case table against the packaged
# program (as MEDIA_TEST_PROGRAM), both under EMULATOR (a command, its words separated by spaces).
#   cmake -D BUILD_DIR=... -D GENERATOR=DEB|RPM|ZIP -D PROGRAM=usr/bin/media [-D EMULATOR=wine]
#         [-D ARCHITECTURE=arm64] [-D CASES=dialogue_test]
#         [-D HARDENING=ON -D READELF=readelf | -D OBJDUMP=objdump] -P package_test.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
string(TOLOWER ${GENERATOR} kind)
set(work ${BUILD_DIR}/package-test-${kind})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/unpacked)

execute_process(COMMAND cpack -G ${GENERATOR} -B ${work}/out WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack failed")
endif()
file(GLOB packages ${work}/out/*.deb ${work}/out/*.rpm ${work}/out/*.zip)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${packages}")
endif()

if(GENERATOR STREQUAL "DEB")
  execute_process(COMMAND dpkg-deb -x ${packages} ${work}/unpacked RESULT_VARIABLE failed)
elseif(GENERATOR STREQUAL "RPM")
  execute_process(COMMAND rpm2cpio ${packages}
                  COMMAND cpio --extract --make-directories --no-absolute-filenames --quiet
                  WORKING_DIRECTORY ${work}/unpacked RESULT_VARIABLE failed)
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
execute_process(COMMAND ${bounded} ${emulator} ${work}/unpacked/${PROGRAM}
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
  if(ARCHITECTURE)
    execute_process(COMMAND dpkg-deb -f ${packages} Architecture OUTPUT_VARIABLE architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT architecture STREQUAL ARCHITECTURE)
      message(FATAL_ERROR "${packages} is for ${architecture}, not ${ARCHITECTURE}")
    endif()
  endif()
elseif(GENERATOR STREQUAL "RPM")
  # Named as RPMs are, NAME-VERSION-RELEASE.ARCH.rpm; its Requires read from the program; its licence marked
  # as one.
  execute_process(COMMAND rpm -qp --queryformat "%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm" ${packages}
                  OUTPUT_VARIABLE name COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(file_name ${packages} NAME)
  if(NOT file_name STREQUAL name)
    message(FATAL_ERROR "${packages} is not named as RPMs are: ${name}")
  endif()
  execute_process(COMMAND rpm -qp --requires ${packages} OUTPUT_VARIABLE requires COMMAND_ERROR_IS_FATAL ANY)
  if(NOT requires MATCHES "(^|\n)libc\\.so\\.6\\(")
    message(FATAL_ERROR "${packages} requires nothing of the C library:\n${requires}")
  endif()
  execute_process(COMMAND rpm -qp --licensefiles ${packages} OUTPUT_VARIABLE licences COMMAND_ERROR_IS_FATAL ANY)
  if(NOT licences STREQUAL "/usr/share/licenses/media/LICENSE\n")
    message(FATAL_ERROR "${packages} marks as its licence \"${licences}\", not /usr/share/licenses/media/LICENSE")
  endif()
endif()

if(CASES)
  # The case table's runner takes the program it is given: with one that is not there, it fails.
  set(ENV{MEDIA_TEST_LAUNCHER} "${EMULATOR}")
  set(ENV{MEDIA_TEST_PROGRAM} ${work}/no-such-program)
  execute_process(COMMAND ${emulator} ${CASES} --gtest_filter=Cases/Dialogue.FromFile/*
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0)
    message(FATAL_ERROR "${CASES} passed with no program: it does not run the one named in MEDIA_TEST_PROGRAM")
  endif()
  set(ENV{MEDIA_TEST_PROGRAM} ${work}/unpacked/${PROGRAM})
  execute_process(COMMAND ${emulator} ${CASES} --gtest_filter=Cases/Dialogue.* --gtest_brief=1
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(LENGTH "${output}" length)
    if(length GREATER 20000)
      math(EXPR from "${length} - 20000")
      string(SUBSTRING "${output}" ${from} -1 output)
    endif()
    message(FATAL_ERROR "the packaged program fails the case table (status ${status}):\n${output}")
  endif()
  string(REGEX MATCH "PASSED  \\] ([0-9]+) test" passed "${output}")
  message(STATUS "${packages}: the unpacked program answers the case table, ${CMAKE_MATCH_1} tests")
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
