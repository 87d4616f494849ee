# Run by cpack on the staged install before it packs it: for the RPM, the licence where RPMs keep licences,
# in place of Debian's copyright file, and the changelog as plain text, as RPMs keep their documents.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(REMOVE ${root}/share/doc/media/copyright ${root}/share/doc/media/changelog.gz)
file(COPY_FILE ${CPACK_MEDIA_BINARY_DIR}/changelog ${root}/share/doc/media/changelog)
file(MAKE_DIRECTORY ${root}/share/licenses/media)
file(COPY_FILE ${CPACK_MEDIA_SOURCE_DIR}/LICENSE ${root}/share/licenses/media/LICENSE)
