# Read by cpack as it builds a package. Every time in the archives is that of the sources: the commit's,
# or where the sources are no git checkout, the latest changelog entry's; SOURCE_DATE_EPOCH, if set, wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  find_program(MEDIA_GIT git)
  if(MEDIA_GIT)
    execute_process(COMMAND ${MEDIA_GIT} -C ${CPACK_MEDIA_SOURCE_DIR} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    # Only the sources' own checkout: not one that happens to hold an unpacked copy of them.
    if(NOT failed AND top STREQUAL CPACK_MEDIA_SOURCE_DIR)
      execute_process(COMMAND ${MEDIA_GIT} -C ${CPACK_MEDIA_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(STRINGS ${CPACK_MEDIA_CHANGELOG} trailer REGEX "^ -- .*  ")
    list(GET trailer 0 trailer)
    string(REGEX REPLACE "^ -- .*  " "" date "${trailer}")
    execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
# A ZIP holds local times.
set(ENV{TZ} UTC)

if(CPACK_GENERATOR STREQUAL "DEB")
  # Without it the package would have no Depends, and say nothing.
  find_program(MEDIA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT MEDIA_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing (cmake/setup.sh package installs it)")
  endif()
  # For another architecture, it reads the Depends from that architecture's C library package.
  if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(COMMAND dpkg-query -W -f=\${db:Status-Abbrev} libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
                    OUTPUT_VARIABLE status ERROR_QUIET)
    if(NOT status STREQUAL "ii ")
      message(FATAL_ERROR "libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} is not installed, whose symbols "
                          "dpkg-shlibdeps reads (cmake/setup.sh arm64 installs libc6:arm64)")
    endif()
  endif()
endif()

if(CPACK_GENERATOR STREQUAL "RPM")
  find_program(MEDIA_RPMBUILD rpmbuild)
  if(NOT MEDIA_RPMBUILD)
    message(FATAL_ERROR "rpmbuild is missing (cmake/setup.sh rpm installs it)")
  endif()
endif()
