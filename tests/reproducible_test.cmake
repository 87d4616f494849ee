# Builds the package twice from the same sources, in two other folders of different depths, seconds apart
# and in another time zone, and requires the same bytes. Only what the package needs is built.
#   cmake -D SOURCE_DIR=... -D WORK=... -D GENERATOR=DEB|RPM|ZIP -D CMAKE_GENERATOR=... -D BUILD_TYPE=... -D CXX=...
#         [-D TOOLCHAIN=file] -D MAINTAINER=... -P reproducible_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(builds ${WORK}/one ${WORK}/two/in/a/deeper/folder)
set(packages "")
foreach(i 0 1)
  list(GET builds ${i} dir)
  if(i EQUAL 1)
    # Past the two seconds of a ZIP's times, and in a zone fourteen hours ahead (a POSIX zone, which needs
    # no time zone data).
    math(EXPR until "${first_done} + 2")
    string(TIMESTAMP now "%s")
    while(now LESS until)
      execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
      string(TIMESTAMP now "%s")
    endwhile()
    set(ENV{TZ} XYZ-14)
  endif()
  set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G ${CMAKE_GENERATOR} -D CMAKE_BUILD_TYPE=${BUILD_TYPE}
                -D CMAKE_CXX_COMPILER=${CXX} -D BUILD_TESTING=OFF -D MEDIA_BUILD_BENCH=OFF
                "-D MEDIA_MAINTAINER=${MAINTAINER}")
  if(TOOLCHAIN)
    list(APPEND configure -D CMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  execute_process(COMMAND ${configure} OUTPUT_QUIET RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target media --parallel 4 OUTPUT_QUIET
                    RESULT_VARIABLE failed)
  endif()
  if(NOT failed)
    execute_process(COMMAND cpack -G ${GENERATOR} -B ${dir}/out WORKING_DIRECTORY ${dir} OUTPUT_QUIET
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "building the package in ${dir} failed")
  endif()
  string(TIMESTAMP first_done "%s")
  file(GLOB package ${dir}/out/*.deb ${dir}/out/*.rpm ${dir}/out/*.zip)
  list(LENGTH package count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${dir}/out, found: ${package}")
  endif()
  list(APPEND packages ${package})
endforeach()

list(GET packages 0 one)
list(GET packages 1 two)
file(SHA256 ${one} sum_one)
file(SHA256 ${two} sum_two)
if(NOT sum_one STREQUAL sum_two)
  message(FATAL_ERROR "two builds of the same sources differ:\n  ${one}\n  ${two}")
endif()
message(STATUS "two builds, the same package: ${sum_one}")
file(REMOVE_RECURSE ${WORK})
