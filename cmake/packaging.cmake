# Packages: a Debian package from a native build, a ZIP from the Windows build.
set(CPACK_PACKAGE_NAME media)
set(CPACK_PACKAGE_VENDOR "media developers")
set(CPACK_PACKAGE_CONTACT "media developers <media@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS media RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "media-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The manual page goes in compressed, as Debian keeps them.
  set(man_page ${CMAKE_CURRENT_BINARY_DIR}/media.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/media.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/media.1
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_page})
  install(TARGETS media RUNTIME DESTINATION bin)
  install(FILES ${man_page} DESTINATION share/man/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
