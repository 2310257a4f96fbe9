// Searching dead stack for secrets: the stack below the caller is cleared,
// the code under test runs there, and its dead frames are searched for
// 16-byte pieces of what it computed.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace tarn_test {

constexpr size_t stack_span = 64 * 1024;
// For code whose frames reach deeper (the RSA exponentiations keep 160 KiB
// of tables on the stack).
constexpr size_t deep_stack_span = 512 * 1024;

template <size_t Span = stack_span>
[[gnu::noinline]] inline void clear_stack()
{
    uint8_t area[Span];
    memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
}

// Runs f at least 1 KiB below the caller's frame, out of reach of the
// search's own frame.
[[gnu::noinline]] inline void run_below(void (*f)())
{
    uint8_t gap[1024];
    asm volatile("" : : "r"(gap) : "memory");
    f();
    asm volatile("" : : "r"(gap) : "memory");
}

// Which needle (1-based) has its first 16 bytes in the stack below this
// frame (the frames run_below() used); 0 when none. Reads dead stack: not a
// C++ object, so no sanitizer.
template <size_t Span = stack_span>
[[gnu::noinline, gnu::no_sanitize_address]] inline int
stack_holds(const std::vector<std::vector<uint8_t>>& needles)
{
    const volatile uint8_t* top = static_cast<const uint8_t*>(__builtin_frame_address(0)) - 256;
    const volatile uint8_t* low = top - (Span - 1024);
    for (size_t k = 0; k < needles.size(); k++) {
        const uint8_t* n = needles[k].data();
        for (const volatile uint8_t* p = low; p < top - 16; p++) {
            int same = 1;
            for (int j = 0; j < 16 && same; j++)
                same = p[j] == n[j];
            if (same)
                return int(k) + 1;
        }
    }
    return 0;
}

}  // namespace tarn_test
