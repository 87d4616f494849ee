# IBM Z (s390x), big-endian: the byte order the rest of the targets do not have; run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MEDIA_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
