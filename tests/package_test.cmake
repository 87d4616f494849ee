# Builds the package, unpacks it into a fresh folder and runs the dialogue from what it holds.
#   cmake -D BUILD_DIR=... -D GENERATOR=DEB|ZIP -D PROGRAM=usr/bin/media [-D EMULATOR=wine] -P package_test.cmake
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
execute_process(COMMAND ${EMULATOR} ${work}/unpacked/${PROGRAM}
                INPUT_FILE ${work}/input.txt
                OUTPUT_VARIABLE output
                RESULT_VARIABLE status)
set(wanted "n=nr=nr=nr=nr=nr=Media aritmetica=11")
if(NOT status EQUAL 0 OR NOT output STREQUAL wanted)
  message(FATAL_ERROR "the packaged program said \"${output}\" (status ${status}), not \"${wanted}\"")
endif()
message(STATUS "${packages}: the unpacked program answers the dialogue")
