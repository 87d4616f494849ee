# Cross-compiling for another Linux processor with Debian's cross toolchain for MEDIA_CROSS_TRIPLE; the
# programs and tests run under qemu-user, with the target's libraries from the cross toolchain's folder.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${MEDIA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MEDIA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${MEDIA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MEDIA_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(MEDIA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MEDIA_QEMU} -L /usr/${MEDIA_CROSS_TRIPLE})
endif()
