// ASCII scans: portable forms, the resolver and the dispatched entries.
#include "crypto/runtime/bytes.h"
#include "crypto/runtime/internal.h"
#include "crypto/runtime/unicode.h"

#include <string.h>

namespace {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

}  // namespace

int ascii_has_nonascii_generic(const void* data, size_t len) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t acc = 0;
    size_t i = 0;
    for (; len - i >= 16; i += 16)
        acc |= load_le64(p + i) | load_le64(p + i + 8);
    if (len - i >= 8) {
        acc |= load_le64(p + i);
        i += 8;
    }
    for (; i < len; i++)
        acc |= p[i];
    return (acc & highs) != 0;
}

// Aligned 64-bit words. Bytes before str in the first word are made 0x01
// (ASCII, not NUL). (w | (w - ones)) & highs flags bytes that are NUL or
// 0x80 and above; its lowest flag is exact since no borrow comes from below.
TARN_ALIGNED_OVERREAD int ascii_cstr_has_nonascii_generic(const char* str, size_t* len_out) noexcept
{
    typedef uint64_t __attribute__((may_alias)) word;
    size_t off = reinterpret_cast<uintptr_t>(str) & 7;
    const word* p = reinterpret_cast<const word*>(str - off);
    uint64_t w = *p;
    if (off != 0) {
        uint64_t before = (uint64_t(1) << (8 * off)) - 1;
        w = (w & ~before) | (ones & before);
    }
    uint64_t flags;
    while ((flags = (w | (w - ones)) & highs) == 0)
        w = *++p;
    size_t at = __builtin_ctzll(flags) / 8;
    const char* hit = reinterpret_cast<const char*>(p) + at;
    int result = *hit != 0;
    if (result) {
        // Exact first-NUL test from the flagged byte on: (w - ones) & ~w.
        uint64_t zeros;
        while ((zeros = (w - ones) & ~w & highs) == 0)
            w = *++p;
        hit = reinterpret_cast<const char*>(p) + __builtin_ctzll(zeros) / 8;
    }
    if (len_out != nullptr)
        *len_out = size_t(hit - str);
    return result;
}

ascii_scan_choice ascii_scan_choose(const cpu_info& ci) noexcept
{
    // On Intel 6/0x55, with the path check in 256-bit registers, key-file
    // tokens were signed faster as a whole process: ES256 9 %, RS256 5-26 %,
    // EdDSA 2-4 % (HS256 level): the one 64-byte compare lowered the clock
    // for the signature after it (measured on the guest of cpu.cpp).
    if (cpu_has(ci, CPU_AVX512F) && cpu_has(ci, CPU_AVX512BW) && cpu_wide_short_ok(ci))
        return {ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx512};
    if (cpu_has(ci, CPU_AVX2))
        return {ascii_has_nonascii_avx2, ascii_cstr_has_nonascii_avx2};
    if (cpu_has(ci, CPU_SSE2))
        return {ascii_has_nonascii_generic, ascii_cstr_has_nonascii_sse2};
    return {ascii_has_nonascii_generic, ascii_cstr_has_nonascii_generic};
}

dispatch_slot<ascii_has_nonascii_fn> ascii_has_nonascii_slot{ascii_has_nonascii_resolve};
dispatch_slot<ascii_cstr_has_nonascii_fn> ascii_cstr_has_nonascii_slot{ascii_cstr_has_nonascii_resolve};

namespace {

// Whichever scan runs first fills both slots.
ascii_scan_choice ascii_scan_resolve_all() noexcept
{
    ascii_scan_choice c = ascii_scan_choose(*cpu_info_get());
    ascii_has_nonascii_slot.set(c.has_nonascii);
    ascii_cstr_has_nonascii_slot.set(c.cstr_has_nonascii);
    return c;
}

}  // namespace

int ascii_has_nonascii_resolve(const void* data, size_t len) noexcept
{
    return ascii_scan_resolve_all().has_nonascii(data, len);
}

int ascii_cstr_has_nonascii_resolve(const char* str, size_t* len_out) noexcept
{
    return ascii_scan_resolve_all().cstr_has_nonascii(str, len_out);
}

int ascii_has_nonascii(const void* data, size_t len) noexcept
{
    return ascii_has_nonascii_slot.get()(data, len);
}

int ascii_cstr_has_nonascii(const char* str, size_t* len_out) noexcept
{
    return ascii_cstr_has_nonascii_slot.get()(str, len_out);
}
