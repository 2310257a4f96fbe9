// Clearing the frame of a compiled kernel: its rounds run in a function of
// their own that calls nothing and returns frame_low(), and the kernel's
// entry passes that to wipe_frames_down_to() once they return. The depth
// is what the compiler laid out (it differs between compilers and options),
// read rather than assumed.
#pragma once

#include "crypto/runtime/buffer.h"

#include <stdint.h>

// frame_low: the stack pointer, read after every store to memory before it.
// In a function that calls nothing, the bottom of its frame, with at most
// the 128-byte red zone in use under it.
inline uintptr_t frame_low() noexcept
{
    uintptr_t sp;
    __asm__ __volatile__("mov %%rsp, %0" : "=r"(sp) : : "memory");
    return sp;
}

// wipe_frames_down_to: zeroes the stack from the caller's stack pointer down
// through the red zone under low, a frame_low() of a function it called.
// Inline, so frame_low() here reads the caller's stack pointer.
[[gnu::always_inline]] inline void wipe_frames_down_to(uintptr_t low) noexcept
{
    // stack_wipe starts under its return address and saved frame pointer;
    // 32 bytes for those, 128 for the red zone.
    stack_wipe(frame_low() - low + 128 + 32);
}
