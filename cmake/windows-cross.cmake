# Cross-compiling for Windows with the MinGW-w64 toolchain for MEDIA_MINGW_TRIPLE; the tests run under wine
# (with wine64 installed, `wine` runs 64-bit programs too).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model of this GCC lacks.
set(CMAKE_C_COMPILER ${MEDIA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MEDIA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MEDIA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MEDIA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL beyond the system's own: the C and C++ runtimes go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(WINE_PROGRAM NAMES wine wine64 wine-stable)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
