# 32-bit ARM with hardware floating point (armhf, ARMv7), little-endian, 32-bit words and pointers; run under
# qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(MEDIA_CROSS_TRIPLE arm-linux-gnueabihf)
set(MEDIA_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
