# Hardening of the shipped program, as Debian builds its own packages (dpkg-buildflags, hardening=+all):
# position-independent code, a strong stack protector, checked string and memory functions, read-only
# relocations bound at start and a stack that cannot be executed. media_hardening gives it; the benchmark's
# media_unhardened takes media_no_hardening instead, so that the two differ in nothing else.
include(CheckPIESupported)
check_pie_supported()

add_library(media_hardening INTERFACE)
add_library(media_no_hardening INTERFACE)
if(WIN32)
  # What MinGW's linker offers: a relocatable image and data that cannot be executed; for a 64-bit program
  # also an image placed anywhere in its address space, above 4 GiB too (high-entropy addresses, which a
  # 32-bit program has no room for).
  target_link_options(media_hardening INTERFACE LINKER:--dynamicbase LINKER:--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(media_hardening INTERFACE LINKER:--high-entropy-va)
  endif()
else()
  set_property(TARGET media_hardening PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
  # The checked functions need the optimiser: only in the optimised builds, never with the sanitizers.
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  target_compile_options(media_hardening INTERFACE -fstack-protector-strong -Wformat -Werror=format-security
                                                   $<${optimised}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  target_link_options(media_hardening INTERFACE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

  # Off even where the compiler has it on by default, as Debian's has position-independent code.
  set_property(TARGET media_no_hardening PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(media_no_hardening INTERFACE -fno-pie -fno-stack-protector -U_FORTIFY_SOURCE)
  target_link_options(media_no_hardening INTERFACE LINKER:-z,norelro LINKER:-z,lazy)
endif()
