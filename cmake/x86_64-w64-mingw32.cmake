# 64-bit Windows: every x86-64 kernel.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MEDIA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-cross.cmake)
