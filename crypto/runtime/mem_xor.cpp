// Block XOR: the portable form, the resolver and the public entry.
#include "crypto/runtime/bits.h"
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/internal.h"

#include <string.h>

// The last word is read before the main loop can overwrite it, so out may
// be a or b; the overlapping bytes are written twice with the same values.
void mem_xor_generic(void* out, const void* a, const void* b, size_t len) noexcept
{
    uint8_t* o = static_cast<uint8_t*>(out);
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    if (len < 4) {
        if (len == 0)
            return;
        if (len == 1) {
            o[0] = static_cast<uint8_t>(x[0] ^ y[0]);
            return;
        }
        uint16_t x0, y0, x1, y1;
        memcpy(&x0, x, 2);
        memcpy(&y0, y, 2);
        memcpy(&x1, x + len - 2, 2);
        memcpy(&y1, y + len - 2, 2);
        uint16_t first = static_cast<uint16_t>(x0 ^ y0), last = static_cast<uint16_t>(x1 ^ y1);
        memcpy(o, &first, 2);
        memcpy(o + len - 2, &last, 2);
        return;
    }
    uint32_t last = load_le32(x + len - 4) ^ load_le32(y + len - 4);
    for (size_t i = 0; i < len - 4; i += 4)
        store_le32(o + i, load_le32(x + i) ^ load_le32(y + i));
    store_le32(o + len - 4, last);
}

mem_xor_fn* mem_xor_choose(const cpu_info& ci) noexcept
{
    // Where 512-bit work costs clock, a 16-byte XOR in a zmm register slows
    // the scalar code after it (measured on Intel 6/0x55, cpu.cpp).
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_wide_short_ok(ci))
        return mem_xor_avx512;
    if (cpu_has(ci, CPU_AVX2) && !(ci.tuning & CPU_TUNING_SLOW_256))
        return mem_xor_avx2;
    if (cpu_has(ci, CPU_SSE2))
        return mem_xor_sse2;
    return mem_xor_generic;
}

dispatch_slot<mem_xor_fn> mem_xor_slot{mem_xor_resolve};

void mem_xor_resolve(void* out, const void* a, const void* b, size_t len) noexcept
{
    mem_xor_slot.choose_now(mem_xor_choose)(out, a, b, len);
}

void mem_xor(void* out, const void* a, const void* b, size_t len) noexcept
{
    mem_xor_slot.get()(out, a, b, len);
}
