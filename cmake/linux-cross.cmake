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

# The emulator is named for the processor unless the toolchain says otherwise (MEDIA_QEMU_NAME): i386's is
# qemu-i386, armhf's qemu-arm.
if(NOT DEFINED MEDIA_QEMU_NAME)
  set(MEDIA_QEMU_NAME qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(MEDIA_QEMU NAMES ${MEDIA_QEMU_NAME} ${MEDIA_QEMU_NAME}-static)
if(MEDIA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MEDIA_QEMU} -L /usr/${MEDIA_CROSS_TRIPLE})
endif()
