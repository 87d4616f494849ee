// Included before anything else in each pinned program, built with MEDIA_PINNED_KERNEL the kernel it runs.
// The shipped program reaches the kernel it chooses through a pointer set at run time; a pinned one must reach
// its own the same way, through a pointer the optimiser cannot see through. Given the kernel as a constant, it
// would call it directly or inline it, and for scalar take the kernel's path out altogether: the count would be
// of another program.
#pragma once

namespace pinned {

template <typename T> T* opaque(T* pointer) noexcept
{
    __asm__("" : "+r"(pointer));
    return pointer;
}

} // namespace pinned

#define MEDIA_SCAN_PINNED (*::pinned::opaque(&MEDIA_PINNED_KERNEL))
