# 64-bit ARM (arm64), little-endian; run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MEDIA_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
